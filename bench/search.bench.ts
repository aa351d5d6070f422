// Search over 10,000 notes of about 2 KB and 10 KB, first and repeated queries, and the link index
// over 10,000 notes with 5 links each, beside the floor of one lower-cased `includes` scan. The goal
// is under 20 ms per query at 10,000 × 2 KB: "milliseconds for a personal collection".
import "fake-indexeddb/auto";
import {
  buildLinkIndex,
  foldCase,
  search,
  Workspace,
  type SearchDoc,
} from "../packages/core/src/index.ts";
import { createSearchIndex } from "../apps/client/src/storage/searchIndex.ts";
import { createNoteLinks } from "../apps/client/src/notes/linkIndex.ts";
import { listedNotes } from "../apps/client/src/storage/listedNotes.ts";
import { middle, timedRuns } from "./timing.ts";

const NOTES = 10_000;
// Latin, Cyrillic and Kazakh Latin words in every text: the worst case of case folding, where every
// text is two-byte and holds "İ" or "ı".
const WORDS = (
  "plan meeting project report review budget garden travel family recipe idea draft " +
  "письмо встреча отчёт проект жоспар кездесу есеп İndeks ızdeu kitap note task week month"
).split(" ");

let seed = 42;
function random(n: number): number {
  seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
  return seed % n;
}

function text(bytes: number, i: number): string {
  const parts: string[] = [`# Note ${i}`];
  let length = parts[0]!.length;
  while (length < bytes) {
    const word = random(50) === 0 ? String(2000 + random(30)) : WORDS[random(WORDS.length)]!;
    parts.push(random(12) === 0 ? `${word}.\n` : word);
    length += word.length + 1;
  }
  return parts.join(" ");
}

function docs(bytes: number): SearchDoc[] {
  return Array.from({ length: NOTES }, (_, i) => ({
    id: `n${i}`,
    title: `Note ${i} ${WORDS[i % WORDS.length]}`,
    tags: i % 3 === 0 ? ["work", "work/plans"] : ["home"],
    text: text(bytes, i),
  }));
}

function time(runs: number, fn: () => unknown): { median: number; best: number } {
  const samples = timedRuns(runs, fn);
  return { median: middle(samples), best: samples[0]! };
}

const ms = (v: number) => `${v.toFixed(1)} ms`;
const QUERY = "plan 2024";

for (const bytes of [2_000, 10_000]) {
  const set = docs(bytes);
  const first = time(1, () => search(set, QUERY, 20));
  const repeated = time(9, () => search(set, QUERY, 20));
  const broad = time(9, () => search(set, "note", 20));
  const lowered = set.map((d) => d.text.toLowerCase());
  // The same two words, over texts lower-cased in advance, and lower-cased again per query.
  const floor = time(
    9,
    () => lowered.filter((t) => t.includes("plan") && t.includes("2024")).length,
  );
  const naive = time(3, () => set.filter((d) => d.text.toLowerCase().includes("2024")).length);
  const label = `${NOTES} × ${bytes / 1000} KB`;
  console.log(
    `search ${label}: first ${ms(first.median)}, repeated ${ms(repeated.median)}, ` +
      `every note matching ${ms(broad.median)}   goal: < 20 ms repeated at 2 KB`,
  );
  console.log(
    `  floor (one includes over lower-cased texts) ${ms(floor.median)}; ` +
      `lower-casing every text per query ${ms(naive.median)}`,
  );
}

// The page's path: texts written into the index (which folds each as it is written), then the
// first query after start and a repeated one, beside the floor of one scan over lower-cased texts;
// and what the folded copies cost in memory.
{
  const gc = (globalThis as { gc?: () => void }).gc ?? (() => {});
  const workspace = new Workspace("bench");
  const index = createSearchIndex({
    spaceId: "bench",
    workspace,
    spaceKey: () => null,
    isSpaceLocked: () => false,
    withNoteBody: () => Promise.reject(new Error("no bodies in the benchmark")),
  });
  const set = docs(2_000);
  workspace.transact(() => {
    for (const d of set) workspace.createNote({ id: d.id, title: d.title, tags: [...d.tags] });
  });
  const written = time(1, () => set.map((d) => index.putText(d.id, d.text)));
  await Promise.all(set.map((d) => index.putText(d.id, d.text)));
  // The first listing of documents reads every note's fields from the workspace; the search after
  // it is the part that folding in advance makes as cheap as a repeated one.
  const listedFirst = time(1, () => index.searchDocs());
  const first = time(1, () => search(index.searchDocs(), QUERY, 20));
  const page = time(9, () => search(index.searchDocs(), QUERY, 20));
  const listing = time(9, () => index.searchDocs());
  const lowered = set.map((d) => d.text.toLowerCase());
  const floor = time(
    9,
    () => lowered.filter((t) => t.includes("plan") && t.includes("2024")).length,
  );
  gc();
  const before = process.memoryUsage().heapUsed;
  const copies = set.map((d) => foldCase(d.text));
  gc();
  const copiesBytes = process.memoryUsage().heapUsed - before;
  const textBytes = set.reduce((n, d) => n + d.text.length, 0);
  console.log(
    `page search ${NOTES} × 2 KB: first query after start ${ms(first.median)}, repeated ${ms(page.median)} ` +
      `(of which searchDocs ${ms(listing.median)}); one-scan floor ${ms(floor.median)}, ` +
      `first = ${(first.median / floor.median).toFixed(2)}× the floor   goal: < 20 ms and ≤ 2× the floor`,
  );
  console.log(
    `  before it, the first listing of the ${NOTES} notes' documents: ${ms(listedFirst.median)} (once after start)`,
  );
  console.log(
    `  folding as texts are written: ${ms(written.median)} for ${NOTES} texts; the folded copies hold ` +
      `${(copiesBytes / 2 ** 20).toFixed(1)} MB of heap beside ${(textBytes / 2 ** 20).toFixed(1)} M characters of text` +
      ` (${copies.length} copies)`,
  );
}

