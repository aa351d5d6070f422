import { useSyncExternalStore } from "react";
import { tr } from "../i18n";
import { panelServices } from "./panelServices";
import "./notePanels.css";

/** The notes whose wiki links point at this note, as chips at the foot of the note. */
export function BacklinksPanel({
  noteId,
  onOpenNote,
}: {
  noteId: string;
  onOpenNote: (noteId: string) => void;
}) {
  const { links } = panelServices.use();
  // The version is the snapshot: the index itself is rebuilt only when it is read.
  useSyncExternalStore(links.subscribeLinks, links.linksVersion, links.linksVersion);
  const backlinks = links.backlinksOf(noteId);
  if (backlinks.length === 0) return null;
  return (
    <div className="backlinks" role="group" aria-label={tr("links-here")}>
      {backlinks.map((link, i) => {
        const title = link.title || tr("untitled");
        return (
          <button
            type="button"
            key={`${link.noteId}:${i}`}
            className="backlink-chip"
            title={link.context}
            aria-label={tr("open-note-value", { title })}
            onClick={() => onOpenNote(link.noteId)}
          >
            <span aria-hidden="true">↙</span> <span dir="auto">{title}</span>
          </button>
        );
      })}
    </div>
  );
}
