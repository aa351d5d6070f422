import * as Y from "yjs";
import { watchDoubledTicks } from "./doubledTicks";
import { watchStrayCardTails } from "./strayCardTails";
import { watchCardTailPlaces } from "./cardTailPlaces";
import type { Id } from "./ids";
import { parseNote } from "./noteText";
import { NOTE_BODY_GUID_PREFIX } from "./replacedEntries";
import type { EntityMap, SpaceState } from "./spaceState";
import { NOTE_META_FIELDS, type NoteInit, type NoteMeta, type NotePatch } from "./types";
import { applyPatch, copyValue, readFields, setDefined } from "./ymap";

/** How long the trash keeps a note before it counts as expired. */
export const NOTE_TRASH_MS = 30 * 24 * 60 * 60 * 1000;

/** The order of `listNotes`: newest id first. */
export function byIdDescending(a: { id: string }, b: { id: string }): number {
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

/** Creates a note; only its id, title, tags and times are stored from `init`. */
export function createNote(s: SpaceState, init: NoteInit = {}): NoteMeta {
  const body = init.body ?? "";
  const parsed = body ? parseNote(body) : null;
  const now = s.timestamp();
  const note: NoteMeta = {
    id: init.id ?? s.newId(),
    title: init.title ?? parsed?.title ?? "",
    tags: [...(init.tags ?? parsed?.tags ?? [])],
    created: init.created ?? now,
    updated: now,
  };
  // The body entry and the marks list are born with the note: a device that knows the note
  // knows them, and never makes a second one of its own.
  s.transact(() => {
    const map = new Y.Map<unknown>();
    setDefined(map, note);
    s.notes.set(note.id, map);
    s.versions.set(note.id, new Y.Array<EntityMap>());
    const md = noteText(s, note.id);
    if (body) md.insert(0, body);
  });
  return copyValue(note);
}

/** A copy of the note, or undefined. */
export function getNote(s: SpaceState, id: Id): NoteMeta | undefined {
  const map = s.notes.get(id);
  return map ? readFields<NoteMeta>(map, NOTE_META_FIELDS) : undefined;
}

/** Every note, archived and trashed too, newest first. */
export function listNotes(s: SpaceState): NoteMeta[] {
  const out: NoteMeta[] = [];
  for (const map of s.notes.values()) out.push(readFields<NoteMeta>(map, NOTE_META_FIELDS));
  return out.sort(byIdDescending);
}

/** Sets the patch's fields (undefined removes one) and refreshes `updated`. */
export function updateNote(s: SpaceState, id: Id, patch: NotePatch): void {
  const map = s.notes.get(id);
  if (!map) return;
  s.transact(() => {
    applyPatch(map, patch, ["id", "updated"]);
    map.set("updated", s.timestamp());
  });
}

/** The note's body document, created and recorded when missing; not loaded. */
export function noteBody(s: SpaceState, id: Id): Y.Doc {
  const existing = s.bodies.get(id);
  if (existing) {
    watchBody(existing);
    return existing;
  }
  const body = new Y.Doc({ guid: `${NOTE_BODY_GUID_PREFIX}${id}`, gc: false });
  watchBody(body);
  s.transact(() => s.bodies.set(id, body));
  return body;
}

// What a merge can leave broken in a body's text is mended on every device that holds it.
function watchBody(body: Y.Doc): void {
  watchDoubledTicks(body.getText("md"));
  watchStrayCardTails(body.getText("md"));
  watchCardTailPlaces(body.getText("md"));
}

/** The Markdown text of the note's body. */
export function noteText(s: SpaceState, id: Id): Y.Text {
  return noteBody(s, id).getText("md");
}

/** Opens the note with the cursor at its end, or not. */
export function setNoteOpenAtEnd(s: SpaceState, id: Id, on: boolean): void {
  setNoteFlag(s, id, "openAtEnd", on);
}

/** Typewriter scrolling for the note, or not. */
export function setNoteTypewriter(s: SpaceState, id: Id, on: boolean): void {
  setNoteFlag(s, id, "typewriter", on);
}

// A view preference, not an edit: `updated` stays, so the note keeps its place among recent edits.
function setNoteFlag(s: SpaceState, id: Id, field: "openAtEnd" | "typewriter", on: boolean): void {
  const map = s.notes.get(id);
  if (!map || (map.get(field) === true) === on) return;
  s.transact(() => (on ? map.set(field, true) : map.delete(field)));
}

/** Moves the note to the archive. */
export function archiveNote(s: SpaceState, id: Id): void {
  updateNote(s, id, { archived: true });
}

/** Takes the note out of the archive. */
export function unarchiveNote(s: SpaceState, id: Id): void {
  updateNote(s, id, { archived: false });
}

/** Moves the note to the trash. */
export function trashNote(s: SpaceState, id: Id): void {
  updateNote(s, id, { deletedAt: s.timestamp() });
}

/** Brings the note back from the trash. */
export function restoreNote(s: SpaceState, id: Id): void {
  updateNote(s, id, { deletedAt: undefined });
}

/** Removes the note, its body entry and its version marks from the document. */
export function purgeNote(s: SpaceState, id: Id): void {
  s.transact(() => {
    s.notes.delete(id);
    s.bodies.delete(id);
    s.versions.delete(id);
  });
}

/** Ids of notes trashed more than `maxAgeMs` ago, in list order. */
export function expiredNotes(s: SpaceState, maxAgeMs: number = NOTE_TRASH_MS): Id[] {
  const now = s.now();
  // Every start asks: reading one field of each note spares copying every note's fields.
  const expired: { id: Id }[] = [];
  for (const [id, map] of s.notes.entries()) {
    const deletedAt = map.get("deletedAt");
    if (typeof deletedAt !== "string") continue;
    const at = Date.parse(deletedAt);
    if (Number.isFinite(at) && now - at > maxAgeMs) expired.push({ id });
  }
  return expired.sort(byIdDescending).map((n) => n.id);
}

/** Purges every expired note not in `keep`, each in its own transaction; returns their ids. */
export function purgeExpiredNotes(
  s: SpaceState,
  maxAgeMs: number = NOTE_TRASH_MS,
  keep: ReadonlySet<Id> = new Set(),
): Id[] {
  const purged: Id[] = [];
  for (const id of expiredNotes(s, maxAgeMs)) {
    if (keep.has(id)) continue;
    purgeNote(s, id);
    purged.push(id);
  }
  return purged;
}
