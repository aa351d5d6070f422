import type * as Y from "yjs";
import { diffLines } from "./diffLines";
import { splitsSurrogatePair } from "./utf16";
import { LOCAL_ORIGIN } from "./spaceState";

/** A transaction's meta key: its edits of a note's text are the person's own in this window. */
const UNDOABLE_EDIT = "mivo:undoable-edit";

/**
 * Runs `fn` as one local transaction whose edits of a note's text an editor open on that text in
 * this window can undo, as a person expects of what they did there without typing (a restore).
 */
export function undoableEdit(doc: Y.Doc, fn: () => void): void {
  doc.transact((transaction) => {
    transaction.meta.set(UNDOABLE_EDIT, true);
    fn();
  }, LOCAL_ORIGIN);
}

/** Whether a transaction was made by `undoableEdit`. */
export function isUndoableEdit(transaction: Y.Transaction | null): boolean {
  return transaction?.meta.get(UNDOABLE_EDIT) === true;
}

/** The smallest edit from one text to another, or null when they are equal. */
export interface TextEdit {
  from: number;
  deleteLength: number;
  insert: string;
}

/** One deletion and one insertion between the common ends, never splitting a surrogate pair. */
export function smallestEdit(current: string, next: string): TextEdit | null {
  if (current === next) return null;
  let prefix = 0;
  const max = Math.min(current.length, next.length);
  while (prefix < max && current.charCodeAt(prefix) === next.charCodeAt(prefix)) prefix++;
  // An edit that starts or ends inside a surrogate pair splits it, and every replica then shows
  // U+FFFD in its place: both cut points move out to whole characters.
  if (splitsSurrogatePair(current, prefix) || splitsSurrogatePair(next, prefix)) prefix--;
  let suffix = 0;
  while (
    suffix < max - prefix &&
    current.charCodeAt(current.length - 1 - suffix) === next.charCodeAt(next.length - 1 - suffix)
  ) {
    suffix++;
  }
  if (
    splitsSurrogatePair(current, current.length - suffix) ||
    splitsSurrogatePair(next, next.length - suffix)
  ) {
    suffix--;
  }
  return {
    from: prefix,
    deleteLength: current.length - prefix - suffix,
    insert: next.slice(prefix, next.length - suffix),
  };
}

/**
 * Replaces `removed`, the characters of a shared text at `from`, by `insert`, within the caller's
 * transaction. The new text goes in after the first removed character, not after the last: there
 * its neighbours are removed characters alone, so what another device types meanwhile right
 * before or right after the old characters stays before or after the new ones, whichever device
 * the CRDT orders first. One removed character leaves no such place; the new text then goes in
 * before it, as typing on after a word is the likelier edit.
 */
export function replaceSharedTextRange(
  text: Y.Text,
  from: number,
  removed: string,
  insert: string,
): void {
  if (!insert || !removed) {
    if (removed) text.delete(from, removed.length);
    if (insert) text.insert(from, insert);
    return;
  }
  const first = splitsSurrogatePair(removed, 1) ? 2 : 1;
  if (removed.length > first) {
    text.insert(from + first, insert);
    text.delete(from, first);
    text.delete(from + insert.length, removed.length - first);
  } else {
    text.insert(from, insert);
    text.delete(from + insert.length, removed.length);
  }
}

/** Replaces a shared text with the smallest edit: one deletion and one insertion between the common ends. */
export function replaceSharedText(text: Y.Text, next: string): void {
  const current = text.toString();
  const edit = smallestEdit(current, next);
  if (!edit) return;
  const { from, deleteLength, insert } = edit;
  const apply = () =>
    replaceSharedTextRange(text, from, current.slice(from, from + deleteLength), insert);
  if (text.doc) text.doc.transact(apply, LOCAL_ORIGIN);
  else apply();
}

/**
 * Removes whole lines (numbered from 0, split at "\n") from a shared text, one deletion per run of
 * neighbouring lines and nothing else, in one transaction; the result reads as the kept lines
 * joined by "\n". Lines in between are left as they are, so an edit another device makes in them
 * meanwhile stays where it was made.
 */
export function removeSharedTextLines(text: Y.Text, lineNumbers: Iterable<number>): void {
  const source = text.toString();
  const starts = [0];
  for (let i = source.indexOf("\n"); i >= 0; i = source.indexOf("\n", i + 1)) starts.push(i + 1);
  const count = starts.length;
  const drop = [...new Set(lineNumbers)]
    .filter((n) => Number.isInteger(n) && n >= 0 && n < count)
    .sort((a, b) => a - b);
  const ranges: { from: number; to: number }[] = [];
  for (let k = 0; k < drop.length;) {
    const first = drop[k]!;
    let last = first;
    while (drop[k + 1] === last + 1) last = drop[++k]!;
    k++;
    if (last < count - 1) ranges.push({ from: starts[first]!, to: starts[last + 1]! });
    // A run that ends the text takes the line break before it instead of one after it.
    else ranges.push({ from: first > 0 ? starts[first]! - 1 : 0, to: source.length });
  }
  if (ranges.length === 0) return;
  const apply = () => {
    // From the end, so that the places still to delete do not move.
    for (let r = ranges.length - 1; r >= 0; r--) {
      const { from, to } = ranges[r]!;
      if (to > from) text.delete(from, to - from);
    }
  };
  if (text.doc) text.doc.transact(apply, LOCAL_ORIGIN);
  else apply();
}

/**
 * Replaces a shared text with one small edit per changed block of lines, in one transaction: lines
 * the two texts share are never deleted and inserted again, so an edit another device makes in
 * one of them meanwhile stays where it was made. Within a block the edit is the smallest one.
 */
export function replaceSharedTextByLines(text: Y.Text, next: string): void {
  const current = text.toString();
  if (current === next) return;
  const edits: TextEdit[] = [];
  // Offsets of the gap since the last shared line in both texts, and of the line walked now.
  let gapA = 0;
  let gapB = 0;
  let atA = 0;
  let atB = 0;
  const closeGap = (endA: number, endB: number) => {
    const edit = smallestEdit(current.slice(gapA, endA), next.slice(gapB, endB));
    if (edit) edits.push({ ...edit, from: gapA + edit.from });
  };
  for (const line of diffLines(current, next)) {
    if (line.kind === "same") {
      closeGap(atA, atB);
      gapA = atA + line.text.length;
      gapB = atB + line.text.length;
    }
    // Each line is followed by its line feed, but for the last one, which a gap then ends at.
    if (line.kind !== "added") atA += line.text.length + 1;
    if (line.kind !== "removed") atB += line.text.length + 1;
  }
  closeGap(current.length, next.length);
  if (edits.length === 0) return;
  const apply = () => {
    // From the end, so that the places still to edit do not move.
    for (let e = edits.length - 1; e >= 0; e--) {
      const { from, deleteLength, insert } = edits[e]!;
      replaceSharedTextRange(text, from, current.slice(from, from + deleteLength), insert);
    }
  };
  if (text.doc) text.doc.transact(apply, LOCAL_ORIGIN);
  else apply();
}
