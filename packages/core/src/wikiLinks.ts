import { cutCodeUnits, titleText, TITLE_MAX_LENGTH } from "./noteText";
import { foldCase } from "./search";
import { pairSafeEnd, pairSafeStart } from "./utf16";

/** A link to a note by its title: `[[target]]` or `[[target|alias]]`. */
export interface WikiLink {
  target: string;
  alias?: string;
  /** Offset of the opening brackets, in UTF-16 code units. */
  from: number;
  /** Offset just after the closing brackets. */
  to: number;
}

export interface Backlink {
  noteId: string;
  title: string;
  context: string;
}

export interface LinkIndex {
  backlinks: Map<string, Backlink[]>;
}

export interface LinkSource {
  id: string;
  title: string;
  text: string;
  /**
   * The text folded by `foldCase`, where its holder keeps it so: links are found in it (folding
   * moves nothing and link keys ignore case), and `text` is read only for a backlink's context.
   */
  readonly foldedText?: string;
  /** The text's links, where its holder has already found them. */
  readonly links?: readonly WikiLink[];
}

const CODE = /```[\s\S]*?```|~~~[\s\S]*?~~~|`[^`\n]*`/g;
const LINK = /\[\[([^\][\n|]+)(?:\|([^\][\n]*))?\]\]/g;
const CONTEXT_RADIUS = 60;

/** The wiki links of a Markdown text, in text order; links inside code are not links. */
export function parseWikiLinks(source: string): WikiLink[] {
  if (!source.includes("[[")) return [];
  // Blanked to the same length, so positions stay those of the text as written.
  const blanked =
    source.includes("`") || source.includes("~~~")
      ? source.replace(CODE, (m) => " ".repeat(m.length))
      : source;
  const links: WikiLink[] = [];
  for (const m of blanked.matchAll(LINK)) {
    const from = m.index;
    let slashes = 0;
    while (from - slashes - 1 >= 0 && blanked[from - slashes - 1] === "\\") slashes++;
    if (slashes % 2 === 1) continue;
    const target = m[1]!.trim();
    if (!target) continue;
    const link: WikiLink = { target, from, to: from + m[0].length };
    const alias = m[2]?.trim();
    if (alias) link.alias = alias;
    links.push(link);
  }
  return links;
}

/** What a link shows: its alias, else its target. */
export function linkLabel(link: Pick<WikiLink, "target" | "alias">): string {
  return link.alias ?? link.target;
}

/** The one shape of a title used both to insert and to resolve links. */
export function canonicalWikiTarget(title: string): string {
  return (
    titleText(title)
      // A bracket or a backtick in a target unmakes the link (or makes code of part of it).
      .replace(/[[\]|`]/g, " ")
      .replace(/[\r\n]+/g, " ")
      .replace(/\s+/g, " ")
      .trim()
  );
}

/** The comparison key of a link target or a title: case and extra blanks do not matter. */
export function normalizeLinkTarget(target: string): string {
  // Cut as a title is: the note a long link makes has the link's first characters as its title.
  // Composed first: a letter stored as a base and a mark names the same note as the one letter.
  return foldCase(
    cutCodeUnits(canonicalWikiTarget(target.normalize("NFC")), TITLE_MAX_LENGTH).trim(),
  );
}

/** The text around a link, with the links in it shown as their labels. */
export function linkContext(text: string, link: Pick<WikiLink, "from" | "to">): string {
  const start = pairSafeStart(text, Math.max(0, link.from - CONTEXT_RADIUS));
  const end = pairSafeEnd(text, Math.min(text.length, link.to + CONTEXT_RADIUS));
  const window = text.slice(start, end);
  // Links are replaced before blanks collapse: joining lines first could make a link of two halves.
  let shown = "";
  let at = 0;
  for (const inner of parseWikiLinks(window)) {
    shown += window.slice(at, inner.from) + linkLabel(inner);
    at = inner.to;
  }
  shown += window.slice(at);
  shown = shown.replace(/\s+/g, " ").trim();
  return (start > 0 ? "…" : "") + shown + (end < text.length ? "…" : "");
}

/** `normalizeLinkTarget`, working each distinct target out once: targets repeat across notes. */
export function linkKeyCache(): (target: string) => string {
  const keys = new Map<string, string>();
  return (target) => {
    let key = keys.get(target);
    if (key === undefined) keys.set(target, (key = normalizeLinkTarget(target)));
    return key;
  };
}

/** Backlinks of every note, from links that resolve to exactly one other note. */
export function buildLinkIndex(
  sources: readonly LinkSource[],
  keyOf: (target: string) => string = linkKeyCache(),
): LinkIndex {
  const idsByKey = new Map<string, string[]>();
  for (const s of sources) {
    const key = keyOf(s.title);
    if (!key) continue;
    const ids = idsByKey.get(key);
    if (ids) ids.push(s.id);
    else idsByKey.set(key, [s.id]);
  }
  const backlinks = new Map<string, Backlink[]>();
  for (const s of sources) {
    for (const link of s.links ?? parseWikiLinks(s.foldedText ?? s.text)) {
      const target = onlyOther(idsByKey.get(keyOf(link.target)), s.id);
      if (target === undefined) continue;
      const entry = backlink(s, link);
      const list = backlinks.get(target);
      if (list) list.push(entry);
      else backlinks.set(target, [entry]);
    }
  }
  return { backlinks };
}

/**
 * The backlinks of one note, as `buildLinkIndex` gives them, without the work for every other note.
 * `keyOf` may be a `linkKeyCache` that the caller keeps between calls.
 */
export function noteBacklinks(
  noteId: string,
  sources: readonly LinkSource[],
  keyOf: (target: string) => string = linkKeyCache(),
): Backlink[] {
  const note = sources.find((s) => s.id === noteId);
  const key = note ? keyOf(note.title) : "";
  if (!key) return [];
  const ids = sources.filter((s) => keyOf(s.title) === key).map((s) => s.id);
  const found: Backlink[] = [];
  for (const s of sources) {
    if (onlyOther(ids, s.id) !== noteId) continue;
    for (const link of s.links ?? parseWikiLinks(s.foldedText ?? s.text)) {
      if (keyOf(link.target) === key) found.push(backlink(s, link));
    }
  }
  return found;
}

/** The one id that is not `self`, or undefined when there are none or several. */
function onlyOther(ids: readonly string[] | undefined, self: string): string | undefined {
  let found: string | undefined;
  for (const id of ids ?? []) {
    if (id === self) continue;
    if (found !== undefined) return undefined;
    found = id;
  }
  return found;
}

// A view shows the backlinks of one note at a time: each context is cut from its text only when it
// is first read, so a rebuild stays one pass over the texts. A class, since creating objects with
// accessors of their own is slower than cutting the contexts; `toJSON` keeps the context in copies.
class LazyBacklink implements Backlink {
  readonly noteId: string;
  readonly title: string;
  #source: LinkSource;
  #link: WikiLink;
  #context: string | undefined;

  constructor(source: LinkSource, link: WikiLink) {
    this.noteId = source.id;
    this.title = source.title;
    this.#source = source;
    this.#link = link;
  }

  get context(): string {
    this.#context ??= linkContext(this.#source.text, this.#link);
    return this.#context;
  }

  toJSON(): Backlink {
    return { noteId: this.noteId, title: this.title, context: this.context };
  }
}

function backlink(source: LinkSource, link: WikiLink): Backlink {
  return new LazyBacklink(source, link);
}
