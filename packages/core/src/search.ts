import { pairSafeEnd, pairSafeStart } from "./utf16";

/** Anything searchable: notes, tasks, projects, tags, canvases. */
export interface SearchDoc {
  id: string;
  title: string;
  tags: readonly string[];
  text: string;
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
  return foldCase(query)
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
  text: string;
  foldedTitle: string;
  foldedTags: string;
  foldedText: string;
}

// Folded copies of documents seen before: a repeated query over unchanged texts folds nothing
// again. Checked against the fields on every use, so a document changed in place is folded anew.
const foldedDocs = new WeakMap<SearchDoc, FoldedDoc>();

function folded(doc: SearchDoc): FoldedDoc {
  const cached = foldedDocs.get(doc);
  if (
    cached &&
    cached.text === doc.text &&
    cached.title === doc.title &&
    (cached.tagList === doc.tags || cached.tags === doc.tags.join(" "))
  ) {
    return cached;
  }
  return remember(doc, foldCase(doc.text));
}

function remember(doc: SearchDoc, foldedText: string): FoldedDoc {
  const tags = doc.tags.join(" ");
  const fresh: FoldedDoc = {
    title: doc.title,
    tagList: doc.tags,
    tags,
    text: doc.text,
    foldedTitle: foldCase(doc.title),
    foldedTags: foldCase(tags),
    foldedText,
  };
  foldedDocs.set(doc, fresh);
  return fresh;
}

/**
 * Hands the search a document's text folded in advance (an index keeps it beside the text as the
 * text is written or loaded), so that the first query over it folds nothing either. A copy of
 * another length is not the text's fold and is ignored.
 */
export function primeFoldedText(doc: SearchDoc, foldedText: string): void {
  if (foldedText.length === doc.text.length) remember(doc, foldedText);
}

const byScore = (a: { score: number }, b: { score: number }) => b.score - a.score;

/**
 * The `limit` best hits, best first, equal scores in the documents' order: what a stable sort of
 * them all would start with, without sorting them all (a common word hits nearly every note).
 */
function best<T extends { score: number }>(hits: T[], limit: number): T[] {
  if (limit <= 0) return [];
  if (hits.length <= limit) return hits.sort(byScore);
  const counts = new Map<number, number>();
  for (const hit of hits) counts.set(hit.score, (counts.get(hit.score) ?? 0) + 1);
  // The lowest score kept, and how many hits of exactly that score still fit.
  let room = limit;
  let cut = 0;
  for (const score of [...counts.keys()].sort((a, b) => b - a)) {
    cut = score;
    const count = counts.get(score)!;
    if (count >= room) break;
    room -= count;
  }
  const kept: T[] = [];
  for (const hit of hits) {
    if (hit.score > cut) kept.push(hit);
    else if (hit.score === cut && room > 0) {
      kept.push(hit);
      room--;
    }
  }
  return kept.sort(byScore);
}

/** Scores documents against a query: every word must match; title 10, tags 5, text 1. */
export function search(docs: readonly SearchDoc[], query: string, limit = 100): SearchHit[] {
  const words = tokenize(query);
  if (words.length === 0) return [];
  const hits: { doc: SearchDoc; score: number; firstMatch: number | null }[] = [];
  for (const doc of docs) {
    const { foldedTitle: title, foldedTags: tags, foldedText: text } = folded(doc);
    let score = 0;
    let firstMatch: number | null = null;
    let all = true;
    for (const word of words) {
      const inTitle = title.includes(word);
      const inTags = tags.includes(word);
      const at = text.indexOf(word);
      if (!inTitle && !inTags && at < 0) {
        all = false;
        break;
      }
      if (inTitle) score += 10;
      if (inTags) score += 5;
      if (at >= 0) {
        score += 1;
        if (firstMatch === null || at < firstMatch) firstMatch = at;
      }
    }
    if (all) hits.push({ doc, score, firstMatch });
  }
  // Snippets only for the hits kept; folding keeps the length, so a match's position is one in
  // the original text.
  return best(hits, limit).map(({ doc, score, firstMatch }) => ({
    id: doc.id,
    score,
    snippet: searchSnippet(doc.text, firstMatch),
  }));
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
