// The editing commands: each change is one transaction. The state-level forms (`…Spec`) are pure so
// that the tables in the tests can drive them; the view forms dispatch them.
import {
  EditorSelection,
  type ChangeSpec,
  type EditorState,
  type TransactionSpec,
} from "@codemirror/state";
import { EditorView } from "@codemirror/view";

/** The inline marks the toggles know. */
export type InlineAction = "bold" | "italic" | "strike" | "code";
/** The two line forms the line commands make. */
export type LineKind = "checkbox" | "list";

const MARKERS: Readonly<Record<InlineAction, string>> = {
  bold: "**",
  italic: "*",
  strike: "~~",
  code: "`",
};

/** The marker of an inline action. */
export function inlineMarker(kind: InlineAction): string {
  return MARKERS[kind];
}

// After taking marker M off a run of its character, what may stay is nothing or another whole
// marker of the same character: "***" can lose "*" (leaving bold) but "**" cannot lose "*".
function runAllows(run: number, marker: string): boolean {
  const rest = run - marker.length;
  if (rest < 0) return false;
  if (rest === 0) return true;
  const ch = marker[0]!;
  return Object.values(MARKERS).some((m) => m !== marker && m.length === rest && m[0] === ch);
}

function runAt(text: string, from: number, ch: string, step: 1 | -1, limit: number): number {
  let n = 0;
  for (let i = from; n < limit && i >= 0 && i < text.length && text[i] === ch; i += step) n++;
  return n;
}

/** One transaction that toggles an inline mark on every selection range. */
export function inlineToggleSpec(state: EditorState, kind: InlineAction): TransactionSpec {
  const M = MARKERS[kind];
  const m = M.length;
  const ch = M[0]!;
  return state.changeByRange((range) => {
    let { from, to } = range;
    if (!range.empty) {
      const raw = state.sliceDoc(from, to);
      const lead = raw.length - raw.trimStart().length;
      if (lead === raw.length) {
        // White space only: an empty pair at its start, the white space kept.
        return {
          changes: { from, insert: M + M },
          range: EditorSelection.cursor(from + m),
        };
      }
      from += lead;
      to -= raw.length - raw.trimEnd().length;
    }
    const text = state.sliceDoc(from, to);
    if (text.length > 0 && text.length >= 2 * m) {
      const half = Math.floor(text.length / 2);
      const left = runAt(text, 0, ch, 1, half);
      const right = runAt(text, text.length - 1, ch, -1, half);
      if (text.startsWith(M) && text.endsWith(M) && runAllows(left, M) && runAllows(right, M)) {
        return {
          changes: [
            { from, to: from + m },
            { from: to - m, to },
          ],
          range: EditorSelection.range(from, to - 2 * m),
        };
      }
    }
    if (!range.empty && text.length > 0) {
      const beforeFrom = Math.max(0, from - 8);
      const before = state.sliceDoc(beforeFrom, from);
      const after = state.sliceDoc(to, Math.min(state.doc.length, to + 8));
      const left = runAt(before, before.length - 1, ch, -1, before.length);
      const right = runAt(after, 0, ch, 1, after.length);
      if (before.endsWith(M) && after.startsWith(M) && runAllows(left, M) && runAllows(right, M)) {
        return {
          changes: [
            { from: from - m, to: from },
            { from: to, to: to + m },
          ],
          range: EditorSelection.range(from - m, to - m),
        };
      }
    }
    return {
      changes: [
        { from, insert: M },
        { from: to, insert: M },
      ],
      range: text ? EditorSelection.range(from + m, to + m) : EditorSelection.cursor(from + m),
    };
  });
}

/**
 * The lines (1-based, ascending, each once) that the line commands act on: from each range's start
 * line to its end line; a non-empty range ending at a line start stops at the line before.
 */
export function selectedLineNumbers(state: EditorState): number[] {
  const lines = new Set<number>();
  for (const r of state.selection.ranges) {
    const first = state.doc.lineAt(r.from).number;
    let last = state.doc.lineAt(r.to).number;
    if (!r.empty && last > first && state.doc.line(last).from === r.to) last--;
    for (let n = first; n <= last; n++) lines.add(n);
  }
  return [...lines].sort((a, b) => a - b);
}

const CHECKBOX_PREFIX = /^[-*+]\s+\[[ xX]\]\s*/;
const BULLET_PREFIX = /^[-*+]\s+/;
const INDENT = /^[ \t]*/;

