// What the editor needs from the rest of the page, bound once the space is open. Storage, the
// note metadata writer and the task mover live elsewhere; the editor only calls their contracts.
import type * as Y from "yjs";

/** An opened note body: its shared text and the promise that it has loaded from storage. */
export interface EditorNoteBody {
  md: Y.Text;
  loaded: Promise<void>;
}

/** A note offered by the `[[` completion. */
export interface CompletionTitle {
  id: string;
  title: string;
}

/** The operations the editor and the reading view call outside themselves. */
export interface EditorSeams {
  /** Opens a note body; kept open for the page's life by the store. */
  openNoteBody(noteId: string): EditorNoteBody;
  /** The single writer of a note's title, search text and `updated`; guards unloaded bodies. */
  syncNoteMeta(noteId: string, source: string): void;
  /** Ticks or unticks the checkbox on one line of a note; false when that line is no checkbox. */
  toggleMarkdownTask(noteId: string, line: number): Promise<boolean>;
  /** Moves checkbox lines of a note (all, or the given line numbers) into the task tree. */
  moveMarkdownTasksToTree(noteId: string, lines?: ReadonlySet<number>): Promise<number>;
  /** Titles for link completion: every active note but `leaveOut`, blank titles left out. */
  completionTitles(leaveOut?: string): CompletionTitle[];
  /** Whether the note is a flash-card deck. */
  isDeckNote(noteId: string): boolean;
  /** Calls `listener` after every change of the space document; returns its removal. */
  subscribeSpace(listener: () => void): () => void;
}

function unbound(name: string): never {
  throw new Error(`editor: ${name} is not bound to a space`);
}

const seams: EditorSeams = {
  openNoteBody: () => unbound("openNoteBody"),
  syncNoteMeta: () => {},
  toggleMarkdownTask: async () => false,
  moveMarkdownTasksToTree: async () => 0,
  completionTitles: () => [],
  isDeckNote: () => false,
  subscribeSpace: () => () => {},
};

/** Binds the editor's outside operations (the shell does it once a space is open). */
export function bindEditorSeams(bound: Partial<EditorSeams>): void {
  Object.assign(seams, bound);
}

/** The bound operations. */
export function editorSeams(): Readonly<EditorSeams> {
  return seams;
}
