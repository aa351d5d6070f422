// The native selection does not paint empty lines; a small bar shows they are selected.
import { RangeSetBuilder } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";

const mark = Decoration.line({ class: "cm-selected-empty-line" });

function build(view: EditorView): DecorationSet {
  const { state } = view;
  const lines = new Set<number>();
  for (const r of state.selection.ranges) {
    if (r.empty) continue;
    const first = state.doc.lineAt(r.from).number;
    // The line of the range's last character.
    const last = state.doc.lineAt(Math.max(r.from, r.to - 1)).number;
    for (let n = first; n <= last; n++) {
      if (state.doc.line(n).length === 0) lines.add(n);
    }
  }
  const builder = new RangeSetBuilder<Decoration>();
  for (const n of [...lines].sort((a, b) => a - b))
    builder.add(state.doc.line(n).from, state.doc.line(n).from, mark);
  return builder.finish();
}

/** The empty-line selection mark. */
export const selectionExtensions = [
  ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.selectionSet) this.decorations = build(update.view);
      }
    },
    { decorations: (v) => v.decorations },
  ),
  EditorView.theme({
    ".cm-selected-empty-line::before": {
      content: '""',
      display: "inline-block",
      width: "5px",
      height: "1.15em",
      verticalAlign: "text-bottom",
      background: "var(--selection)",
    },
  }),
];
