import { useSyncExternalStore } from "react";
import { tr } from "../i18n";
import { panelServices } from "./panelServices";
import "./notePanels.css";

/**
 * Chips drawn at most. The strip shows only its last rows (about three of at most 760 px), which
 * this many of the narrowest chips more than fill; the ones above would be hidden, and a note that
 * thousands of notes link to took a second to open drawing them.
 */
export const BACKLINK_CHIPS_DRAWN = 200;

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
  const skipped = Math.max(0, backlinks.length - BACKLINK_CHIPS_DRAWN);
  const drawn = skipped > 0 ? backlinks.slice(skipped) : backlinks;
  return (
    <div className="backlinks" role="group" aria-label={tr("links-here")}>
      {drawn.map((link, at) => {
        const i = skipped + at;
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
