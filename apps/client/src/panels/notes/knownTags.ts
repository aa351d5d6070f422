import type { NoteMeta, Workspace } from "@mivo/core";
import { listedChanges } from "../../storage/listedNotes";

interface Known {
  /** The reading the tags were last found right for. */
  notes: readonly NoteMeta[];
  /** How many times each tag stands on the notes of `notes`; none with nought. */
  counts: Map<string, number>;
  tags: readonly string[];
}

// The tag field asks again after every change of the space while it holds text: a change is
// counted by the notes it touched, not by a walk over 10,000 notes each time.
const known = new WeakMap<Workspace, Known>();

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function sortedTags(counts: Map<string, number>): readonly string[] {
  return Object.freeze([...counts.keys()].sort(byCodeUnits));
}

/** Whether `knownTags` has counted this space's tags: from then on each change costs little. */
export function countsTags(ws: Workspace): boolean {
  return known.has(ws);
}

/**
 * Every tag on any note of the reading (archived and trashed ones too), once each, in code-unit
 * order. The same list as the last call for this space while the set of tags is the same; callers
 * must not change it.
 */
export function knownTags(ws: Workspace, notes: readonly NoteMeta[]): readonly string[] {
  const last = known.get(ws);
  if (last?.notes === notes) return last.tags;
  const changes = last && listedChanges(last.notes, notes);
  if (!last || !changes) {
    const counts = new Map<string, number>();
    for (const note of notes)
      for (const tag of note.tags) counts.set(tag, (counts.get(tag) ?? 0) + 1);
    known.set(ws, { notes, counts, tags: sortedTags(counts) });
    return known.get(ws)!.tags;
  }
  const { counts } = last;
  let changed = false;
  for (const note of changes.gone)
    for (const tag of note.tags) {
      const left = counts.get(tag)! - 1;
      if (left > 0) counts.set(tag, left);
      else changed = counts.delete(tag) || changed;
    }
  for (const note of changes.added)
    for (const tag of note.tags) {
      const count = counts.get(tag) ?? 0;
      counts.set(tag, count + 1);
      if (count === 0) changed = true;
    }
  last.notes = notes;
  if (changed) last.tags = sortedTags(counts);
  return last.tags;
}
