import { stripCardStates, type NoteMeta } from "@mivo/core";
import { writeRecord } from "../../storage/durableRecords";
import { listedChanges } from "../../storage/listedNotes";

/** The three orders of the notes list. */
export type NoteSort = "updated" | "created" | "title";

export const DEFAULT_NOTE_SORT: NoteSort = "updated";

/** The orders with their label keys, in the order of the sort menu. */
export const NOTE_SORT_LABELS: ReadonlyArray<{ sort: NoteSort; label: string }> = [
  { sort: "updated", label: "recently-edited" },
  { sort: "created", label: "recently-created" },
  { sort: "title", label: "alphabetical" },
];

const SORT_KEY = "mivo:noteSort";

/** The stored order; anything but exactly `created` or `title` reads as `updated`. */
export function readNoteSort(): NoteSort {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(SORT_KEY);
  } catch {
    // Storage may be closed to this page; the default order stands.
  }
  return stored === "created" || stored === "title" ? stored : DEFAULT_NOTE_SORT;
}

/** Stores the chosen order, kept through a crash like the other choices made by hand. */
export function writeNoteSort(sort: NoteSort): void {
  try {
    writeRecord(SORT_KEY, sort);
  } catch {
    // The order still applies for this visit.
  }
}

const titleCollator = new Intl.Collator("ru", { sensitivity: "base", numeric: true });

const byIdDesc = (a: NoteMeta, b: NoteMeta) => (a.id < b.id ? 1 : a.id > b.id ? -1 : 0);
const textDesc = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

// Comparing titles through the collator costs far more than comparing numbers, and the list is
// sorted again after every transaction while titles rarely change. So each distinct title gets its
// place among all titles once (titles the collator finds equal share one), and a sort compares
// places. Only a title not seen before is placed again.
const UNTITLED = Number.MAX_SAFE_INTEGER;
// Beyond this many new titles at once, placing them all afresh is cheaper than one by one.
const BULK_PLACE = 64;
/** Counts every placing of all titles afresh, after which earlier places no longer hold. */
let titleGeneration = 0;
/** One title of each collator-equal group, in collator order. */
let titleGroups: string[] = [];
/** Every title seen, with the index of its group in `titleGroups`. */
let titlePlaces = new Map<string, number>();

function placeAllTitles(titles: Iterable<string>): void {
  const distinct = [...new Set(titles)].sort(titleCollator.compare);
  titleGroups = [];
  titlePlaces = new Map();
  titleGeneration++;
  for (const title of distinct) {
    const last = titleGroups[titleGroups.length - 1];
    if (last === undefined || titleCollator.compare(last, title) !== 0) titleGroups.push(title);
    titlePlaces.set(title, titleGroups.length - 1);
  }
}

function placeTitle(title: string): void {
  let lo = 0;
  let hi = titleGroups.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const c = titleCollator.compare(titleGroups[mid]!, title);
    if (c === 0) {
      titlePlaces.set(title, mid);
      return;
    }
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  titleGroups.splice(lo, 0, title);
  for (const [t, place] of titlePlaces) if (place >= lo) titlePlaces.set(t, place + 1);
  titlePlaces.set(title, lo);
}

/** Each note's place in title order (untitled last), placing titles not seen before. */
function titlePlacesOf(notes: readonly NoteMeta[]): number[] {
  const keys = notes.map((n) => n.title.trim());
  const unseen = new Set(keys.filter((k) => k !== "" && !titlePlaces.has(k)));
  // Renamed and deleted notes leave their old titles behind: start over once they pile up.
  const stale = titlePlaces.size > 2 * notes.length + BULK_PLACE;
  if (unseen.size > BULK_PLACE || stale) {
    placeAllTitles(keys.filter((k) => k !== ""));
  } else {
    for (const key of unseen) placeTitle(key);
  }
  return keys.map((k) => (k === "" ? UNTITLED : titlePlaces.get(k)!));
}

