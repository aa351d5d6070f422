// What the editor needs from the rest of the page beyond the open space's bodies (`pageSpace`): the
// note-metadata writer, the checkbox task operations and the link titles. The shell binds them once
// the space is open; until then metadata is not written and nothing is offered.
import type { CompletionTitle } from "../notes/linkIndex";

/** The operations the editor and the reading view call outside themselves. */
export interface EditorSeams {
  /** The single writer of a note's title, search text and `updated`; guards unloaded bodies. */
  syncNoteMeta(noteId: string, source: string): void;
  /** Ticks or unticks the checkbox on one line of a note; false when that line is no checkbox. */
  toggleMarkdownTask(noteId: string, line: number): Promise<boolean>;
  /** Moves checkbox lines of a note (all, or the given line numbers) into the task tree. */
  moveMarkdownTasksToTree(noteId: string, lines?: ReadonlySet<number>): Promise<number>;
  /** Titles for link completion: every active note but `leaveOut`, blank titles left out. */
  completionTitles(leaveOut?: string): CompletionTitle[];
  /** Shows a failure of an action the person started (the common dialogs, once bound). */
  showError(message: string): void;
}

const seams: EditorSeams = {
  syncNoteMeta: () => {},
  toggleMarkdownTask: async () => false,
  moveMarkdownTasksToTree: async () => 0,
  completionTitles: () => [],
  showError: (message) => console.error(message),
};

/** Binds the editor's outside operations (the shell does it once a space is open). */
export function bindEditorSeams(bound: Partial<EditorSeams>): void {
  Object.assign(seams, bound);
}

/** The bound operations. */
export function editorSeams(): Readonly<EditorSeams> {
  return seams;
}
