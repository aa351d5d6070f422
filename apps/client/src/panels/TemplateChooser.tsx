import { pageSpace } from "../hooks/pageSpace";
import { useQuery } from "../hooks/useQuery";
import { tr } from "../i18n";
import { NoteChoiceDialog } from "./NoteChoiceDialog";

// Placeholders named as they are written in a template, never translated.
const PLACEHOLDERS = { date: "{{date}}", time: "{{time}}" };

/** The dialog that picks a template note to insert into the open note. */
export function TemplateChooser({
  onChoose,
  onClose,
}: {
  onChoose: (templateId: string) => void;
  onClose: () => void;
}) {
  const { workspace } = pageSpace();
  const templates = useQuery(() => workspace.templateNotes().map((n) => n.id));
  const tag = useQuery(() => workspace.reservedTag("templates"));
  const line =
    templates.length === 0
      ? tr("tag-any-note-value-and-it-becomes-a-template-value-and-value-are-filled-in", {
          tag,
          ...PLACEHOLDERS,
        })
      : tr("value-and-value-are-filled-in-on-insert", PLACEHOLDERS);
  return (
    <NoteChoiceDialog
      label={tr("insert-template")}
      heading={tr("insert-template")}
      line={line}
      ids={templates}
      onChoose={onChoose}
      onClose={onClose}
    />
  );
}
