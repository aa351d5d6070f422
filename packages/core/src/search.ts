import { pairSafeEnd, pairSafeStart } from "./utf16";

/** Anything searchable: notes, tasks, projects, tags, canvases. */
export interface SearchDoc {
  id: string;
  title: string;
  tags: readonly string[];
  text: string;
  /**
   * The text folded by `foldCase`, where its holder keeps it so: the search then matches against
   * this and reads `text` only for the snippets it makes.
   */
  readonly foldedText?: string;
}

export interface SearchHit {
  id: string;
  score: number;
  snippet: string;
}

const SEPARATORS = /[^\p{L}\p{N}_/#-]+/u;
const SNIPPET_RADIUS = 60;
const SNIPPET_HEAD = 120;
// Lower-casing "İ" gives two code units ("i" and a combining dot), which shifts every later
// position and leaves a mark that splits the word; and Kazakh Latin pairs "I" with "ı". Both fold
// to "i", so every such word matches however it is cased.
const DOTTED_AND_DOTLESS_I = /[\u0130\u0131]/g;

/** Lower-cases for matching without changing the length, so positions stay those of the text. */
export function foldCase(text: string): string {
  return text.replace(DOTTED_AND_DOTLESS_I, "i").toLowerCase();
}

/** The query's words, case-folded. */
export function tokenize(query: string): string[] {
  return foldCase(query.normalize("NFC"))
    .split(SEPARATORS)
    .filter((w) => w !== "");
}

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

/** Text around the first match, or the head of the text when nothing in it matched. */
export function searchSnippet(text: string, firstMatch: number | null): string {
  if (firstMatch === null) return collapse(text.slice(0, pairSafeEnd(text, SNIPPET_HEAD)));
  const start = pairSafeStart(text, Math.max(0, firstMatch - SNIPPET_RADIUS));
  const end = pairSafeEnd(text, Math.min(text.length, firstMatch + SNIPPET_RADIUS));
  return (start > 0 ? "…" : "") + collapse(text.slice(start, end)) + (end < text.length ? "…" : "");
}

interface FoldedDoc {
  title: string;
  /** The tag list it was made from: the same list needs no joining to be compared. */
  tagList: readonly string[];
  tags: string;
  /** The document's folded text where it has one, else its text. */
  source: string;
  foldedTitle: string;
  foldedTags: string;
  foldedText: string;
}

// Folded copies of documents seen before: a repeated query over unchanged texts folds nothing
// again. Checked against the fields on every use, so a document changed in place is folded anew.
const foldedDocs = new WeakMap<SearchDoc, FoldedDoc>();

function folded(doc: SearchDoc): FoldedDoc {
  const cached = foldedDocs.get(doc);
  const source = doc.foldedText ?? doc.text;
  if (
    cached &&
    cached.source === source &&
    cached.title === doc.title &&
    (cached.tagList === doc.tags || cached.tags === doc.tags.join(" "))
  ) {
    return cached;
  }
  const tags = doc.tags.join(" ");
  const fresh: FoldedDoc = {
    title: doc.title,
    tagList: doc.tags,
    tags,
    source,
    foldedTitle: foldCase(doc.title),
    foldedTags: foldCase(tags),
    foldedText: doc.foldedText ?? foldCase(doc.text),
  };
  foldedDocs.set(doc, fresh);
  return fresh;
}

/** Folds a document's title and tags now, so that the first query over it folds nothing. */
export function prepareSearchDoc(doc: SearchDoc): void {
  folded(doc);
}

const byScore = (a: { score: number }, b: { score: number }) => b.score - a.score;

/**
 * Which of `count` hits, scored by `scoreOf`, the first `limit` of a stable sort best first would
 * hold, in the hits' order: found without sorting them all (a common word hits nearly every note).
 */
function bestOf(count: number, scoreOf: (i: number) => number, limit: number): number[] {
  if (limit <= 0) return [];
  if (count <= limit) return Array.from({ length: count }, (_, i) => i);
  const counts = new Map<number, number>();
  for (let i = 0; i < count; i++) counts.set(scoreOf(i), (counts.get(scoreOf(i)) ?? 0) + 1);
  // The lowest score kept, and how many hits of exactly that score still fit.
  let room = limit;
  let cut = 0;
  for (const score of [...counts.keys()].sort((a, b) => b - a)) {
    cut = score;
    const n = counts.get(score)!;
    if (n >= room) break;
    room -= n;
  }
  const kept: number[] = [];
  for (let i = 0; i < count; i++) {
    const score = scoreOf(i);
    if (score > cut) kept.push(i);
    else if (score === cut && room > 0) {
      kept.push(i);
      room--;
    }
  }
  return kept;
}

/** The `limit` best hits, best first, equal scores in the documents' order. */
const best = <T extends { score: number }>(hits: T[], limit: number): T[] =>
  bestOf(hits.length, (i) => hits[i]!.score, limit)
    .map((i) => hits[i]!)
    .sort(byScore);

/** A document that matched, before any snippet of it is made. */
export interface SearchMatch {
  doc: SearchDoc;
  score: number;
  /** Where the first matched word starts in the text, or null when only title or tags matched. */
  firstMatch: number | null;
}

// What the last scans of one unchanged list of documents matched, so that a query that can only
// match fewer (a word typed further, a word added) visits their matches alone: typing into a search
// field over 10,000 notes reads only the texts the last key found. Only lists whose every document
// is frozen are remembered (the note index's are, and their texts never change), so none can
// change in place; they are known by place in a weak map, and neither they nor their texts are held.
interface Scan {
  words: readonly string[];
  /** The places of every document that matched, in order. */
  matched: Int32Array;
}
const SCANS_KEPT = 8;
let placed = new WeakMap<SearchDoc, number>();
let placedCount = -1;
let scans: Scan[] = [];

/** Whether `docs` are the documents last placed, in the same places. */
function samePlaces(docs: readonly SearchDoc[]): boolean {
  if (docs.length !== placedCount) return false;
  for (let i = 0; i < docs.length; i++) if (placed.get(docs[i]!) !== i) return false;
  return true;
}

/** Every document matching `words` is among a kept scan's matches: the fewest such, or null. */
function narrowest(words: readonly string[]): Int32Array | null {
  let found: Int32Array | null = null;
  for (const scan of scans) {
    if (found && scan.matched.length >= found.length) continue;
    // A document holding each new word holds each old word it contains.
    if (scan.words.every((old) => words.some((word) => word.includes(old)))) found = scan.matched;
  }
  return found;
}

function remember(docs: readonly SearchDoc[], known: boolean, scan: Scan): void {
  if (!known) {
    placed = new WeakMap();
    docs.forEach((doc, i) => placed.set(doc, i));
    placedCount = docs.length;
    scans = [];
  }
  scans = [scan, ...scans.filter((s) => s.words.join("\n") !== scan.words.join("\n"))];
  if (scans.length > SCANS_KEPT) scans.length = SCANS_KEPT;
}

/**
 * The `limit` best matches, best first: what `search` ranks, for callers that show fewer hits
 * than they look at, or none of their snippets, and so should not pay for making them.
 */
export function searchMatches(
  docs: readonly SearchDoc[],
  query: string,
  limit = 100,
): SearchMatch[] {
  const words = tokenize(query);
  if (words.length === 0) return [];
  const known = samePlaces(docs);
  const among = known ? narrowest(words) : null;
  const hits: SearchMatch[] = [];
  const matched: number[] = [];
  const visit = (place: number) => {
    const doc = docs[place]!;
    const { foldedTitle: title, foldedTags: tags, foldedText: text } = folded(doc);
    let score = 0;
    let firstMatch: number | null = null;
    for (const word of words) {
      const inTitle = title.includes(word);
      const inTags = tags.includes(word);
      const at = text.indexOf(word);
      if (!inTitle && !inTags && at < 0) return;
      if (inTitle) score += 10;
      if (inTags) score += 5;
      if (at >= 0) {
        score += 1;
        if (firstMatch === null || at < firstMatch) firstMatch = at;
      }
    }
    hits.push({ doc, score, firstMatch });
    matched.push(place);
  };
  if (among) for (const place of among) visit(place);
  else for (let place = 0; place < docs.length; place++) visit(place);
  // Another list searched between two keys (the tasks, beside the notes; often none) leaves this
  // one's scans.
  if (known || (docs.length > 0 && docs.every((doc) => Object.isFrozen(doc)))) {
    remember(docs, known, { words, matched: Int32Array.from(matched) });
  }
  return best(hits, limit);
}

/** A match's snippet: folding keeps the length, so its position is one in the original text. */
export const matchSnippet = (match: SearchMatch): string =>
  searchSnippet(match.doc.text, match.firstMatch);

/** Scores documents against a query: every word must match; title 10, tags 5, text 1. */
export function search(docs: readonly SearchDoc[], query: string, limit = 100): SearchHit[] {
  return searchMatches(docs, query, limit).map((match) => ({
    id: match.doc.id,
    score: match.score,
    snippet: matchSnippet(match),
  }));
}

/** One field of every document of a table, folded, end to end. */
interface TableField {
  folded: string;
  /** Where each document's field starts, and one more: the end of the last, plus one. */
  starts: Int32Array;
  weight: number;
  /** Whether matches here give the first match, the snippet's place. */
  isText: boolean;
}

/**
 * Many short documents folded once into one string per field, for searching them again and again
 * (the tasks of a space on every keystroke): a scan of one string instead of a visit to each
 * document. A snapshot: make a new table when the documents change.
 */
export interface SearchTable {
  readonly docs: readonly SearchDoc[];
  readonly fields: readonly TableField[];
  /**
   * Each search's tallies, kept from one search to the next: a fresh buffer each time costs the
   * page an allocation outside the heap and, soon after, a collection.
   */
  readonly tallies: Int32Array;
}

// Words never hold a line feed (it separates words), so no match spans two documents.
const BETWEEN = "\n";

function tableField(parts: readonly string[], weight: number, isText = false): TableField {
  const starts = new Int32Array(parts.length + 1);
  let at = 0;
  parts.forEach((part, i) => {
    starts[i] = at;
    at += part.length + BETWEEN.length;
  });
  starts[parts.length] = at;
  return { folded: parts.join(BETWEEN), starts, weight, isText };
}

/** The table of `docs`, each field folded as `search` folds it. */
export function searchTable(docs: readonly SearchDoc[]): SearchTable {
  return {
    docs,
    fields: [
      tableField(
        docs.map((d) => foldCase(d.title)),
        10,
      ),
      tableField(
        docs.map((d) => foldCase(d.tags.join(" "))),
        5,
      ),
      tableField(
        docs.map((d) => foldCase(d.text)),
        1,
        true,
      ),
    ],
    tallies: new Int32Array(4 * docs.length),
  };
}

/** What `searchMatches` gives for the table's documents, found by scanning each field once a word. */
export function searchTableMatches(table: SearchTable, query: string, limit = 100): SearchMatch[] {
  const words = tokenize(query);
  if (words.length === 0) return [];
  const count = table.docs.length;
  const { tallies } = table;
  const scores = tallies.subarray(0, count).fill(0);
  const firstMatches = tallies.subarray(count, 2 * count).fill(-1);
  // How many words each document holds, and the last word counted for it.
  const found = tallies.subarray(2 * count, 3 * count).fill(0);
  const lastWord = tallies.subarray(3 * count).fill(-1);
  words.forEach((word, w) => {
    for (const { folded, starts, weight, isText } of table.fields) {
      let doc = 0;
      let at = folded.indexOf(word);
      while (at >= 0) {
        while (starts[doc + 1]! <= at) doc++;
        scores[doc]! += weight;
        if (lastWord[doc] !== w) {
          lastWord[doc] = w;
          found[doc]!++;
        }
        if (isText) {
          const inText = at - starts[doc]!;
          if (firstMatches[doc]! < 0 || inText < firstMatches[doc]!) firstMatches[doc] = inText;
        }
        // One match a document and field, as `includes` counts it.
        at = folded.indexOf(word, starts[doc + 1]!);
      }
    }
  });
  // Only the hits kept are made.
  const matched: number[] = [];
  for (let i = 0; i < count; i++) if (found[i] === words.length) matched.push(i);
  return bestOf(matched.length, (i) => scores[matched[i]!]!, limit)
    .map((i): SearchMatch => {
      const doc = matched[i]!;
      const first = firstMatches[doc]!;
      return { doc: table.docs[doc]!, score: scores[doc]!, firstMatch: first < 0 ? null : first };
    })
    .sort(byScore);
}

/** The task fields the search reads. */
export interface SearchableTask {
  id: string;
  title: string;
  parentId?: string;
  archivedAt?: string;
  deletedAt?: string;
}

const MAX_ANCESTOR_STEPS = 32;

/** One document per live task; its text is the path of titles from the root down. */
export function tasksAsSearchDocs(tasks: readonly SearchableTask[]): SearchDoc[] {
  const byId = new Map(tasks.map((t) => [t.id, t]));
  const docs: SearchDoc[] = [];
  for (const task of tasks) {
    if (task.archivedAt !== undefined || task.deletedAt !== undefined) continue;
    const path = [task.title];
    const seen = new Set([task.id]);
    let parentId = task.parentId;
    // Bounded, and stops at a ring, so damaged data cannot hang a search.
    for (let step = 0; step < MAX_ANCESTOR_STEPS && parentId !== undefined; step++) {
      const parent = byId.get(parentId);
      if (!parent || seen.has(parent.id)) break;
      seen.add(parent.id);
      path.unshift(parent.title);
      parentId = parent.parentId;
    }
    docs.push({ id: task.id, title: task.title, tags: [], text: path.join(" → ") });
  }
  return docs;
}
