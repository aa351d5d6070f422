import * as Y from "yjs";
import { arrivedItems } from "./arrivedItems";

/** The origin of the edits that take a deleted card's progress tail out of the text. */
export const CARD_TAIL_REPAIR_ORIGIN = "card-tail-repair";

// A review of a line that ends in a blank keeps that blank and writes the rest of its tail after
// it: the blank may have gone with the line.
const LEADING_TAILS = /^(?: ?\/\/ \d{6} \d{1,6} \d{1,6})+/;

/**
 * Deletes the progress tails a review wrote onto a line that another device deleted meanwhile.
 * The merge keeps such a tail where the line was, so it would open the next line or close the
 * previous one and give that card a schedule it never had. A line is told by its own characters,
 * deleted ones included (note bodies keep them): tails that lead what is left of a line once
 * its text before them is gone are strays. Every device that holds the same merge deletes the
 * same characters. Returns how many characters went.
 */
export function dropStrayCardTails(text: Y.Text): number {
  const doomed: { at: number; length: number }[] = [];
  let visibleAt = 0;
  // The original line so far: what is left of it, where that starts, whether text went before it.
  let left = "";
  let leftAt = 0;
  let lostBefore = false;
  const endLine = () => {
    const tails = lostBefore ? LEADING_TAILS.exec(left) : null;
    if (tails) doomed.push({ at: leftAt, length: tails[0].length });
    left = "";
    lostBefore = false;
  };
  for (let item = text._start; item !== null; item = item.right) {
    if (!item.countable) continue;
    const str = item.content instanceof Y.ContentString ? item.content.str : null;
    if (item.deleted) {
      // Collected content reads as unknown: no line ends are seen in it, so nothing goes.
      if (str === null) continue;
      for (const ch of str) {
        if (ch === "\n") endLine();
        else if (left === "" && ch.trim() !== "") lostBefore = true;
      }
      continue;
    }
    const visible = str ?? "\uFFFC".repeat(item.length);
    let from = 0;
    for (let i = 0; i <= visible.length; i++) {
      if (i < visible.length && visible[i] !== "\n") continue;
      if (i > from) {
        if (left === "") leftAt = visibleAt + from;
        left += visible.slice(from, i);
      }
      if (i < visible.length) endLine();
      from = i + 1;
    }
    visibleAt += item.length;
  }
  endLine();
  if (doomed.length === 0) return 0;
  const apply = () => {
    for (let i = doomed.length - 1; i >= 0; i--) text.delete(doomed[i]!.at, doomed[i]!.length);
  };
  if (text.doc) text.doc.transact(apply, CARD_TAIL_REPAIR_ORIGIN);
  else apply();
  return doomed.reduce((sum, d) => sum + d.length, 0);
}

// Past this many new pieces (a load, a long catch-up) the text is looked over without asking.
const MAX_LOOKS = 64;

/** Whether a transaction deleted text or brought what may be a tail: only then can a tail strand. */
function mayStrandTail(text: Y.Text, transaction: Y.Transaction): boolean {
  if (transaction.deleteSet.clients.size > 0) return true;
  const pieces = arrivedItems(text, transaction, MAX_LOOKS);
  return (
    pieces === null ||
    pieces.some((p) => p.content instanceof Y.ContentString && p.content.str.includes("//"))
  );
}

const watched = new WeakSet<Y.Text>();

/**
 * Drops stray tails whenever another device's edits (or stored ones) arrive; this device's own
 * edits cannot strand a tail it did not see, so they are left as the person made them.
 */
export function watchStrayCardTails(text: Y.Text): void {
  if (watched.has(text)) return;
  watched.add(text);
  text.observe((_event, transaction) => {
    if (transaction.local || transaction.origin === CARD_TAIL_REPAIR_ORIGIN) return;
    if (mayStrandTail(text, transaction)) dropStrayCardTails(text);
  });
}
