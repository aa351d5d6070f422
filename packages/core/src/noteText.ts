/** Frontmatter values the reader keeps: a string or a list of strings. */
export type FrontmatterValue = string | string[];

export interface ParsedNote {
  frontmatter: Record<string, FrontmatterValue>;
  body: string;
  tags: string[];
  title: string;
}

export const TITLE_MAX_LENGTH = 120;

const LIST_MARKER = /^(?:[-*+]|\d{1,9}[.)])\s+(?:\[[ xX]\]\s*)?/;
const TITLE_HEADING = /^#{1,6}\s+(.*)$/;

// Each "[[target]]" or "[[target|label]]" as its target. Written out rather than as a pattern:
// from every "[[" a pattern walks to the next "]", so a line of "[[[[…" costs the square of its
// length. Every "[[" before the same "]" ends the same way, so each "]" and "|" is found once.
function wikiLinksAsTargets(line: string): string {
  let out = "";
  let pos = 0;
  let close = -1; // the first "]" at or after `from`, once looked up
  let pipe = -1; // likewise the first "|"
  for (let open = line.indexOf("[[", pos); open >= 0;) {
    const from = open + 2;
    if (close < from) close = line.indexOf("]", from);
    if (close < 0) break;
    if (pipe < from) pipe = line.indexOf("|", from);
    if (pipe < 0) pipe = Infinity;
    if (line[close + 1] === "]") {
      out += line.slice(pos, open) + line.slice(from, Math.min(pipe, close));
      pos = close + 2;
      open = line.indexOf("[[", pos);
    } else {
      open = line.indexOf("[[", open + 1);
    }
  }
  return pos === 0 ? line : out + line.slice(pos);
}

/** A line as a title reads: no list marker or checkbox, wiki links as their targets. */
export function titleText(line: string): string {
  return wikiLinksAsTargets(line.replace(LIST_MARKER, "")).trim();
}

/**
 * The text with every "\r\n" and "\r" line break made a "\n". The editor counts such a break as
 * one character where the text holds one or two, so text it is given holds "\n" breaks only.
 */
