import { extractTitle, type Workspace } from "@mivo/core";
import type { SearchIndex } from "../storage/searchIndex";

/** What the one writer of a note's derived data needs. */
export interface NoteMetaBinding {
  workspace: Workspace;
  /** Whether the note's body text can be trusted right now. */
  noteBodyLoaded(noteId: string): boolean;
  texts: Pick<SearchIndex, "indexedText" | "putText">;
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

  return { syncNoteMeta };
}

/** The writer of the open space's derived note data. */
export type NoteMetaSync = ReturnType<typeof createNoteMetaSync>;