/** Pinned notes in their manual order, as everywhere they are placed: ties by id ascending. */
export function comparePinned(a: NoteMeta, b: NoteMeta): number {
  const d = (a.pinOrder ?? 0) - (b.pinOrder ?? 0);
  return d !== 0 ? d : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** The notes in list order: pinned first in their own order, the rest by `sort`. */
export function sortNotes(notes: readonly NoteMeta[], sort: NoteSort): NoteMeta[] {
  // Sorted by index, so that a comparison reads the places and flags from arrays.
  const places = sort === "title" ? titlePlacesOf(notes) : null;
  const pinned = notes.map((n) => n.pinned === true);
  const order = notes.map((_, i) => i);
  order.sort((i, j) => {
    const pa = pinned[i]!;
    const pb = pinned[j]!;
    if (pa !== pb) return pa ? -1 : 1;
    if (pa) return comparePinned(notes[i]!, notes[j]!);
    return compareUnpinned(sort, notes[i]!, notes[j]!, places?.[i] ?? 0, places?.[j] ?? 0);
  });
  return order.map((i) => notes[i]!);
}

/** Two unpinned notes in `sort` order, given their titles' places where it is by title. */
function compareUnpinned(
  sort: NoteSort,
  a: NoteMeta,
  b: NoteMeta,
  placeA: number,
  placeB: number,
): number {
  switch (sort) {
    case "updated":
      return textDesc(a.updated, b.updated) || byIdDesc(a, b);
    case "created":
      return textDesc(a.created, b.created) || byIdDesc(a, b);
    case "title":
      return placeA - placeB || byIdDesc(a, b);
  }
}

/** A list sorted by `sortNotes`: the notes it was made from, and the kept ones in list order. */
export interface SortedNotes {
  source: readonly NoteMeta[];
  sorted: readonly NoteMeta[];
  /** The placing of titles the order rests on. */
  titles: number;
}

/** Past this many changed notes, sorting them all is cheaper than placing each. */
const PLACE_ONE_BY_ONE = 64;

/**
 * `sortNotes` of the notes of `source` that `keep` accepts. After `before`, made with the same
 * `keep` and `sort` from an earlier reading of the same notes, only the notes that are not the
 * same objects as then are placed again: a pause in typing changes one note of thousands.
 */
export function sortNotesAfter(
  before: SortedNotes | null,
  source: readonly NoteMeta[],
  keep: (note: NoteMeta) => boolean,
  sort: NoteSort,
): SortedNotes {
  const sorted = before && placeChanged(before, source, keep, sort);
  return {
    source,
    sorted: sorted ?? sortNotes(source.filter(keep), sort),
    titles: titleGeneration,
  };
}

function placeChanged(
  before: SortedNotes,
  source: readonly NoteMeta[],
  keep: (note: NoteMeta) => boolean,
  sort: NoteSort,
): NoteMeta[] | null {
  // Titles placed afresh since (for another list) may have left out some of this list's.
  if (sort === "title" && before.titles !== titleGeneration) return null;
  const changes = changesBetween(before.source, source);
  if (!changes) return null;
  const added = changes.added.filter(keep);
  if (sort === "title") {
    const unseen = new Set(
      added.map((n) => n.title.trim()).filter((k) => k !== "" && !titlePlaces.has(k)),
    );
    if (unseen.size > BULK_PLACE || titlePlaces.size > 2 * source.length + BULK_PLACE) return null;
    for (const key of unseen) placeTitle(key);
  }
  const out =
    changes.gone.size > 0
      ? before.sorted.filter((n) => !changes.gone.has(n.id))
      : before.sorted.slice();
  const compare = listOrder(sort);
  for (const note of added) {
    let lo = 0;
    let hi = out.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (compare(out[mid]!, note) < 0) lo = mid + 1;
      else hi = mid;
    }
    out.splice(lo, 0, note);
  }
  return out;
}

