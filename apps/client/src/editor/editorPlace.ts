import type { Text } from "@codemirror/state";
import { commitHandOver } from "../ui/commitHandOver";

/** Where the caret stood in a note's editor that went, and what undo and redo take back. */
export interface EditorPlace {
  noteId: string;
  anchor: number;
  head: number;
  /**
   * The caret's height in the scroller, as a share of the scroller's height; null where the
   * scroll is set by whoever changed the view (reading mode keeps its own place).
   */
  share: number | null;
  /** The text the caret and the history stand in. */
  doc: Text;
  history: unknown;
}

// A change of layout (a window resized across the narrow border, a phone turned) swaps the editor
// for another in one commit, and reading mode swaps it for the reading view and back: the coming
// editor takes the caret and the undo history over, or the next key would land at the note's
// start and Ctrl+Z would take nothing back. A reading view holds them for the editor after it.
// Kept only until the commit is done, so a note opened later starts as it always does.
export const editorPlaces = commitHandOver<EditorPlace>();
