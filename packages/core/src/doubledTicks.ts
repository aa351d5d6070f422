import * as Y from "yjs";
import { arrivedItems, linesAround } from "./arrivedItems";

/** The origin of the edits that fold a merged box back to one mark. */
export const TICK_REPAIR_ORIGIN = "tick-repair";

// A box holding more than one mark: what two devices ticking (or unticking) one box apart make,
// each having replaced the same character.
const CROWDED_BOX = /^((?:[ \t]*>)*[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+\[)([ xX]{2,})\]/gm;
// Not global: test() on a global pattern keeps a lastIndex that a later matchAll starts from.
const CROWDED_LINE = new RegExp(CROWDED_BOX.source, "m");

interface CharStamp {
  id: Y.ID;
  origin: Y.ID | null;
  rightOrigin: Y.ID | null;
}

function sameId(a: Y.ID | null, b: Y.ID): boolean {
  return a !== null && a.client === b.client && a.clock === b.clock;
}

/** Who wrote each character at `indices` (ascending) and beside what it was written. */
function stampsAt(text: Y.Text, indices: readonly number[]): Map<number, CharStamp> {
  const out = new Map<number, CharStamp>();
  let next = 0;
  let pos = 0;
  for (let item = text._start; item !== null && next < indices.length; item = item.right) {
    if (item.deleted || !item.countable) continue;
    const { client, clock } = item.id;
    while (next < indices.length && indices[next]! < pos + item.length) {
      const offset = indices[next]! - pos;
      // A run typed at once is one item: inside it, each character was written after the last.
      out.set(indices[next]!, {
        id: Y.createID(client, clock + offset),
        origin: offset > 0 ? Y.createID(client, clock + offset - 1) : item.origin,
        rightOrigin:
          offset < item.length - 1 ? Y.createID(client, clock + offset + 1) : item.rightOrigin,
      });
      next++;
    }
    pos += item.length;
  }
  return out;
}

/**
 * Whether two marks of one box were written apart: by two devices, neither beside the other. A
 * mark typed next to one already there names it as its neighbour, so it is kept.
 */
function writtenApart(first: CharStamp, later: CharStamp): boolean {
  return (
    first.id.client !== later.id.client &&
    !sameId(later.origin, first.id) &&
    !sameId(first.rightOrigin, later.id)
  );
}

/**
 * Folds every box that a merge left holding several marks back to its first one, which every
 * device keeps, so devices that fold the same merge delete the same characters. Returns how many
 * marks went.
 */
export function foldDoubledTicks(text: Y.Text): number {
  const source = text.toString();
  const boxes: { first: number; others: number[] }[] = [];
  for (const match of source.matchAll(CROWDED_BOX)) {
    const first = match.index + match[1]!.length;
    const others: number[] = [];
    for (let i = 1; i < match[2]!.length; i++) others.push(first + i);
    boxes.push({ first, others });
  }
  if (boxes.length === 0) return 0;
  const stamps = stampsAt(
    text,
    boxes.flatMap((box) => [box.first, ...box.others]),
  );
  const doomed: number[] = [];
  for (const box of boxes) {
    const first = stamps.get(box.first);
    if (!first) continue;
    for (const at of box.others) {
      const later = stamps.get(at);
      if (later && writtenApart(first, later)) doomed.push(at);
    }
  }
  if (doomed.length === 0) return 0;
  const apply = () => {
    for (let i = doomed.length - 1; i >= 0; i--) text.delete(doomed[i]!, 1);
  };
  if (text.doc) text.doc.transact(apply, TICK_REPAIR_ORIGIN);
  else apply();
  return doomed.length;
}

// Past this many new pieces (a load, a long catch-up) one pass over the whole text is cheaper
// than a look around each.
const MAX_LOOKS = 64;

const watched = new WeakSet<Y.Text>();

/**
 * Folds doubled boxes whenever another device's edits (or stored ones) arrive, looking only
 * around what arrived; this device's own typing cannot double a box, so it costs nothing.
 */
export function watchDoubledTicks(text: Y.Text): void {
  if (watched.has(text)) return;
  watched.add(text);
  text.observe((_event, transaction) => {
    if (transaction.local || transaction.origin === TICK_REPAIR_ORIGIN) return;
    const pieces = arrivedItems(text, transaction, MAX_LOOKS);
    const crowded = (item: Y.Item) => {
      const lines = linesAround(item);
      return lines === null || CROWDED_LINE.test(lines);
    };
    if (pieces === null || pieces.some(crowded)) foldDoubledTicks(text);
  });
}
