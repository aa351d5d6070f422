import { stripCardStates, type NoteMeta } from "@mivo/core";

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

/** Stores the chosen order. */
export function writeNoteSort(sort: NoteSort): void {
  try {
    localStorage.setItem(SORT_KEY, sort);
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
/** One title of each collator-equal group, in collator order. */
let titleGroups: string[] = [];
/** Every title seen, with the index of its group in `titleGroups`. */
let titlePlaces = new Map<string, number>();

function placeAllTitles(titles: Iterable<string>): void {
  const distinct = [...new Set(titles)].sort(titleCollator.compare);
  titleGroups = [];
  titlePlaces = new Map();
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
  const rest = (i: number, j: number): number => {
    const a = notes[i]!;
    const b = notes[j]!;
    switch (sort) {
      case "updated":
        return textDesc(a.updated, b.updated) || byIdDesc(a, b);
      case "created":
        return textDesc(a.created, b.created) || byIdDesc(a, b);
      case "title":
        return places![i]! - places![j]! || byIdDesc(a, b);
    }
  };
  const order = notes.map((_, i) => i);
  order.sort((i, j) => {
    const pa = pinned[i]!;
    const pb = pinned[j]!;
    if (pa !== pb) return pa ? -1 : 1;
    return pa ? comparePinned(notes[i]!, notes[j]!) : rest(i, j);
  });
  return order.map((i) => notes[i]!);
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
