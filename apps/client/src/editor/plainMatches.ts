// CodeMirror's string cursor folds case one character at a time: one scan of a 5 MB note takes
// about a second, and the find bar scans several times per key. A plain query (no regular
// expression, no whole-word test) is matched here on the note's text folded once per document,
// with the cursor's own rules: the same escapes, the same folding, matches that do not overlap.
import type { SearchQuery } from "@codemirror/search";
import type { Text } from "@codemirror/state";

interface Texts {
  raw: string;
  // null: folding changes the text's length, so positions would not line up.
  lower?: string | null;
}

const texts = new WeakMap<Text, Texts>();

function textOf(doc: Text, caseSensitive: boolean): string | null {
  let entry = texts.get(doc);
  if (!entry) {
    entry = { raw: doc.toString() };
    texts.set(doc, entry);
  }
  if (caseSensitive) return entry.raw;
  if (entry.lower === undefined) {
    const lower = entry.raw.toLowerCase();
    entry.lower = lower.length === entry.raw.length ? charWise(entry.raw, lower) : null;
  }
  return entry.lower;
}

/**
 * The cursor folds each character alone; folding the whole text differs only where a capital
 * sigma ends a word, which becomes a final sigma. Undone here, so counts agree with replacing.
 */
function charWise(raw: string, lower: string): string {
  if (!raw.includes("Σ")) return lower;
  let out = "";
  let pos = 0;
  for (let at = raw.indexOf("Σ"); at >= 0; at = raw.indexOf("Σ", at + 1)) {
    out += lower.slice(pos, at) + "σ";
    pos = at + 1;
  }
  return out + lower.slice(pos);
}

function unquote(query: SearchQuery): string {
  if (query.literal) return query.search;
  return query.search.replace(/\\([nrt\\])/g, (_, ch: string) =>
    ch === "n" ? "\n" : ch === "r" ? "\r" : ch === "t" ? "\t" : "\\",
  );
}

/** A plain query's text to look for and the text to look in; null when the cursor must do it. */
export interface PlainMatcher {
  readonly haystack: string;
  readonly needle: string;
}

export function plainMatcher(doc: Text, query: SearchQuery): PlainMatcher | null {
  if (!query.valid || query.regexp || query.wholeWord || query.test) return null;
  const unquoted = unquote(query);
  const needle = query.caseSensitive ? unquoted : unquoted.toLowerCase();
  if (!needle || needle.length !== unquoted.length) return null;
  const haystack = textOf(doc, query.caseSensitive);
  return haystack === null ? null : { haystack, needle };
}

/** The non-overlapping matches from the start, at most `cap`, with a call for each (from 1). */
export function eachPlainMatch(
  m: PlainMatcher,
  cap: number,
  visit: (from: number, nth: number) => void,
): number {
  let count = 0;
  for (let at = m.haystack.indexOf(m.needle); at >= 0 && count < cap;) {
    count++;
    visit(at, count);
    at = m.haystack.indexOf(m.needle, at + m.needle.length);
  }
  return count;
}

/** The first match starting at `from` or later, else the first of all; null when there is none. */
export function plainMatchFrom(m: PlainMatcher, from: number): { from: number; to: number } | null {
  let at = m.haystack.indexOf(m.needle, from);
  if (at < 0) at = m.haystack.indexOf(m.needle);
  return at < 0 ? null : { from: at, to: at + m.needle.length };
}
