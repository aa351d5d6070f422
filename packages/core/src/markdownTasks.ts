/** A checkbox line of a note. */
export interface MarkdownTaskItem {
  line: number;
  /** Width of the leading blanks: a tab counts 2, a space 1. */
  indent: number;
  title: string;
  done: boolean;
  /** Index of the parent item in the same list. */
  parentIndex?: number;
}

const FENCE = /^[ \t]*(`{3,}|~{3,})/;
// The title starts at a non-blank: a box followed only by blanks has no title and is no item, so
// that it never becomes a task without a name.
const ITEM = /^([ \t]*)[-*+]\s+\[([ xX])\]\s+(\S.*?)\s*$/;

/**
 * Whether a fence line ends the block that `open` began: the same character, at least as many of
 * them, and nothing after but blanks. A shorter run or one with an info string is the block's own
 * text, as in a block that shows another block's fences.
 */
function closesFence(open: string, run: string, rest: string): boolean {
  return run[0] === open[0] && run.length >= open.length && /^\s*$/.test(rest);
}

function indentWidth(blanks: string): number {
  let width = 0;
  for (const ch of blanks) width += ch === "\t" ? 2 : 1;
  return width;
}

/** The checkbox lines of a Markdown text, outside fenced code, with their nesting. */
export function parseMarkdownTasks(source: string): MarkdownTaskItem[] {
  const items: MarkdownTaskItem[] = [];
  const stack: number[] = [];
  let fence: string | null = null;
  const lines = source.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const raw = lines[i]!;
    const fenceMatch = FENCE.exec(raw);
    if (fenceMatch) {
      const run = fenceMatch[1]!;
      if (fence === null) fence = run;
      else if (closesFence(fence, run, raw.slice(fenceMatch[0].length))) fence = null;
      continue;
    }
    if (fence !== null) continue;
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    const m = ITEM.exec(line);
    if (!m) continue;
    const indent = indentWidth(m[1]!);
    while (stack.length && items[stack[stack.length - 1]!]!.indent >= indent) stack.pop();
    const item: MarkdownTaskItem = { line: i, indent, title: m[3]!.trim(), done: m[2] !== " " };
    const parent = stack[stack.length - 1];
    if (parent !== undefined) item.parentIndex = parent;
    stack.push(items.length);
    items.push(item);
  }
  return items;
}

/** The text without exactly the items' lines; every other line stays byte for byte. */
export function removeMarkdownTaskLines(
  source: string,
  items: readonly Pick<MarkdownTaskItem, "line">[],
): string {
  const drop = new Set(items.map((i) => i.line));
  return source
    .split("\n")
    .filter((_line, i) => !drop.has(i))
    .join("\n");
}

/** The selected items, each re-parented to its nearest selected ancestor. */
export function selectMarkdownTasks(
  items: readonly MarkdownTaskItem[],
  selectedLines: Iterable<number>,
): MarkdownTaskItem[] {
  const selected = new Set(selectedLines);
  const newIndex = new Map<number, number>();
  const out: MarkdownTaskItem[] = [];
  items.forEach((item, i) => {
    if (!selected.has(item.line)) return;
    let parent = item.parentIndex;
    while (parent !== undefined && !newIndex.has(parent)) parent = items[parent]?.parentIndex;
    const { parentIndex: _old, ...rest } = item;
    const kept: MarkdownTaskItem = { ...rest };
    if (parent !== undefined) kept.parentIndex = newIndex.get(parent)!;
    newIndex.set(i, out.length);
    out.push(kept);
  });
  return out;
}
