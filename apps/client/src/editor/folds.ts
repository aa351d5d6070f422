// Heading folds: a chevron beside a heading hides its section; each note's folds are remembered on
// this device. Headings come from the syntax tree, so "# comment" lines inside code never fold.
import {
  codeFolding,
  ensureSyntaxTree,
  foldEffect,
  foldedRanges,
  syntaxTree,
  unfoldEffect,
} from "@codemirror/language";
import type { EditorState, Extension, Range } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import { removeRecord, writeRecord } from "../storage/durableRecords";
import { foldsKey } from "../storage/foldRecords";
import { readStored } from "../storage/pageStorage";
import { treeUpTo } from "./syntax";

export { foldsKey };

/** A folded range of text offsets. */
export interface FoldRange {
  from: number;
  to: number;
}

const HEADING_LINE = /^#{1,6}\s/;
// Folding a whole note waits this long at most for the parser.
const FULL_PARSE_BUDGET_MS = 200;
const WRITE_DELAY_MS = 300;
// Checking folds after an edit waits this long for the parser, then again when it has gone on.
const STALE_PARSE_BUDGET_MS = 20;

function headingLevel(node: SyntaxNode): number {
  const m = /^(?:ATXHeading|SetextHeading)(\d)$/.exec(node.name);
  return m ? Number(m[1]) : 0;
}

function topLevelAt(tree: Tree, pos: number): SyntaxNode | null {
  let node: SyntaxNode | null = tree.resolve(pos, 1);
  while (node && node.parent && node.parent.name !== "Document") node = node.parent;
  return node && node.name !== "Document" ? node : null;
}

/**
 * The section of the heading on the line starting at `lineFrom`: from the line's end to the end of
 * the last block before the next heading of the same or a higher level; null when it has none.
 */
export function headingSection(state: EditorState, tree: Tree, lineFrom: number): FoldRange | null {
  const line = state.doc.lineAt(lineFrom);
  if (!HEADING_LINE.test(line.text)) return null;
  const head = topLevelAt(tree, line.from);
  if (!head || head.from !== line.from || !head.name.startsWith("ATXHeading")) return null;
  const level = headingLevel(head);
  let last: SyntaxNode | null = null;
  for (let sib = head.nextSibling; sib; sib = sib.nextSibling) {
    const l = headingLevel(sib);
    if (l > 0 && l <= level) break;
    last = sib;
  }
  if (!last || last.to <= line.to) return null;
  return { from: line.to, to: last.to };
}

/** Whether the heading on this line has anything after it to fold (needs only the next block). */
function hasSection(state: EditorState, tree: Tree, lineFrom: number): boolean {
  const line = state.doc.lineAt(lineFrom);
  if (!HEADING_LINE.test(line.text)) return false;
  const head = topLevelAt(tree, line.from);
  if (!head || head.from !== line.from || !head.name.startsWith("ATXHeading")) return false;
  const next = head.nextSibling;
  if (!next) return false;
  const l = headingLevel(next);
  return !(l > 0 && l <= headingLevel(head));
}

function foldAt(state: EditorState, lineEnd: number): FoldRange | null {
  let found: FoldRange | null = null;
  foldedRanges(state).between(lineEnd, lineEnd, (from, to) => {
    if (from === lineEnd) found = { from, to };
  });
  return found;
}

/** The stored folds of a note: an array of numeric ranges, anything else read as none. */
export function readStoredFolds(noteId: string): FoldRange[] {
  let raw: unknown;
  try {
    raw = JSON.parse(readStored(foldsKey(noteId)) ?? "null");
  } catch {
    return [];
  }
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (e): e is FoldRange =>
      typeof e === "object" &&
      e !== null &&
      typeof (e as FoldRange).from === "number" &&
      typeof (e as FoldRange).to === "number",
  );
}

/**
 * The fold a range can still be: it must start at the end of a heading line whose section starts
 * there, and it is cut to the section's end; a range that would end inside a line is none.
 */
