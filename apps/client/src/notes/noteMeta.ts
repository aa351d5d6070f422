import type * as Y from "yjs";
import { extractTitle, type Workspace } from "@mivo/core";
import type { SearchIndex } from "../storage/searchIndex";

/** What the one writer of a note's derived data needs. */
export interface NoteMetaBinding {
  workspace: Workspace;
  /** Whether the note's body text can be trusted right now. */
  noteBodyLoaded(noteId: string): boolean;
  texts: Pick<SearchIndex, "indexedText" | "putText" | "searchIndexLoaded">;
}

/** The single writer of a note's title, indexed text and `updated` time. */
export function createNoteMetaSync(binding: NoteMetaBinding) {
  const { workspace, texts } = binding;

  /** Derives the note's title, search text and `updated` from its current Markdown text. */
  function syncNoteMeta(noteId: string, source: string): void {
    const note = workspace.getNote(noteId);
    if (!note) return;
    // A body that is not there yet reads as empty: nothing is derived from it.
    if (!binding.noteBodyLoaded(noteId)) return;
    const textChanged = texts.indexedText(noteId) !== source;
    // In the background: the next load refills what a failed write leaves out.
    texts.putText(noteId, source).catch(() => {});
    const title = extractTitle(source);
    if (title !== note.title) workspace.updateNote(noteId, { title });
    else if (textChanged) workspace.updateNote(noteId, {});
  }

  /**
   * Brings a note's title and indexed text level with its body once the body has loaded: a page
   * stopped within the quiet period after an edit left them behind. `read` gives the body's text
   * now, or null once the caller no longer shows it. The title needs no index; the text waits for
   * the index's load, before which a missing text cannot be told from a stale one.
   */
  async function catchUpNoteMeta(noteId: string, read: () => string | null): Promise<void> {
    const title = workspace.getNote(noteId)?.title;
    const source = read();
    if (title === undefined || source === null) return;
    if (title !== extractTitle(source)) {
      syncNoteMeta(noteId, source);
      return;
    }
    await texts.searchIndexLoaded();
    // After the note is drawn: a long note's texts take a moment to compare.
    await new Promise((resolve) => setTimeout(resolve));
    const now = read();
    if (now !== null && texts.indexedText(noteId) !== now) syncNoteMeta(noteId, now);
  }

  return { syncNoteMeta, catchUpNoteMeta };
}

/** The writer of the open space's derived note data. */
export type NoteMetaSync = ReturnType<typeof createNoteMetaSync>;

/** What catching up the notes a stopped page left marked needs. */
export interface LeftNotesBinding {
  workspace: Pick<Workspace, "getNote">;
  texts: Pick<SearchIndex, "pendingTexts" | "settlePendingText" | "searchIndexLoaded">;
  withNoteBody<T>(noteId: string, reader: (md: Y.Text) => T | Promise<T>): Promise<T>;
  syncNoteMeta(noteId: string, source: string): void;
}

/**
 * Brings the title and indexed text of every note a stopped page still held for editing level
 * with its body, opened by no view: a page killed within an edit's quiet period left them behind,
 * and a note not opened in an editor again would stay unfindable by its last words. A note
 * whose body cannot be read stays marked for the next start.
 */
export async function catchUpLeftNotes(binding: LeftNotesBinding): Promise<void> {
  const { workspace, texts } = binding;
  await texts.searchIndexLoaded();
  for (const noteId of await texts.pendingTexts()) {
    try {
      if (workspace.getNote(noteId)) {
        await binding.withNoteBody(noteId, (md) => {
          const source = md.toString();
          // An empty body may be one that never reached this device: nothing is derived from it.
          if (source !== "") binding.syncNoteMeta(noteId, source);
        });
      }
      texts.settlePendingText(noteId);
    } catch {
      // Marked still: the next start tries again.
    }
  }
}