{
  const sources = Array.from({ length: NOTES }, (_, i) => {
    const links = Array.from({ length: 5 }, () => `[[Note ${random(NOTES)}]]`);
    return { id: `n${i}`, title: `Note ${i}`, text: text(1_000, i) + " " + links.join(" and ") };
  });
  const built = time(5, () => buildLinkIndex(sources));
  const floor = time(5, () => sources.filter((s) => s.text.toLowerCase().includes("[[")).length);
  console.log(
    `buildLinkIndex ${NOTES} notes × 5 links: ${ms(built.median)}   ` +
      `floor (one lower-cased includes scan) ${ms(floor.median)}`,
  );
}

{
  // The links of the open space while a person works in it: what one note's backlinks cost after
  // each kind of change, against building every note's.
  const workspace = new Workspace("links");
  const texts = new Map<string, string>();
  let version = 0;
  const listeners = new Set<() => void>();
  const changed: { version: number; id: string }[] = [];
  const setText = (id: string, value: string) => {
    texts.set(id, foldCase(value));
    version++;
    changed.push({ version, id });
    for (const listener of listeners) listener();
  };
  workspace.doc.transact(() => {
    for (let i = 0; i < NOTES; i++) workspace.createNote({ id: `n${i}`, title: `Note ${i}` });
  });
  for (let i = 0; i < NOTES; i++) {
    const links = Array.from({ length: 5 }, () => `[[Note ${random(NOTES)}]]`);
    texts.set(`n${i}`, foldCase(text(1_000, i) + " " + links.join(" and ")));
  }
  const links = createNoteLinks({
    workspace,
    texts: {
      indexedText: (id) => texts.get(id) ?? "",
      indexedFoldedText: (id) => texts.get(id) ?? "",
      indexedTextVersion: () => version,
      indexedTextsChangedSince: (since) =>
        changed.filter((c) => c.version >= since).map((c) => c.id),
      subscribeIndexedText: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
  });
  const open = "n7";
  let step = 0;
  const after = (change: () => void) =>
    time(9, () => {
      change();
      return links.backlinksOf(open);
    });
  const first = time(1, () => links.backlinksOf(open));
  const touched = after(() =>
    workspace.updateNote(`n${step++}`, { updated: new Date(2030, 0, 1, 0, 0, step).toISOString() }),
  );
  const retitled = after(() => workspace.updateNote(`n${step++}`, { title: `Renamed ${step}` }));
  // One note to the trash, the next back out of it: the active notes themselves change.
  let binned = 100;
  const moved = after(() =>
    step++ % 2 ? workspace.restoreNote(`n${binned++}`) : workspace.trashNote(`n${binned}`),
  );
  const retyped = after(() => setText(`n${step++}`, `typed again [[Note 7]] ${step}`));
  const whole = after(() => setText(`n${step++}`, `typed again ${step}`));
  const full = time(5, () => {
    setText(`n${step++}`, `and again ${step}`);
    return links.getLinkIndex();
  });
  // The notes as the page's readers share them, after one note's time of change, beside every
  // note's fields read afresh.
  const relisted = time(9, () => {
    workspace.updateNote(`n${step++}`, { updated: new Date(2031, 0, 1, 0, 0, step).toISOString() });
    return listedNotes(workspace);
  });
  const listing = time(9, () => workspace.listNotes());
  console.log(
    `one note's backlinks among ${NOTES} notes × 5 links: first ${ms(first.median)}; after a note's ` +
      `time of change ${ms(touched.median)} (the notes the page shares, read again after it, ` +
      `${ms(relisted.median)}; every note's fields read afresh ${ms(listing.median)}), a title ${ms(retitled.median)}, a note trashed or restored ${ms(moved.median)}, one text ` +
      `${ms(retyped.median)} (${ms(whole.median)} without a link to it); every note's backlinks ` +
      `after one text ${ms(full.median)}, which each of these cost before`,
  );
}
