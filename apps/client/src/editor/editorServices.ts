// What the editor needs from the rest of the page beyond the open space's bodies (`pageSpace`): the
// note-metadata writer, the checkbox task operations and the link titles.
// The page's wiring hands them down once the space is open.
import type { CompletionTitle } from "../notes/linkIndex";
import { defineService } from "../ui/service";

/** The operations the editor and the reading view call outside themselves. */
export interface EditorServices {
  /** The single writer of a note's title, search text and `updated`; guards unloaded bodies. */
  syncNoteMeta(noteId: string, source: string): void;
  /**
   * Marks a note as edited past its title and search text until the returned release, after the
   * refresh: a page stopped meanwhile leaves it for the next start to bring level.
   */
  holdNoteMeta(noteId: string): () => void;
  /** Brings a loaded note's title and search text level with its body; `read` is null once gone. */
  catchUpNoteMeta(noteId: string, read: () => string | null): Promise<void>;
  /** Ticks or unticks the checkbox on one line of a note; false when that line is no checkbox. */
  toggleMarkdownTask(noteId: string, line: number): Promise<boolean>;
  /** Moves checkbox lines of a note (all, or the given line numbers) into the task tree. */
  moveMarkdownTasksToTree(noteId: string, lines?: ReadonlySet<number>): Promise<number>;
  /** Titles for link completion: every active note but `leaveOut`, blank titles left out. */
  completionTitles(leaveOut?: string): CompletionTitle[];
}

/** The editor's services, as the page's wiring hands them down. */
export const editorServices = defineService<EditorServices>("editor services");
