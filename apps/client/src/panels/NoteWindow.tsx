import { useEffect, useState } from "react";
import { useTypedAheadFor } from "../editor/typedAhead";
import { Editor } from "../shell/lazyViews";
import { setWindowAlwaysOnTop, setWindowTitle } from "../host";
import { pageSpace } from "../hooks/pageSpace";
import { useQuery } from "../hooks/useQuery";
import { tr } from "../i18n";
import { WindowOnTopIcon } from "../ui/icons";
import { keepsFocus } from "../ui/keepsFocus";
import { BacklinksPanel } from "./BacklinksPanel";
import { TagBar } from "./notes/TagBar";
import { panelServices } from "./panelServices";
import "./notePanels.css";

/** The whole content of a floating note window: one note's editor, backlinks and tags. */
export function NoteWindow({
  noteId: windowNoteId,
  onShowNote,
}: {
  noteId: string;
  /** Told of every note the window shows, the first one included. */
  onShowNote?: (noteId: string) => void;
}) {
  const { workspace } = pageSpace();
  const { links } = panelServices.use();
  const [noteId, setNoteId] = useState(windowNoteId);
  const [onTop, setOnTop] = useState(false);
  const [busy, setBusy] = useState(false);
  const note = useQuery(() => workspace.getNote(noteId), [noteId]);
  const title = note ? note.title || tr("untitled") : null;

  useEffect(() => {
    onShowNote?.(noteId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [noteId]);

  useEffect(() => {
    if (title === null) return;
    document.title = title;
    // A window whose title cannot be set still works.
    setWindowTitle(title).catch(() => {});
  }, [title]);

  useTypedAheadFor(note ? noteId : null);

  if (!note) {
    return <div className="note-window-gone">{tr("this-note-no-longer-exists")}</div>;
  }

  const toggleOnTop = () => {
    if (busy) return;
    const next = !onTop;
    setBusy(true);
    setWindowAlwaysOnTop(next).then(
      () => {
        setOnTop(next);
        setBusy(false);
      },
      () => setBusy(false),
    );
  };

  // Only a link to a unique title is followed here; choosing and creating stay in the main window.
  const openLink = (raw: string) => {
    const target = raw.trim().replace(/\s+/g, " ");
    if (!target) return;
    const ids = links.resolveTitleCandidates(target);
    if (ids.length === 1) setNoteId(ids[0]!);
  };

  const pinLabel = onTop ? tr("unpin-window") : tr("keep-window-on-top");
  return (
    <div className="note-window" data-testid="note-window">
      <div className="note-window-titlebar">
        <button
          type="button"
          className={`icon-button${onTop ? " active" : ""}`}
          title={pinLabel}
          aria-label={pinLabel}
          aria-pressed={onTop}
          // Pinned while its note still loads, the window's keys go on to the note.
          {...keepsFocus}
          onClick={toggleOnTop}
        >
          <WindowOnTopIcon size={15} active={onTop} />
        </button>
      </div>
      <div className="note-window-head" dir="auto">
        {title}
      </div>
      <div className="note-window-body editor-column">
        <Editor
          key={note.id}
          noteId={note.id}
          onOpenWikiLink={openLink}
          typewriter={Boolean(note.typewriter)}
          openAtEnd={Boolean(note.openAtEnd)}
        />
        <BacklinksPanel noteId={note.id} onOpenNote={setNoteId} />
        <TagBar noteId={note.id} />
      </div>
    </div>
  );
}