/** The order `sortNotes` makes, as one comparison (titles placed beforehand). */
function listOrder(sort: NoteSort): (a: NoteMeta, b: NoteMeta) => number {
  const place = (n: NoteMeta) => {
    const key = n.title.trim();
    return key === "" ? UNTITLED : titlePlaces.get(key)!;
  };
  return (a, b) => {
    const pa = a.pinned === true;
    const pb = b.pinned === true;
    if (pa !== pb) return pa ? -1 : 1;
    if (pa) return comparePinned(a, b);
    return sort === "title"
      ? compareUnpinned(sort, a, b, place(a), place(b))
      : compareUnpinned(sort, a, b, 0, 0);
  };
}

/**
 * What changed between two readings of the notes, both newest id first with ids unique: the ids
 * whose note is gone or was read again, and the notes read again or new. Null where either
 * reading breaks that order.
 */
function changesBetween(
  before: readonly NoteMeta[],
  after: readonly NoteMeta[],
): { gone: Set<string>; added: NoteMeta[] } | null {
  // Readings patched one from the other say what differs without a walk of 10,000 notes.
  const recorded = listedChanges(before, after);
  if (recorded) {
    if (recorded.added.length + recorded.gone.length > PLACE_ONE_BY_ONE) return null;
    return { gone: new Set(recorded.gone.map((n) => n.id)), added: recorded.added };
  }
  const gone = new Set<string>();
  const added: NoteMeta[] = [];
  let i = 0;
  let j = 0;
  while (i < before.length || j < after.length) {
    const a = before[i];
    const b = after[j];
    if (a && b && a.id === b.id) {
      if (a !== b) {
        gone.add(a.id);
        added.push(b);
      }
      i++;
      j++;
    } else if (a && (!b || a.id > b.id)) {
      gone.add(a.id);
      i++;
    } else {
      added.push(b!);
      j++;
    }
    if (
      (i > 1 && !(before[i - 2]!.id > before[i - 1]!.id)) ||
      (j > 1 && !(after[j - 2]!.id > after[j - 1]!.id))
    )
      return null;
    if (added.length + gone.size > PLACE_ONE_BY_ONE) return null;
  }
  return { gone, added };
}

const HEADING = /^#{1,6}\s+/;
const LIST_ITEM = /^\s*[-*+]\s+(?:\[[ xX]\]\s*)?/;
const QUOTE = /^\s*>\s?/;
const ORDERED = /^\s*\d+\.\s+/;
const WIKI_LINK = /\[\[([^[\]|\n]+)(?:\|([^[\]\n]*))?\]\]/g;
const EMPHASIS = /[*_`~]/g;

function previewLine(line: string): string {
  return line
    .replace(HEADING, "")
    .replace(LIST_ITEM, "")
    .replace(QUOTE, "")
    .replace(ORDERED, "")
    .replace(WIKI_LINK, (_, target: string, alias?: string) =>
      alias?.trim() ? alias.trim() : target.trim(),
    )
    .replace(EMPHASIS, "")
    .trim();
}

/** One line of a note's text for its row: marks stripped, the title line left out. */
export function notePreview(text: string, title: string, limit = 160, deck = false): string {
  const source = deck ? stripCardStates(text) : text;
  const wanted = title.trim();
  const kept: string[] = [];
  let length = 0;
  for (const raw of source.split("\n")) {
    const line = previewLine(raw);
    if (!line) continue;
    if (kept.length === 0 && line === wanted) continue;
    kept.push(line);
    length += (kept.length > 1 ? 1 : 0) + line.length;
    if (length >= limit) break;
  }
  return kept.join(" ").slice(0, 160);
}

/** A search snippet without the note's title in front: the index holds the title line too. */
export function snippetWithoutTitle(snippet: string, title: string): string {
  const wanted = title.trim();
  if (!wanted) return snippet;
  const rest = snippet.startsWith("…") ? snippet.slice(1) : snippet;
  if (!rest.startsWith(wanted)) return snippet;
  const remainder = rest.slice(wanted.length).trimStart();
  return remainder || snippet;
}
