import * as Y from "yjs";
import type { Id } from "./ids";
import type { EntityMap, SpaceState } from "./spaceState";
import type { NoteVersion } from "./types";
import { copyValue, readFields, setDefined } from "./ymap";

const VERSION_FIELDS = ["id", "at", "snapshot", "label"] as const;

/** The note's marks, oldest first. */
export function noteVersions(s: SpaceState, noteId: Id): NoteVersion[] {
  const list = s.versions.get(noteId);
  if (!list) return [];
  return list.toArray().map((m) => readFields<NoteVersion>(m, VERSION_FIELDS));
}

/** Appends a mark and evicts the oldest unnamed ones beyond `limit`; undefined for no such note. */
export function addNoteVersion(
  s: SpaceState,
  noteId: Id,
  snapshot: string,
  label: string | undefined,
  limit: number,
): NoteVersion | undefined {
  if (!s.notes.has(noteId)) return undefined;
  const mark: NoteVersion = { id: s.newId(), at: s.timestamp(), snapshot };
  if (label) mark.label = label;
  s.transact(() => {
    let list = s.versions.get(noteId);
    if (!list) {
      list = new Y.Array<EntityMap>();
      s.versions.set(noteId, list);
    }
    const map = new Y.Map<unknown>();
    setDefined(map, mark);
    list.push([map]);
    const unnamed: number[] = [];
    list.forEach((m, i) => {
      if (m.get("label") === undefined) unnamed.push(i);
    });
    const surplus = unnamed.length - limit;
    for (let k = surplus - 1; k >= 0; k--) list.delete(unnamed[k]!, 1);
  });
  return copyValue(mark);
}

/** Names a mark, or makes it unnamed with an empty label; false when there is no such mark. */
export function labelNoteVersion(s: SpaceState, noteId: Id, markId: Id, label: string): boolean {
  const list = s.versions.get(noteId);
  const mark = list?.toArray().find((m) => m.get("id") === markId);
  if (!mark) return false;
  s.transact(() => (label ? mark.set("label", label) : mark.delete("label")));
  return true;
}

/**
 * Gives every note its marks list. Notes written before every note got one at creation: two
 * devices marking such a note offline would each create one, and the merge would keep only one
 * device's marks.
 */
export function ensureVersionArrays(s: SpaceState): void {
  const missing = [...s.notes.keys()].filter((id) => !s.versions.has(id));
  if (missing.length === 0) return;
  s.transact(() => {
    for (const id of missing) s.versions.set(id, new Y.Array<EntityMap>());
  });
}
