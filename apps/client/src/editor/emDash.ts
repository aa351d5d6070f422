import type { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { makesEmDash } from "../ui/emDash";
import { insideCode, treeUpTo } from "./syntax";

/** Whether the line so far leaves an inline code span open: "`i-" while it is being typed. */
function openInlineCode(before: string): boolean {
  let open = 0;
  for (const run of before.match(/`+/g) ?? []) {
    if (open === 0) open = run.length;
    else if (run.length === open) open = 0;
  }
  return open > 0;
}

/** Whether a hyphen typed at `pos` makes an em dash in the editor: never inside code. */
export function editorMakesEmDash(state: EditorState, pos: number): boolean {
  const line = state.doc.lineAt(pos);
  const before = state.sliceDoc(line.from, pos);
  if (!makesEmDash(before) || openInlineCode(before)) return false;
  return !insideCode(treeUpTo(state, line.to), pos - 1);
}

/** The editor's input handler: a second hyphen turns the pair into an em dash. */
export function emDashInput(view: EditorView, from: number, to: number, text: string): boolean {
  if (text !== "-" || from !== to) return false;
  if (!editorMakesEmDash(view.state, from)) return false;
  view.dispatch({
    changes: { from: from - 1, to: from, insert: "—" },
    selection: { anchor: from },
    userEvent: "input.type",
  });
  return true;
}
