import type { Id } from "./ids";
import { isActiveNote } from "./noteFilter";
import { getNote, listNotes, updateNote } from "./notes";
import { orderBetween } from "./order";
import type { SpaceState } from "./spaceState";
import type { NoteMeta } from "./types";

/** Active pinned notes in their manual order. */
export function pinnedNotes(s: SpaceState): NoteMeta[] {
  return listNotes(s)
    .filter((n) => n.pinned === true && isActiveNote(n))
    .sort((a, b) => {
      const d = (a.pinOrder ?? 0) - (b.pinOrder ?? 0);
      if (d !== 0) return d;
      return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
    });
}

/** Pins a note in front of the other pins. */
export function pinNote(s: SpaceState, id: Id): void {
  const note = getNote(s, id);
  if (!note || note.pinned === true) return;
  const first = pinnedNotes(s)[0];
  updateNote(s, id, { pinned: true, pinOrder: orderBetween(null, first?.pinOrder ?? null) });
}

/** Unpins a note. */
export function unpinNote(s: SpaceState, id: Id): void {
  updateNote(s, id, { pinned: false, pinOrder: undefined });
}

/** Moves a pinned note before another (or to the end); false when the note is not pinned. */
export function movePinnedNote(s: SpaceState, id: Id, beforeId?: Id | null): boolean {
  const note = getNote(s, id);
  if (!note || note.pinned !== true) return false;
  const others = pinnedNotes(s).filter((n) => n.id !== id);
  const i = beforeId ? others.findIndex((n) => n.id === beforeId) : -1;
  const prev = i >= 0 ? others[i - 1] : others[others.length - 1];
  const next = i >= 0 ? others[i] : undefined;
  updateNote(s, id, { pinOrder: orderBetween(prev?.pinOrder ?? null, next?.pinOrder ?? null) });
  return true;
}