function fittingFold(state: EditorState, tree: Tree, from: number, to: number): FoldRange | null {
  if (to > state.doc.length || from < 0 || from >= to) return null;
  const line = state.doc.lineAt(from);
  if (line.to !== from) return null;
  const section = headingSection(state, tree, line.from);
  if (!section || section.from !== from) return null;
  const end = Math.min(to, section.to);
  if (state.doc.lineAt(end).to !== end) return null;
  return { from, to: end };
}

/**
 * The stored folds that still fit the text: each must start at the end of a heading line whose
 * section starts there; it is cut to the section's end, and must end at a line's end. Folds from
 * an older text are dropped.
 */
export function applicableFolds(state: EditorState, stored: readonly FoldRange[]): FoldRange[] {
  if (stored.length === 0) return [];
  const tree = ensureSyntaxTree(state, state.doc.length, FULL_PARSE_BUDGET_MS) ?? syntaxTree(state);
  const out: FoldRange[] = [];
  for (const { from, to } of stored) {
    if (!Number.isInteger(from) || !Number.isInteger(to)) continue;
    const fold = fittingFold(state, tree, from, to);
    if (fold) out.push(fold);
  }
  return out;
}

/**
 * The folds an edit left without their heading (a heading deleted, moved or rewritten) or no
 * longer matching its section; null until the parser has reached the last fold.
 */
export function staleFolds(state: EditorState): FoldRange[] | null {
  const folds: FoldRange[] = [];
  foldedRanges(state).between(0, state.doc.length, (from, to) => {
    folds.push({ from, to });
  });
  if (folds.length === 0) return [];
  const tree = ensureSyntaxTree(state, folds[folds.length - 1]!.to, STALE_PARSE_BUDGET_MS);
  if (!tree) return null;
  return folds.filter(({ from, to }) => {
    const fold = fittingFold(state, tree, from, to);
    return !fold || fold.to !== to;
  });
}

class ChevronWidget extends WidgetType {
  constructor(readonly folded: boolean) {
    super();
  }
  // Only the state: a chevron that merely moved keeps its element while typing above it.
  override eq(other: ChevronWidget) {
    return other.folded === this.folded;
  }
  toDOM(view: EditorView) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "cm-fold-chevron" + (this.folded ? " cm-fold-chevron-folded" : "");
    button.textContent = "›";
    button.setAttribute("aria-label", this.folded ? "Unfold" : "Fold");
    button.addEventListener("mousedown", (e) => e.preventDefault());
    button.addEventListener("click", (e) => {
      e.preventDefault();
      // Where the chevron stands now: the element outlives the position it was drawn at.
      toggleHeadingFold(view, view.state.doc.lineAt(view.posAtDOM(button)).from);
    });
    return button;
  }
  override ignoreEvent() {
    return true;
  }
}

/** Folds or unfolds the heading on the line starting at `lineFrom`. */
export function toggleHeadingFold(view: EditorView, lineFrom: number): boolean {
  const { state } = view;
  const line = state.doc.lineAt(lineFrom);
  const folded = foldAt(state, line.to);
  if (folded) {
    view.dispatch({ effects: unfoldEffect.of(folded) });
    return true;
  }
  const tree = ensureSyntaxTree(state, state.doc.length, FULL_PARSE_BUDGET_MS) ?? syntaxTree(state);
  const section = headingSection(state, tree, line.from);
  if (!section) return false;
  view.dispatch({ effects: foldEffect.of(section) });
  return true;
}

const headLine = Decoration.line({ class: "cm-fold-head" });
const foldedHeadLine = Decoration.line({ class: "cm-fold-head cm-fold-head-folded" });

function chevrons(view: EditorView): DecorationSet {
  const { state } = view;
  const visible = view.visibleRanges;
  const tree = treeUpTo(state, visible.length ? visible[visible.length - 1]!.to : 0);
  const out: Range<Decoration>[] = [];
  let lastLine = 0;
  for (const { from, to } of visible) {
    for (let pos = from; pos <= to;) {
      const line = state.doc.lineAt(pos);
      pos = line.to + 1;
      if (line.number <= lastLine || line.text[0] !== "#") continue;
      lastLine = line.number;
      const folded = foldAt(state, line.to) !== null;
      if (!folded && !hasSection(state, tree, line.from)) continue;
      out.push((folded ? foldedHeadLine : headLine).range(line.from));
      out.push(Decoration.widget({ widget: new ChevronWidget(folded), side: -1 }).range(line.from));
    }
  }
  return Decoration.set(out, true);
}

const chevronPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = chevrons(view);
    }
    update(update: ViewUpdate) {
      if (
        update.docChanged ||
        update.viewportChanged ||
        foldedRanges(update.startState) !== foldedRanges(update.state) ||
        syntaxTree(update.startState) !== syntaxTree(update.state)
      ) {
        this.decorations = chevrons(update.view);
      }
    }
  },
  { decorations: (v) => v.decorations },
);

/** The folds' stored text, null for none. */
function foldsText(state: EditorState): string | null {
  const ranges: FoldRange[] = [];
  foldedRanges(state).between(0, state.doc.length, (from, to) => {
    ranges.push({ from, to });
  });
  return ranges.length ? JSON.stringify(ranges) : null;
}

// A fold is kept through a crash like the settings are; only a change is written, so typing in
// a note without folds leaves no record behind.
function writeFolds(noteId: string, text: string | null): void {
  const key = foldsKey(noteId);
  if (text === readStored(key)) return;
  try {
    if (text !== null) writeRecord(key, text);
    else removeRecord(key);
  } catch {
    // Folds are a convenience, not data.
  }
}

function rememberFolds(noteId: string) {
  return ViewPlugin.fromClass(
    class {
      restore: ReturnType<typeof setTimeout> | undefined;
      write: ReturnType<typeof setTimeout> | undefined;
      constructor(readonly view: EditorView) {
        const stored = readStoredFolds(noteId);
        if (stored.length) {
          this.restore = setTimeout(() => {
            this.restore = undefined;
            const folds = applicableFolds(view.state, stored);
            if (folds.length) view.dispatch({ effects: folds.map((f) => foldEffect.of(f)) });
          }, 0);
        }
      }
      update(update: ViewUpdate) {
        if (update.docChanged || foldedRanges(update.startState) !== foldedRanges(update.state)) {
          clearTimeout(this.write);
          this.write = setTimeout(() => {
            this.write = undefined;
            writeFolds(noteId, foldsText(this.view.state));
          }, WRITE_DELAY_MS);
        }
      }
      destroy() {
        clearTimeout(this.restore);
        clearTimeout(this.write);
      }
    },
  );
}

// A fold is only ever a heading's section: one that an edit left elsewhere is opened.
const dropStaleFolds = ViewPlugin.fromClass(
  class {
    pending = false;
    destroyed = false;
    constructor(readonly view: EditorView) {}
    update(update: ViewUpdate) {
      if (foldedRanges(update.state).size === 0) {
        this.pending = false;
        return;
      }
      if (update.docChanged) this.pending = true;
      else if (!this.pending || syntaxTree(update.startState) === syntaxTree(update.state)) return;
      // After the update: a plugin may not dispatch while the view updates.
      queueMicrotask(() => this.check());
    }
    check() {
      if (!this.pending || this.destroyed) return;
      const stale = staleFolds(this.view.state);
      if (stale === null) return;
      this.pending = false;
      if (stale.length) this.view.dispatch({ effects: stale.map((f) => unfoldEffect.of(f)) });
    }
    destroy() {
      this.destroyed = true;
    }
  },
);

/** Heading folds with chevrons and a "…" placeholder, remembered per note on this device. */
export function headingFolding(noteId: string): Extension {
  return [
    codeFolding({
      placeholderDOM: (_view, onclick) => {
        const mark = document.createElement("span");
        mark.className = "cm-fold-mark";
        mark.textContent = "…";
        mark.addEventListener("click", onclick);
        return mark;
      },
    }),
    chevronPlugin,
    dropStaleFolds,
    rememberFolds(noteId),
  ];
}
