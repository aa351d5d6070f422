// Binds the editor to the active space's note operations. Importing this opens the page's space
// binding, so the shell imports it, never the editor's own modules.
import {
  completionTitles,
  moveMarkdownTasksToTree,
  syncNoteMeta,
  toggleMarkdownTask,
} from "../notes/pageNotes";
import { bindEditorSeams } from "./seams";

/** Points the editor and the reading view at the active space; the shell calls it once. */
export function bindPageEditor(): void {
  bindEditorSeams({ syncNoteMeta, toggleMarkdownTask, moveMarkdownTasksToTree, completionTitles });
}
