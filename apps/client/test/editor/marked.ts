// Editor states written inline: "‸" marks a cursor, "«" and "»" a selected range.
import {
  EditorSelection,
  EditorState,
  type Extension,
  type TransactionSpec,
} from "@codemirror/state";

/** A state from text with selection markers. */
export function marked(text: string, extensions: Extension = []): EditorState {
  const ranges = [];
  let doc = "";
  let open = -1;
  for (const ch of text) {
    if (ch === "‸") ranges.push(EditorSelection.cursor(doc.length));
    else if (ch === "«") open = doc.length;
    else if (ch === "»") {
      ranges.push(EditorSelection.range(open, doc.length));
      open = -1;
    } else doc += ch;
  }
  return EditorState.create({
    doc,
    selection: ranges.length ? EditorSelection.create(ranges) : undefined,
    extensions: [EditorState.allowMultipleSelections.of(true), extensions],
  });
}

/** The text of a state with its selection markers. */
export function show(state: EditorState): string {
  const doc = state.doc.toString();
  const marks: [number, string][] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) marks.push([r.from, "‸"]);
    else marks.push([r.from, "«"], [r.to, "»"]);
  }
  marks.sort((a, b) => b[0] - a[0] || (a[1] === "«" ? 1 : -1));
  let out = doc;
  for (const [pos, m] of marks) out = out.slice(0, pos) + m + out.slice(pos);
  return out;
}

/** Applies a spec (null: no change) and shows the result. */
export function after(state: EditorState, spec: TransactionSpec | null): string {
  return spec ? show(state.update(spec).state) : "unchanged";
}
