import type { Id } from "./ids";
import { isActiveNote } from "./noteFilter";
import { getNote, listNotes, updateNote } from "./notes";
import { renameTagInList, tagMatches } from "./noteText";
import type { SpaceState } from "./spaceState";
import type { NoteMeta, ReservedTagKind } from "./types";

export const RESERVED_TAG_DEFAULTS: Readonly<Record<ReservedTagKind, string>> = Object.freeze({
  cards: "cards",
  templates: "templates",
});
/** The `meta` key of each reserved tag's own name; the whole `reservedTags` record is older. */
const RESERVED_TAG_KEYS: Readonly<Record<ReservedTagKind, string>> = Object.freeze({
  cards: "reservedTags.cards",
  templates: "reservedTags.templates",
});

function isTagName(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

/** True when the tag is `name` or lies below it. */
export function tagIsUnder(tag: string, name: string): boolean {
  return tagMatches(tag, name);
}

/** Renames a tag and everything below it on every note; returns how many notes changed. */
export function renameTagPath(s: SpaceState, from: string, to: string): number {
  if (!from || !to || from === to) return 0;
  let changed = 0;
  s.transact(() => {
    for (const note of listNotes(s)) {
      const tags = renameTagInList(note.tags, from, to);
      if (sameList(tags, note.tags)) continue;
      updateNote(s, note.id, { tags });
      changed++;
    }
  });
  return changed;
}

/** Removes a tag and everything below it from every note; returns how many notes changed. */
export function removeTagPath(s: SpaceState, path: string): number {
  if (!path) return 0;
  let changed = 0;
  s.transact(() => {
    for (const note of listNotes(s)) {
      const tags = note.tags.filter((t) => !tagMatches(t, path));
      if (tags.length === note.tags.length) continue;
      updateNote(s, note.id, { tags });
      changed++;
    }
  });
  return changed;
}

/** The current name of a reserved tag. */
export function reservedTag(s: SpaceState, kind: ReservedTagKind): string {
  const own = s.meta.get(RESERVED_TAG_KEYS[kind]);
  if (isTagName(own)) return own;
  const stored = s.meta.get("reservedTags");
  if (stored && typeof stored === "object" && !Array.isArray(stored)) {
    const name = (stored as Record<string, unknown>)[kind];
    if (isTagName(name)) return name;
  }
  return RESERVED_TAG_DEFAULTS[kind];
}

/** True when the path is the current name of either reserved tag. */
export function isReservedTag(s: SpaceState, path: string): boolean {
  return path === reservedTag(s, "cards") || path === reservedTag(s, "templates");
}

/** Renames a reserved tag together with every note's tags; false when refused. */
export function renameReservedTag(s: SpaceState, kind: ReservedTagKind, name: string): boolean {
  // Composed as typed tags are, or notes tagged with the same letters would not be its notes.
  const clean = name.normalize("NFC").trim().replaceAll("/", " ").trim();
  const current = reservedTag(s, kind);
  if (!clean || clean === current || isReservedTag(s, clean)) return false;
  s.transact(() => {
    renameTagPath(s, current, clean);
    // Each name under its own key: renames of the two tags on two devices both stand. The whole
    // record is still written for builds that read only it.
    s.meta.set(RESERVED_TAG_KEYS[kind], clean);
    const stored = s.meta.get("reservedTags");
    const record =
      stored && typeof stored === "object" && !Array.isArray(stored)
        ? { ...(stored as Record<string, unknown>) }
        : {};
    record[kind] = clean;
    s.meta.set("reservedTags", record);
  });
  return true;
}

/**
 * Gives `target` the reserved tag names of `source`, leaving its notes' tags as they are: for a
 * space that a restore emptied, whose notes came from `source` with the tags they had there.
 */
export function adoptReservedTags(target: SpaceState, source: SpaceState): void {
  const record: Record<string, string> = {};
  for (const kind of Object.keys(RESERVED_TAG_KEYS) as ReservedTagKind[]) {
    record[kind] = reservedTag(source, kind);
  }
  target.transact(() => {
    for (const kind of Object.keys(RESERVED_TAG_KEYS) as ReservedTagKind[]) {
      if (record[kind] === RESERVED_TAG_DEFAULTS[kind]) target.meta.delete(RESERVED_TAG_KEYS[kind]);
      else target.meta.set(RESERVED_TAG_KEYS[kind], record[kind]);
    }
    target.meta.set("reservedTags", record);
  });
}

/** True when the note carries the cards tag or a tag below it. */
export function isDeckNote(s: SpaceState, note: Pick<NoteMeta, "tags">): boolean {
  const name = reservedTag(s, "cards");
  return note.tags.some((t) => tagIsUnder(t, name));
}

/** Makes a note a deck, or no longer one. */
export function setNoteDeck(s: SpaceState, id: Id, on: boolean): void {
  const note = getNote(s, id);
  if (!note || isDeckNote(s, note) === on) return;
  const name = reservedTag(s, "cards");
  const tags = on ? [...note.tags, name] : note.tags.filter((t) => !tagIsUnder(t, name));
  updateNote(s, id, { tags });
}

/** Active notes that are decks, in list order; `notes` is the list where the caller has it. */
export function deckNotes(s: SpaceState, notes: readonly NoteMeta[] = listNotes(s)): NoteMeta[] {
  const name = reservedTag(s, "cards");
  return notes.filter((n) => isActiveNote(n) && n.tags.some((t) => tagIsUnder(t, name)));
}

/** Active notes tagged with the templates tag or below it, in list order. */
export function templateNotes(s: SpaceState): NoteMeta[] {
  const name = reservedTag(s, "templates");
  return listNotes(s).filter((n) => isActiveNote(n) && n.tags.some((t) => tagIsUnder(t, name)));
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}