function splitIndent(text: string): [string, string] {
  const indent = INDENT.exec(text)![0];
  return [indent, text.slice(indent.length)];
}

/**
 * The change from a line's old start (its marker, from `from`) to a new one that keeps the
 * characters the two share, first of all the one right before the line's words: what another
 * device types at the start of the words meanwhile then stays after the new marker.
 */
function markerChange(from: number, old: string, next: string): ChangeSpec | null {
  if (old === next) return null;
  const max = Math.min(old.length, next.length);
  let suffix = max > 0 && old[old.length - 1] === next[next.length - 1] ? 1 : 0;
  let prefix = 0;
  while (prefix < max - suffix && old[prefix] === next[prefix]) prefix++;
  while (suffix < max - prefix && old[old.length - 1 - suffix] === next[next.length - 1 - suffix]) {
    suffix++;
  }
  return {
    from: from + prefix,
    to: from + old.length - suffix,
    insert: next.slice(prefix, next.length - suffix),
  };
}

function withChanges(state: EditorState, changes: ChangeSpec[]): TransactionSpec | null {
  if (changes.length === 0) return null;
  const set = state.changes(changes);
  // Insertions count as before the selection: a cursor where a marker went in ends up after it.
  return { changes: set, selection: state.selection.map(set, 1) };
}

/** Checkbox or bullet lines on the selected lines; null when nothing would change. */
export function lineTransformSpec(state: EditorState, kind: LineKind): TransactionSpec | null {
  const anySelected = state.selection.ranges.some((r) => !r.empty);
  const lines = selectedLineNumbers(state)
    .map((n) => state.doc.line(n))
    .filter((line) => !(anySelected && line.text.trim() === ""));
  if (lines.length === 0) return null;
  const isTarget = (body: string) =>
    kind === "checkbox"
      ? CHECKBOX_PREFIX.test(body)
      : BULLET_PREFIX.test(body) && !CHECKBOX_PREFIX.test(body);
  const removing = lines.every((line) => isTarget(splitIndent(line.text)[1]));
  const changes: ChangeSpec[] = [];
  for (const line of lines) {
    const [indent, body] = splitIndent(line.text);
    const at = line.from + indent.length;
    if (removing) {
      const prefix = (kind === "checkbox" ? CHECKBOX_PREFIX : BULLET_PREFIX).exec(body)![0];
      changes.push({ from: at, to: at + prefix.length });
      continue;
    }
    const box = CHECKBOX_PREFIX.exec(body);
    const bullet = BULLET_PREFIX.exec(body);
    if (kind === "checkbox") {
      if (box) continue;
      if (bullet) changes.push(markerChange(at, bullet[0], "- [ ] ")!);
      else changes.push({ from: at, insert: "- [ ] " });
    } else {
      if (box) changes.push(markerChange(at, box[0], "- ")!);
      else if (!bullet) changes.push({ from: at, insert: "- " });
    }
  }
  return withChanges(state, changes);
}

/** Appends a new checkbox or bullet line at the end of the text, the cursor after its marker. */
export function appendLineSpec(state: EditorState, kind: LineKind): TransactionSpec {
  const text = state.doc.toString();
  const marker = kind === "checkbox" ? "- [ ] " : "- ";
  const insert = (text.length > 0 && !text.endsWith("\n") ? "\n" : "") + marker;
  const end = state.doc.length + insert.length;
  return {
    changes: { from: state.doc.length, insert },
    selection: EditorSelection.cursor(end),
    effects: EditorView.scrollIntoView(end, { y: "center" }),
  };
}

const HEADING_PREFIX = /^#{1,6}\s+/;
const LIST_PREFIX = /^(?:[-*+]|\d{1,9}[.)])\s+(\[[ xX]\]\s*)?/;

/** Heading level 0-6 on the selected lines (0 = plain text); null when nothing would change. */
export function headingSpec(state: EditorState, level: number): TransactionSpec | null {
  const n = Math.max(0, Math.min(6, Math.floor(level)));
  const marker = n > 0 ? "#".repeat(n) + " " : "";
  const changes: ChangeSpec[] = [];
  for (const number of selectedLineNumbers(state)) {
    const line = state.doc.line(number);
    const [indent, body] = splitIndent(line.text);
    const prefix = (HEADING_PREFIX.exec(body) ?? LIST_PREFIX.exec(body))?.[0] ?? "";
    if (n > 0) {
      const change = markerChange(line.from, indent + prefix, marker);
      if (change) changes.push(change);
    } else if (prefix) {
      const at = line.from + indent.length;
      changes.push({ from: at, to: at + prefix.length });
    }
  }
  return withChanges(state, changes);
}

