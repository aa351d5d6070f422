// A Markdown editor state, fully parsed, for the tests of the syntax-driven parts.
import { markdown } from "@codemirror/lang-markdown";
import { ensureSyntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import { EDITOR_MARKDOWN } from "../../src/editor/syntax";
import { marked } from "./marked";

/** A state with the editor's Markdown language, parsed to the end (read the tree through
 * `ensureSyntaxTree`: the state's own field keeps the tree of its first, budgeted parse). */
export function markdownState(text: string): EditorState {
  const state = marked(text, markdown({ extensions: EDITOR_MARKDOWN }));
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
}
