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

/** The query's words, lower-cased. */
export function tokenize(query: string): string[] {
  return query
    .toLowerCase()
    .split(SEPARATORS)
    .filter((w) => w !== "");
}

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

/** Text around the first match, or the head of the text when nothing in it matched. */
export function searchSnippet(text: string, firstMatch: number | null): string {
  if (firstMatch === null) return collapse(text.slice(0, SNIPPET_HEAD));
  const start = Math.max(0, firstMatch - SNIPPET_RADIUS);
  const end = Math.min(text.length, firstMatch + SNIPPET_RADIUS);
  return (start > 0 ? "…" : "") + collapse(text.slice(start, end)) + (end < text.length ? "…" : "");
}

/** Scores documents against a query: every word must match; title 10, tags 5, text 1. */
export function search(docs: readonly SearchDoc[], query: string, limit = 100): SearchHit[] {
  const words = tokenize(query);
  if (words.length === 0) return [];
  const hits: SearchHit[] = [];
  for (const doc of docs) {
    const title = doc.title.toLowerCase();
    const text = doc.text.toLowerCase();
    const tags = doc.tags.join(" ").toLowerCase();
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
    // Positions come from the lower-cased text; lower-casing can change lengths, so cut the original
    // only when they still line up.
    if (all) {
      const source = text.length === doc.text.length ? doc.text : text;
      hits.push({ id: doc.id, score, snippet: searchSnippet(source, firstMatch) });
    }
  }
  // Array.prototype.sort is stable: equal scores keep the documents' order.
  return hits.sort((a, b) => b.score - a.score).slice(0, limit);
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
