import type { ReactNode } from "react";
import { isActiveNote } from "@mivo/core";
import { pageSpace } from "../hooks/pageSpace";
import { useQuery } from "../hooks/useQuery";
import { tr } from "../i18n";
import { useBackdropClose } from "../ui/useBackdropClose";
import { useEscapeClose } from "../ui/useEscapeClose";
import { notePreview } from "./notes/noteSort";
import { panelServices } from "./panelServices";
import "./notePanels.css";

/** The frame both note choosers share: a heading, a line and one button per note that exists. */
export function NoteChoiceDialog({
  label,
  heading,
  line,
  ids,
  onChoose,
  onClose,
}: {
  label: string;
  heading: string;
  line: ReactNode;
  ids: readonly string[];
  onChoose: (noteId: string) => void;
  onClose: () => void;
}) {
  const { workspace } = pageSpace();
  const { indexedText } = panelServices.use();
  useEscapeClose(onClose);
  const backdrop = useBackdropClose(onClose);
  // A note that went away since the dialog opened is skipped, also one only moved to the archive
  // or the trash (here or on another device): the choice was among the active notes.
  const notes = useQuery(
    () =>
      ids.flatMap((id) => {
        const note = workspace.getNote(id);
        return note && isActiveNote(note) ? [note] : [];
      }),
    [ids.join(" ")],
  );
  return (
    <div className="modal-backdrop" {...backdrop}>
      <div className="modal note-choice" role="dialog" aria-modal="true" aria-label={label}>
        <div className="note-choice-head">
          <h3 dir="auto">{heading}</h3>
          <button
            type="button"
            className="icon-button"
            title={tr("close")}
            aria-label={tr("close")}
            onClick={onClose}
          >
            ×
          </button>
        </div>
        <p className="modal-note">{line}</p>
        <div className="note-choice-list">
          {notes.map((note) => {
            const preview = notePreview(indexedText(note.id), note.title);
            return (
              <button
                type="button"
                key={note.id}
                className="note-choice-item"
                onClick={() => onChoose(note.id)}
              >
                <span className="note-choice-title" dir="auto">
                  {note.title || tr("untitled")}
                </span>
                <span className="note-choice-preview" dir="auto">
                  {preview || tr("empty-note")}
                </span>
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}