export function lfLineBreaks(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

/** Cuts to at most `max` UTF-16 code units without splitting a surrogate pair. */
export function cutCodeUnits(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

/** The title a note's first non-blank line gives it. */
export function extractTitle(body: string): string {
  for (const raw of body.split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    const heading = TITLE_HEADING.exec(line);
    return cutCodeUnits(titleText(heading ? heading[1]! : line), TITLE_MAX_LENGTH);
  }
  return "";
}

/**
 * A value without its quotes: a double-quoted one with its `\"` and `\\` escapes read, a
 * single-quoted one with `''` read as one quote. Otherwise a stray quote at either end is dropped.
 */
function unquote(value: string): string {
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    return value.slice(1, -1).replace(/\\(["\\])/g, "$1");
  }
  if (value.length >= 2 && value.startsWith("'") && value.endsWith("'")) {
    return value.slice(1, -1).replaceAll("''", "'");
  }
  let v = value;
  if (v.startsWith('"') || v.startsWith("'")) v = v.slice(1);
  if (v.endsWith('"') || v.endsWith("'")) v = v.slice(0, -1);
  return v;
}

/** The items of a flow list's inside, split at the commas outside quotes. */
function flowItems(inside: string): string[] {
  const items: string[] = [];
  let quote = "";
  let start = 0;
  for (let i = 0; i < inside.length; i++) {
    const ch = inside[i]!;
    if (quote === '"' && ch === "\\") i++;
    else if (quote && ch === quote) quote = "";
    else if (!quote && (ch === '"' || ch === "'") && inside.slice(start, i).trim() === "") {
      quote = ch;
    } else if (!quote && ch === ",") {
      items.push(inside.slice(start, i));
      start = i + 1;
    }
  }
  items.push(inside.slice(start));
  return items;
}

/** A list item as written: quoted, with escapes, only when plain it would not read back as itself. */
function listItem(value: string): string {
  const plain = value.trim() === value && !/[,[\]]/.test(value) && !/^["']|["']$/.test(value);
  return plain ? value : `"${value.replace(/["\\]/g, "\\$&")}"`;
}

// Own property even for names such as "__proto__", which plain assignment would not store.
function setOwn(record: Record<string, FrontmatterValue>, key: string, value: FrontmatterValue) {
  Object.defineProperty(record, key, {
    value,
    enumerable: true,
    writable: true,
    configurable: true,
  });
}

const LIST_ITEM = /^\s*-\s+(.*)$/;
const KEY_LINE = /^([\w-]+):\s*(.*)$/;

function readHead(head: string): { record: Record<string, FrontmatterValue>; keys: number } {
  const record: Record<string, FrontmatterValue> = {};
  let keys = 0;
  let listKey: string | null = null;
  for (const rawLine of head.split("\n")) {
    // CRLF sources: the carriage return belongs to the line end, not the value.
    const line = rawLine.endsWith("\r") ? rawLine.slice(0, -1) : rawLine;
    const item = listKey !== null ? LIST_ITEM.exec(line) : null;
    if (item && listKey !== null) {
      (record[listKey] as string[]).push(unquote(item[1]!));
      continue;
    }
    const kv = KEY_LINE.exec(line);
    if (!kv) continue;
    keys++;
    const key = kv[1]!;
    const value = kv[2]!.trim();
    if (value === "") {
      listKey = key;
      setOwn(record, key, []);
    } else if (value.startsWith("[") && value.endsWith("]")) {
      listKey = null;
      const items = flowItems(value.slice(1, -1))
        .map((s) => unquote(s.trim()))
        .filter((s) => s !== "");
      setOwn(record, key, items);
    } else {
      listKey = null;
      setOwn(record, key, unquote(value));
    }
  }
  return { record, keys };
}

/** Splits a leading frontmatter block from the body; a head without any key line is not frontmatter. */
export function splitFrontmatter(source: string): {
  frontmatter: Record<string, FrontmatterValue>;
  body: string;
} {
  const none = { frontmatter: {}, body: source };
  if (!source.startsWith("---")) return none;
  const close = source.indexOf("\n---", 3);
  if (close < 0) return none;
  const firstBreak = source.indexOf("\n");
  const head = firstBreak >= 0 && firstBreak < close ? source.slice(firstBreak + 1, close) : "";
  const { record, keys } = readHead(head);
  // A thematic break around an intro is not a frontmatter block: its text must not vanish.
  if (keys === 0 && head.trim() !== "") return none;
  let body = source.slice(close + 4);
  if (body.startsWith("\r\n")) body = body.slice(2);
  else if (body.startsWith("\n")) body = body.slice(1);
  return { frontmatter: record, body };
}

/** Tags named by a frontmatter record's `tags` entry. */
export function frontmatterTags(frontmatter: Record<string, FrontmatterValue>): string[] {
  const value = Object.prototype.hasOwnProperty.call(frontmatter, "tags")
    ? frontmatter.tags
    : undefined;
  if (Array.isArray(value)) return value.map(String).filter((t) => t !== "");
  if (typeof value === "string") return value.split(/[,\s]+/).filter((t) => t !== "");
  return [];
}

/** Reads frontmatter, tags and title of a Markdown source. */
export function parseNote(source: string): ParsedNote {
  const { frontmatter, body } = splitFrontmatter(source);
  return { frontmatter, body, tags: frontmatterTags(frontmatter), title: extractTitle(body) };
}

/** Writes the minimal frontmatter block that `splitFrontmatter` reads back. */
export function serializeFrontmatter(record: Record<string, unknown>): string {
  const lines: string[] = [];
  for (const [key, value] of Object.entries(record)) {
    if (value === undefined || value === null) continue;
    if (Array.isArray(value)) {
      if (value.length === 0) continue;
      lines.push(`${key}: [${value.map((item) => listItem(String(item))).join(", ")}]`);
    } else {
      lines.push(`${key}: ${String(value)}`);
    }
  }
  return lines.length === 0 ? "" : `---\n${lines.join("\n")}\n---\n\n`;
}

// ---------------------------------------------------------------- tags

/** New tags go at most this many levels deep; deeper existing paths stay readable. */
export const MAX_TAG_DEPTH = 2;

export interface TagNode {
  path: string;
  name: string;
  children: TagNode[];
  count: number;
}

/** Number of non-empty segments of a tag path. */
export function tagPathDepth(path: string): number {
  return path.split("/").filter((s) => s !== "").length;
}

/** True when a new tag may be added at this depth. */
export function isTagPathWithinDepth(path: string): boolean {
  return tagPathDepth(path) <= MAX_TAG_DEPTH;
}

/** True when `tag` is `filter` or lies below it. */
export function tagMatches(tag: string, filter: string): boolean {
  return tag === filter || tag.startsWith(filter + "/");
}

/** The list after renaming `from` (and everything below it) to `to`; duplicates dropped, first kept. */
export function renameTagInList(tags: readonly string[], from: string, to: string): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const tag of tags) {
    const renamed = tagMatches(tag, from) ? to + tag.slice(from.length) : tag;
    if (seen.has(renamed)) continue;
    seen.add(renamed);
    out.push(renamed);
  }
  return out;
}

const tagCollator = new Intl.Collator();

/** The tag hierarchy of a set of notes, each note counted once per prefix it carries. */
export function buildTagTree(
  tagLists: Iterable<readonly string[]>,
  always: readonly string[] = [],
): TagNode[] {
  const nodes = new Map<string, TagNode>();
  const roots: TagNode[] = [];
  const nodeFor = (path: string): TagNode => {
    let node = nodes.get(path);
    if (node) return node;
    const cut = path.lastIndexOf("/");
    node = { path, name: cut >= 0 ? path.slice(cut + 1) : path, children: [], count: 0 };
    nodes.set(path, node);
    if (cut >= 0) nodeFor(path.slice(0, cut)).children.push(node);
    else roots.push(node);
    return node;
  };
  for (const tags of tagLists) {
    const counted = new Set<string>();
    for (const tag of tags) {
      const segments = tag.split("/");
      for (let i = 1; i <= segments.length; i++) {
        const prefix = segments.slice(0, i).join("/");
        const node = nodeFor(prefix);
        if (!counted.has(prefix)) {
          counted.add(prefix);
          node.count++;
        }
      }
    }
  }
  for (const path of always) nodeFor(path);
  const byName = (a: TagNode, b: TagNode) => tagCollator.compare(a.name, b.name);
  const sortChildren = (list: TagNode[]) => {
    list.sort(byName);
    for (const n of list) sortChildren(n.children);
  };
  for (const n of roots) sortChildren(n.children);
  // The reserved tags close the list in their given order, so their doors stay in one place.
  const alwaysRoots: TagNode[] = [];
  for (const path of always) {
    const root = nodes.get(path.split("/")[0]!)!;
    if (!alwaysRoots.includes(root)) alwaysRoots.push(root);
  }
  const mine = roots.filter((n) => !alwaysRoots.includes(n)).sort(byName);
  return [...mine, ...alwaysRoots];
}

/** Whether a tag branch may move under `parent` (or to the top level when none). */
export function canMoveTag(from: string, parent?: string | null, deepest: string = from): boolean {
  if (!parent) return from.includes("/");
  const depth = tagPathDepth(parent) + 1 + (tagPathDepth(deepest) - tagPathDepth(from));
  if (depth > MAX_TAG_DEPTH) return false;
  if (tagMatches(parent, from)) return false;
  const cut = from.lastIndexOf("/");
  const currentParent = cut >= 0 ? from.slice(0, cut) : null;
  return parent !== currentParent;
}

/** The path a branch takes when moved under `parent` (or to the top level). */
export function movedTagPath(from: string, parent?: string | null): string {
  const segment = from.slice(from.lastIndexOf("/") + 1);
  return parent ? `${parent}/${segment}` : segment;
}

// ---------------------------------------------------------------- outline

export interface Heading {
  level: number;
  text: string;
  line: number;
  from: number;
  index: number;
}

export interface OutlineNode extends Heading {
  children: OutlineNode[];
}

// An opening fence: three or more backticks (whose info text holds none) or tildes.
const FENCE_OPEN = /^\s*(`{3,}(?=[^`]*$)|~{3,})/;
// A closing run of "#" only counts after a blank, as in CommonMark ("## F# and C#").
const HEADING_LINE = /^(#{1,6})\s+(.+?)(?:\s+#+)?\s*$/;

/** Whether `line` closes a fence opened with `fence`: the same mark, at least as long, alone. */
function closesFence(line: string, fence: string): boolean {
  const m = /^\s*(`{3,}|~{3,})[ \t]*$/.exec(line);
  return !!m && m[1]![0] === fence[0] && m[1]!.length >= fence.length;
}

/** The headings of a body, skipping fenced code. */
export function parseHeadings(body: string): Heading[] {
  const out: Heading[] = [];
  let offset = 0;
  let fence: string | null = null;
  const lines = body.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const from = offset;
    offset += line.length + 1;
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null;
      continue;
    }
    const open = FENCE_OPEN.exec(line);
    if (open) {
      fence = open[1]!;
      continue;
    }
    const m = HEADING_LINE.exec(line);
    if (!m) continue;
    out.push({ level: m[1]!.length, text: m[2]!, line: i, from, index: out.length });
  }
  return out;
}

/** Nests headings by level; a skipped level still nests under the nearest shallower heading. */
export function buildOutline(headings: readonly Heading[]): OutlineNode[] {
  const roots: OutlineNode[] = [];
  const stack: OutlineNode[] = [];
  for (const h of headings) {
    const node: OutlineNode = { ...h, children: [] };
    while (stack.length && stack[stack.length - 1]!.level >= node.level) stack.pop();
    const top = stack[stack.length - 1];
    if (top) top.children.push(node);
    else roots.push(node);
    stack.push(node);
  }
  return roots;
}
