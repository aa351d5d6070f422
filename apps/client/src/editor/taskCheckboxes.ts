// A real checkbox drawn over "- [ ]" (both modes). Only the visible lines are visited.
import type { EditorState, Range } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { tr } from "../i18n";
import { insideCode, treeUpTo } from "./syntax";

const TASK = /^([ \t]*)([-*+]\s+\[)([ xX])(\])(?=\s|$)/;

class CheckboxWidget extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }
  // Only the state: a box that merely moved, as every box below the caret does with each typed
  // key, keeps its element instead of being drawn again.
  override eq(other: CheckboxWidget) {
    return other.checked === this.checked;
  }
  toDOM(view: EditorView) {
    // A drawn box, not a form control: a long note holds hundreds, and each stays light.
    const box = document.createElement("span");
    box.className = "cm-task-checkbox" + (this.checked ? " cm-task-checkbox-checked" : "");
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-checked", String(this.checked));
    box.setAttribute("aria-label", tr(this.checked ? "mark-as-not-done" : "mark-as-done-2"));
    // The press never reaches the editor, so the caret stays where it was.
    box.addEventListener("mousedown", (e) => e.preventDefault());
    box.addEventListener("pointerdown", (e) => e.stopPropagation());
    box.addEventListener("click", (e) => {
      e.preventDefault();
      // Where the box stands now: the element outlives the position it was drawn at.
      const markAt = checkboxMarkAt(view.state, view.posAtDOM(box));
      if (markAt !== null) toggleCheckboxAt(view, markAt);
      view.focus();
    });
    return box;
  }
  override ignoreEvent() {
    return true;
  }
}

/** The position of the mark inside the brackets of the task on the line at `pos`, if any. */
function checkboxMarkAt(state: EditorState, pos: number): number | null {
  const line = state.doc.lineAt(pos);
  const m = TASK.exec(line.text);
  return m ? line.from + m[1]!.length + m[2]!.length : null;
}

/** Flips the one character inside a checkbox's brackets at `markAt`; false when it is none. */
export function toggleCheckboxAt(view: EditorView, markAt: number): boolean {
  const line = view.state.doc.lineAt(markAt);
  const m = TASK.exec(line.text);
  // The widget may be older than the text: flip only a box that still stands there.
  if (!m || line.from + m[1]!.length + m[2]!.length !== markAt) return false;
  const insert = m[3] === " " ? "x" : " ";
  view.dispatch({ changes: { from: markAt, to: markAt + 1, insert }, userEvent: "input.toggle" });
  return true;
}

/** The checkbox widgets of the visible lines. */
export function checkboxDecorations(
  state: EditorState,
  visible: readonly { from: number; to: number }[],
): DecorationSet {
  const out: Range<Decoration>[] = [];
  const tree = treeUpTo(state, visible.length ? visible[visible.length - 1]!.to : 0);
  let lastLine = 0;
  for (const { from, to } of visible) {
    for (let pos = from; pos <= to;) {
      const line = state.doc.lineAt(pos);
      pos = line.to + 1;
      if (line.number <= lastLine) continue;
      lastLine = line.number;
      const m = TASK.exec(line.text);
      if (!m) continue;
      const bullet = line.from + m[1]!.length;
      if (insideCode(tree, bullet)) continue;
      const markAt = bullet + m[2]!.length;
      out.push(
        Decoration.replace({ widget: new CheckboxWidget(m[3] !== " ") }).range(bullet, markAt + 2),
      );
    }
  }
  return Decoration.set(out, true);
}

/** The clickable checkboxes. */
export const taskCheckboxExtensions = [
  ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = checkboxDecorations(view.state, view.visibleRanges);
      }
      update(update: ViewUpdate) {
        if (
          update.docChanged ||
          update.viewportChanged ||
          syntaxTree(update.startState) !== syntaxTree(update.state)
        ) {
          this.decorations = checkboxDecorations(update.state, update.view.visibleRanges);
        }
      }
    },
    { decorations: (v) => v.decorations },
  ),
];
