// Notes dropped from the list onto an editor as wiki links. The list is on the first screen and the
// editor's library is not: this reaches the editor through its view alone.
import type { EditorView } from "@codemirror/view";
import { canonicalWikiTarget } from "@mivo/core";
import { editorViewOf } from "./activeSurface";

/** A title as it can stand inside `[[…]]`. */
export function wikiLinkTarget(title: string): string {
  return canonicalWikiTarget(title);
}

/** Drops `[[title]]` into the editor under the point; false when there is none or no title. */
export function insertWikiLinkAtPoint(
  rawTitle: string,
  point: { clientX: number; clientY: number },
): boolean {
  const element =
    typeof document.elementFromPoint === "function"
      ? document.elementFromPoint(point.clientX, point.clientY)
      : null;
  const host = element?.closest(".cm-editor");
  const view = host instanceof HTMLElement ? editorViewOf(host) : null;
  if (!view) return false;
  return insertWikiLinkInView(
    view,
    rawTitle,
    view.posAtCoords({ x: point.clientX, y: point.clientY }),
  );
}

/** Inserts `[[title]]` at `pos` (or the end), spaced from the words beside it. */
export function insertWikiLinkInView(
  view: EditorView,
  rawTitle: string,
  pos: number | null,
): boolean {
  const title = wikiLinkTarget(rawTitle);
  if (!title) return false;
  const { state } = view;
  const at = pos ?? state.doc.length;
  const before = at > 0 ? state.sliceDoc(at - 1, at) : "";
  const after = state.sliceDoc(at, at + 1);
  const insert =
    (before && !/\s/.test(before) ? " " : "") +
    `[[${title}]]` +
    (after && !/\s/.test(after) ? " " : "");
  view.dispatch({
    changes: { from: at, insert },
    selection: { anchor: at + insert.length },
    userEvent: "input.drop",
  });
  view.focus();
  return true;
}
