import { tr } from "../i18n";
import { NoteChoiceDialog } from "./NoteChoiceDialog";

/** The dialog that picks one of several notes a wiki link's target names. */
export function WikiLinkChooser({
  target,
  ids,
  onChoose,
  onClose,
}: {
  target: string;
  ids: readonly string[];
  onChoose: (noteId: string) => void;
  onClose: () => void;
}) {
  return (
    <NoteChoiceDialog
      label={tr("choose-note-value", { target })}
      heading={tr("several-notes-named-value", { target })}
      line={tr("choose-one-by-the-beginning-of-its-text")}
      ids={ids}
      onChoose={onChoose}
      onClose={onClose}
    />
  );
}
