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
const titleKey = (note: NoteMeta) => note.title.trim() || "\uffff";

/** Pinned notes in their manual order, as everywhere they are placed: ties by id ascending. */
export function comparePinned(a: NoteMeta, b: NoteMeta): number {
  const d = (a.pinOrder ?? 0) - (b.pinOrder ?? 0);
  return d !== 0 ? d : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** The notes in list order: pinned first in their own order, the rest by `sort`. */
export function sortNotes(notes: readonly NoteMeta[], sort: NoteSort): NoteMeta[] {
  const rest = (a: NoteMeta, b: NoteMeta): number => {
    switch (sort) {
      case "updated":
        return textDesc(a.updated, b.updated) || byIdDesc(a, b);
      case "created":
        return textDesc(a.created, b.created) || byIdDesc(a, b);
      case "title":
        return titleCollator.compare(titleKey(a), titleKey(b)) || byIdDesc(a, b);
    }
  };
  return [...notes].sort((a, b) => {
    const pa = a.pinned === true;
    const pb = b.pinned === true;
    if (pa !== pb) return pa ? -1 : 1;
    return pa ? comparePinned(a, b) : rest(a, b);
  });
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