/** The heading level of the cursor's line, 0 when it is no heading. */
export function headingLevelAt(state: EditorState): number {
  const text = state.doc.lineAt(state.selection.main.head).text.trimStart();
  return /^(#{1,6})\s/.exec(text)?.[1]!.length ?? 0;
}

const LIST_LINE = /^[ \t]*([-*+]|\d{1,9}[.)])\s/;

/** Tab or Shift-Tab on the selection; null when nothing changes (the key is still handled). */
export function indentSpec(state: EditorState, outdent: boolean): TransactionSpec | null {
  const main = state.selection.main;
  const single = state.selection.ranges.length === 1 && main.empty;
  if (!outdent && single && !LIST_LINE.test(state.doc.lineAt(main.head).text)) {
    return {
      changes: { from: main.from, insert: "  " },
      selection: EditorSelection.cursor(main.from + 2),
    };
  }
  const changes: ChangeSpec[] = [];
  for (const number of selectedLineNumbers(state)) {
    const line = state.doc.line(number);
    if (!outdent) {
      if (line.text.length > 0) changes.push({ from: line.from, insert: "  " });
      continue;
    }
    const cut = line.text.startsWith("\t") ? 1 : (/^ {1,2}/.exec(line.text)?.[0].length ?? 0);
    if (cut > 0) changes.push({ from: line.from, to: line.from + cut });
  }
  if (changes.length === 0) return null;
  const set = state.changes(changes);
  return { changes: set, selection: state.selection.map(set, outdent ? -1 : 1) };
}

const EMPTY_ITEM = /^([ \t]*)(?:[-*+]|\d{1,9}[.)])\s+(?:\[[ xX]\]\s*)?$/;

/** Enter on an empty list item: one level out, or the line cleared at the top level; else null. */
export function endEmptyListItemSpec(state: EditorState): TransactionSpec | null {
  const main = state.selection.main;
  if (!main.empty) return null;
  const line = state.doc.lineAt(main.head);
  if (main.head !== line.to) return null;
  const m = EMPTY_ITEM.exec(line.text);
  if (!m) return null;
  const indent = m[1]!;
  if (indent.length === 0) {
    return {
      changes: { from: line.from, to: line.to },
      selection: EditorSelection.cursor(line.from),
    };
  }
  const cut = indent.startsWith("\t") ? 1 : Math.min(2, /^ */.exec(indent)![0].length);
  return {
    changes: { from: line.from, to: line.from + cut },
    selection: EditorSelection.cursor(line.to - cut),
  };
}

function run(view: EditorView, spec: TransactionSpec | null, userEvent: string): boolean {
  if (!spec) return false;
  view.dispatch({ ...spec, userEvent, scrollIntoView: true });
  return true;
}

/** Toggles an inline mark on every selection range. */
export function toggleInlineMarkdown(view: EditorView, kind: InlineAction): boolean {
  return run(view, inlineToggleSpec(view.state, kind), "input.format");
}

/** Checkbox or bullet lines on the selection, or (atEnd) a new such line at the end of the text. */
export function transformSelectedLines(view: EditorView, kind: LineKind, atEnd = false): boolean {
  if (atEnd) return run(view, appendLineSpec(view.state, kind), "input");
  return run(view, lineTransformSpec(view.state, kind), "input.format");
}

/** Heading level on the selected lines. */
export function setHeadingLevel(view: EditorView, level: number): boolean {
  return run(view, headingSpec(view.state, level), "input.format");
}

/** The heading level at the cursor. */
export function headingLevelAtCursor(view: EditorView): number {
  return headingLevelAt(view.state);
}

/** Tab / Shift-Tab: always reports the key as handled, so Tab never leaves by itself. */
export function indentLines(view: EditorView, outdent: boolean): boolean {
  run(view, indentSpec(view.state, outdent), outdent ? "delete.dedent" : "input.indent");
  return true;
}

/** Ends an empty list item on Enter; false lets the Markdown continuation run. */
export function endEmptyListItem(view: EditorView): boolean {
  return run(view, endEmptyListItemSpec(view.state), "delete");
}
