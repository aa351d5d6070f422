import * as Y from "yjs";
import type { Id } from "./ids";
import type { EntityMap, SpaceState } from "./spaceState";
import type { NoteVersion } from "./types";
import { copyValue, readFields, setDefined } from "./ymap";

const VERSION_FIELDS = ["id", "at", "snapshot", "label"] as const;

// Marks set on two devices apart are stored in blocks, one per device, once merged: order by
// their time (an ISO text, so text order), and keep stored order between equal times.
const byTime = (a: { at: string }, b: { at: string }) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0);

/** The note's marks, oldest first. */
export function noteVersions(s: SpaceState, noteId: Id): NoteVersion[] {
  const list = s.versions.get(noteId);
  if (!list) return [];
  return list
    .toArray()
    .map((m) => readFields<NoteVersion>(m, VERSION_FIELDS))
    .sort(byTime);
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
    const unnamed: { index: number; at: string }[] = [];
    list.forEach((m, index) => {
      if (m.get("label") === undefined) unnamed.push({ index, at: String(m.get("at") ?? "") });
    });
    const surplus = unnamed.length - limit;
    if (surplus > 0) {
      // The oldest go, wherever a merge put them; deleted from the end so indices hold.
      const doomed = unnamed
        .sort(byTime)
        .slice(0, surplus)
        .map((m) => m.index)
        .sort((a, b) => b - a);
      for (const index of doomed) list.delete(index, 1);
    }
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
