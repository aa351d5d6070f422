import * as Y from "yjs";
import { arrivedItems, linesAround } from "./arrivedItems";

/** The origin of the edits that put a merged progress tail back at the end of its card's line. */
export const CARD_TAIL_PLACE_ORIGIN = "card-tail-place";

// Stepped by hand from a line's start (tailsIn), so it is left mid-text: matchAll, which starts
// where its pattern was left, takes ONE_TAIL.
const TAIL = / \/\/ \d{6} \d{1,6} \d{1,6}/g;
const WHOLE_TAIL = /^ \/\/ \d{6} \d{1,6} \d{1,6}$/;
// What may follow a tail on its line without making it part of the card's text: a rest right
// after it is another review's, put right on its own.
const TAILS_AND_BLANKS = /^(?: ?\/\/ \d{6} \d{1,6} \d{1,6})*[ \t\r]*$/;
// The tails closing a line (without its CR), before its blanks.
const LINE_END_TAILS = /(?: \/\/ \d{6} \d{1,6} \d{1,6})+(?=[ \t]*$)/;
const ONE_TAIL = / \/\/ \d{6} \d{1,6} \d{1,6}/g;
// A tail without its blank: a review of a line ending in a blank keeps that blank for its tail
// and writes the rest after it; one without a blank before it is out of place. Stepped by hand
// like TAIL.
const BARE_REST = /(?<! )\/\/ \d{6} \d{1,6} \d{1,6}/g;
const WHOLE_REST = /^\/\/ \d{6} \d{1,6} \d{1,6}$/;
const HAS_REST = /\/\/ \d{6} \d{1,6} \d{1,6}/;
// Past this many pieces between a tail and where it was written, it is left as it is.
const MAX_STEPS = 10_000;

interface At {
  item: Y.Item;
  offset: number;
}

interface Move {
  /** The characters that go: the tail's own, never the blank it may have reused. */
  at: number;
  length: number;
  to: number;
  /** What is written at `to`: the whole tail, its rest after a blank, or nothing for a copy. */
  insert: string;
  /** The whole tail, as it closes a line. */
  tail: string;
}

function holds(item: Y.Item, id: Y.ID): boolean {
  return (
    item.id.client === id.client &&
    id.clock >= item.id.clock &&
    id.clock < item.id.clock + item.length
  );
}

function str(item: Y.Item): string {
  return !item.deleted && item.content instanceof Y.ContentString ? item.content.str : "";
}

/** The piece and offset of each visible index (ascending); null when the text holds embeds. */
function locate(text: Y.Text, indices: readonly number[]): Map<number, At> | null {
  const out = new Map<number, At>();
  let next = 0;
  let pos = 0;
  for (let item = text._start; item !== null && next < indices.length; item = item.right) {
    if (item.deleted || !item.countable) continue;
    if (!(item.content instanceof Y.ContentString)) return null;
    while (next < indices.length && indices[next]! < pos + item.length) {
      out.set(indices[next]!, { item, offset: indices[next]! - pos });
      next++;
    }
    pos += item.length;
  }
  return out;
}

/** The visible character after `at`, or undefined at the text's end. */
function nextChar({ item, offset }: At): At | undefined {
  if (offset + 1 < item.length) return { item, offset: offset + 1 };
  for (
    let right = item.right as Y.Item | null;
    right !== null;
    right = right.right as Y.Item | null
  ) {
    if (!right.deleted && right.countable) return { item: right, offset: 0 };
  }
  return undefined;
}

/** Pieces strictly between `from` and the piece holding `stop` (the text's end for null). */
function piecesBetween(
  from: Y.Item,
  stop: Y.ID | null,
  step: (item: Y.Item) => Y.Item | null,
): Y.Item[] | null {
  const out: Y.Item[] = [];
  for (let item = step(from); ; item = step(item)) {
    if (item === null) return stop === null ? out : null;
    if (stop !== null && holds(item, stop)) return out;
    if (out.length === MAX_STEPS) return null;
    out.push(item);
  }
}

/**
 * How much of the tail-shaped text matched at `at` one device wrote in one run, from `first`
 * on, and where its last character is; null when that is no whole tail. A review writes its tail
 * in one go; digits another device typed right after it are not its own.
 */
function tailRun(
  source: string,
  at: number,
  matched: number,
  first: At,
  whole: RegExp,
): { length: number; last: At } | null {
  const client = first.item.id.client;
  const clock = first.item.id.clock + first.offset;
  // Piece by piece: each piece's characters are one run already.
  const pieces: Y.Item[] = [first.item];
  let run = Math.min(first.item.length - first.offset, matched);
  while (run < matched) {
    const right = pieces[pieces.length - 1]!.right as Y.Item | null;
    if (right === null || right.deleted || right.id.client !== client) break;
    if (right.id.clock !== clock + run) break;
    pieces.push(right);
    run = Math.min(run + right.length, matched);
  }
  let length = run;
  while (length > 0 && !whole.test(source.slice(at, at + length))) length--;
  if (length === 0) return null;
  for (let before = 0, k = 0; k < pieces.length; k++) {
    const from = k === 0 ? first.offset : 0;
    const inPiece = pieces[k]!.length - from;
    if (before + inPiece >= length) {
      return { length, last: { item: pieces[k]!, offset: from + length - before - 1 } };
    }
    before += inPiece;
  }
  return null;
}

/** The character an id names, or null when it is no longer known (collected). */
function charAt(doc: Y.Doc, id: Y.ID): string | null {
  const item = Y.getItem(doc.store, id);
  return item instanceof Y.Item && item.content instanceof Y.ContentString
    ? item.content.str[id.clock - item.id.clock]!
    : null;
}

/**
 * Whether the line break that closed the line a tail was written on has gone since, so that
 * another line's text now follows it: what deleted pieces stand between it and the next
 * visible one tell.
 */
function lineBreakGoneAfter(last: At): boolean {
  if (last.offset < last.item.length - 1) return false;
  for (
    let item = last.item.right as Y.Item | null;
    item !== null;
    item = item.right as Y.Item | null
  ) {
    if (!item.deleted) return false;
    if (item.content instanceof Y.ContentString && item.content.str.includes("\n")) return true;
  }
  return false;
}

/**
 * Where the tail matched at `at` must go, or null where it stands right. A review writes its
 * tail at its line's end; text that another device wrote there at once, not having seen the
 * tail, may be merged after it (the card's answer then holds the tail) or a line break before it
 * (the tail then closes a line below); a line break after it that another device deleted joins
 * the next line's text to the answer. Pieces written by someone who had the tail in front of
 * them point at it, or at such pieces: where they put text is left as they made it. A `rest` is
 * a tail written after a blank that was there before; it is misplaced, too, once that blank no
 * longer stands right before it. The characters moved are the tail's own: the blank stays, as
 * the text that another device typed after it may need it.
 */
function misplaced(
  source: string,
  at: number,
  matched: number,
  first: At,
  rest: boolean,
): Move | null {
  const run = tailRun(source, at, matched, first, rest ? WHOLE_REST : WHOLE_TAIL);
  if (run === null) return null;
  const { length, last } = run;
  const client = first.item.id.client;
  const clock = first.item.id.clock + first.offset;
  const origin = originOf(first);
  const rightOrigin =
    last.offset < last.item.length - 1 ? Y.createID(client, clock + length) : last.item.rightOrigin;
  const left =
    first.offset > 0 ? [] : piecesBetween(first.item, origin, (item) => item.left as Y.Item | null);
  const right =
    last.offset < last.item.length - 1
      ? []
      : piecesBetween(last.item, rightOrigin, (item) => item.right as Y.Item | null);
  if (left === null || right === null) return null;
  // What it was written before has gone since: text another device put after that, not having
  // seen the tail, follows the tail all the same.
  if (right.length > 0 || last.offset === last.item.length - 1) {
    const gone = (right[right.length - 1] ?? last.item).right as Y.Item | null;
    if (gone !== null && gone.deleted && rightOrigin !== null && holds(gone, rightOrigin)) {
      for (let item: Y.Item | null = gone; item !== null; item = item.right as Y.Item | null) {
        if (right.length === MAX_STEPS) return null;
        right.push(item);
        if (str(item).includes("\n")) break;
      }
    }
  }
  const joined = lineBreakGoneAfter(last);
  if (!rest && !joined && left.length + right.length === 0) return null;
  const inTail = (id: Y.ID | null) =>
    id !== null && id.client === client && id.clock >= clock && id.clock < clock + length;
  const seen = new Set<Y.Item>();
  const knows = (id: Y.ID | null) =>
    id !== null && (inTail(id) || [...seen].some((item) => holds(item, id)));
  for (let grew = true; grew;) {
    grew = false;
    for (const item of [...left, ...right]) {
      if (seen.has(item) || !(knows(item.origin) || knows(item.rightOrigin))) continue;
      seen.add(item);
      grew = true;
    }
  }
  const leftLength = left.reduce((sum, item) => sum + str(item).length, 0);
  const breakBefore = left.some((item) => !seen.has(item) && str(item).includes("\n"));
  const tail = (rest ? " " : "") + source.slice(at, at + length);
  let wrong = breakBefore;
  if (!breakBefore) {
    const lineEnd = source.indexOf("\n", at + length);
    const after = source.slice(at + length, lineEnd < 0 ? source.length : lineEnd);
    const closes = TAILS_AND_BLANKS.test(after);
    // Its blank gone or parted from it by someone who had not seen it: it reads as no tail.
    const bare =
      rest && source[at - 1] !== " " && !left.some((item) => seen.has(item) && str(item) !== "");
    if (closes && !bare) return null;
    wrong = bare || (!closes && joined);
    for (const item of right) {
      if (wrong) break;
      const s = str(item);
      const cut = s.indexOf("\n");
      const own = cut < 0 ? s : s.slice(0, cut);
      if (!seen.has(item) && own.trim() !== "") wrong = true;
      if (cut >= 0) break;
    }
  }
  if (!wrong) return null;
  // The end of the line it was written on, after any blanks, before a CR.
  const start = breakBefore ? at - leftLength : at + length;
  const newline = source.indexOf("\n", start);
  let end = newline < 0 ? source.length : newline;
  if (end > 0 && source[end - 1] === "\r") end--;
  // Its blank still closes the line it was written on: the rest goes back after it, as written.
  const insert =
    rest && breakBefore && end === start && source[start - 1] === " " ? tail.slice(1) : tail;
  return { at, length, to: end, insert, tail };
}

/**
 * Whether the rest matched at `at` repeats the one right before it, written after the same
 * blank: what two devices giving the card the same first review, or putting one rest back at
 * once, leave. Every device keeps the first.
 */
function doubledRest(
  source: string,
  at: number,
  matched: number,
  here: At,
  before: At | undefined,
) {
  if (
    before === undefined ||
    source.slice(at - matched - 1, at) !== " " + source.slice(at, at + matched)
  ) {
    return false;
  }
  const x = originOf(before);
  const y = originOf(here);
  return x !== null && y !== null && Y.compareIDs(x, y);
}

/** The tails closing the line that ends at `end`. */
function closingTails(source: string, end: number): string[] {
  const line = source.slice(source.lastIndexOf("\n", end - 1) + 1, end);
  const run = LINE_END_TAILS.exec(line);
  return run ? [...run[0].matchAll(ONE_TAIL)].map((m) => m[0]) : [];
}

function originOf({ item, offset }: At): Y.ID | null {
  return offset > 0 ? Y.createID(item.id.client, item.id.clock + offset - 1) : item.origin;
}

/**
 * The tails that repeat an earlier one closing the same line and were written by another device,
 * not right after it: what two devices moving one tail at once (each maybe from what it had
 * heard by then), or giving one card the same review, leave. Every device keeps the first of
 * them. `tails` are the text's tails in text order, or those of some of its lines.
 */
function doubledTails(
  text: Y.Text,
  source: string,
  tails: readonly RegExpExecArray[],
): { at: number; length: number }[] {
  const pairs: { kept: number; at: number; length: number }[] = [];
  for (let i = 0; i < tails.length;) {
    // A run of tails one right after another, kept only where it closes its line.
    let end = i + 1;
    while (
      end < tails.length &&
      tails[end]!.index === tails[end - 1]!.index + tails[end - 1]![0].length
    ) {
      end++;
    }
    const last = tails[end - 1]!;
    const lineEnd = source.indexOf("\n", last.index);
    const rest = source.slice(last.index + last[0].length, lineEnd < 0 ? source.length : lineEnd);
    if (end - i > 1 && /^[ \t\r]*$/.test(rest)) {
      const kept = new Map<string, number>();
      for (let k = i; k < end; k++) {
        const first = kept.get(tails[k]![0]);
        if (first === undefined) kept.set(tails[k]![0], tails[k]!.index);
        else pairs.push({ kept: first, at: tails[k]!.index, length: tails[k]![0].length });
      }
    }
    i = end;
  }
  if (pairs.length === 0) return [];
  const located = locate(
    text,
    [...new Set(pairs.flatMap((p) => [p.kept + 1, p.at - 1, p.at, p.at + 1]))].sort(
      (x, y) => x - y,
    ),
  );
  if (located === null) return [];
  return pairs.filter(({ kept, at }) => {
    // Told by their "//": a tail may follow a blank that was there before it.
    const a = located.get(kept + 1);
    const b = located.get(at + 1);
    const start = located.get(at);
    const before = located.get(at - 1);
    if (!a || !b || !start || !before || a.item.id.client === b.item.id.client) return false;
    // Written right after the one before it, in sight of it, as a person may repeat a tail.
    const origin = originOf(start);
    const { item, offset } = before;
    return !(
      origin !== null && Y.compareIDs(origin, Y.createID(item.id.client, item.id.clock + offset))
    );
  });
}

/** Where a piece of text that arrived starts, and its length then. */
export interface Arrived {
  id: Y.ID;
  length: number;
}

/**
 * The visible span of the lines that arrived pieces lie on, merged, in text order. They are
 * looked for by id: a piece may have been merged into its left neighbour since.
 */
function linesOf(text: Y.Text, source: string, pieces: readonly Arrived[]): [number, number][] {
  const spans: [number, number][] = [];
  let pos = 0;
  for (let item = text._start; item !== null && spans.length < pieces.length; item = item.right) {
    const length = !item.deleted && item.countable ? item.length : 0;
    for (const { id, length: arrived } of pieces) {
      if (!holds(item, id)) continue;
      const at = pos + (length > 0 ? id.clock - item.id.clock : 0);
      const from = source.lastIndexOf("\n", at - 1) + 1;
      const to = source.indexOf("\n", Math.min(at + arrived, source.length));
      spans.push([from, to < 0 ? source.length : to]);
    }
    pos += length;
  }
  spans.sort((x, y) => x[0] - y[0]);
  const merged: [number, number][] = [];
  for (const span of spans) {
    const last = merged[merged.length - 1];
    if (last && span[0] <= last[1]) last[1] = Math.max(last[1], span[1]);
    else merged.push(span);
  }
  return merged;
}

/** The matches of `pattern` in `spans` of the text (all of it without), in text order. */
function matchesIn(
  pattern: RegExp,
  source: string,
  spans: readonly [number, number][] | null,
): RegExpExecArray[] {
  const out: RegExpExecArray[] = [];
  for (const [from, to] of spans ?? [[0, source.length]]) {
    pattern.lastIndex = from;
    for (let m = pattern.exec(source); m !== null && m.index < to; m = pattern.exec(source)) {
      out.push(m);
    }
  }
  return out;
}

/** The tails in `spans` of the text (all of it without), in text order. */
function tailsIn(source: string, spans: readonly [number, number][] | null): RegExpExecArray[] {
  return matchesIn(TAIL, source, spans);
}

/**
 * Whether the rest located at `first` was written after a blank of another run: the one a review
 * kept, or the last of the blanks it deleted after that one.
 */
function afterOthersBlank(doc: Y.Doc, first: At): boolean {
  if (first.offset > 0) return false;
  const origin = first.item.origin;
  if (origin === null) return false;
  const { client, clock } = first.item.id;
  if (origin.client === client && origin.clock === clock - 1) return false;
  const blank = charAt(doc, origin);
  return blank === " " || blank === "\t";
}

/**
 * Puts every progress tail that a merge left inside its card's text, or on a line another device
 * broke off before it, back at the end of the line it was written on. A tail is moved by deleting
 * its characters and writing them again: every device that holds the same merge deletes the same
 * characters, and the copies that two devices moving it at once write land side by side, where
 * all fold them to the first. The person's text stays where it was made. Returns how many tails
 * moved or went.
 */
export function placeCardTails(text: Y.Text, around?: readonly Arrived[]): number {
  const doc = text.doc;
  if (!doc) throw new Error("The text is not attached to a document");
  const source = text.toString();
  if (!HAS_REST.test(source)) return 0;
  const spans = around ? linesOf(text, source, around) : null;
  const tails = tailsIn(source, spans);
  // A rest with a blank before it is the inside of a tail, found from where that tail starts.
  const bareRests = matchesIn(BARE_REST, source, spans);
  const located = locate(
    text,
    bareRests.length === 0
      ? tails.map((m) => m.index)
      : [...tails, ...bareRests].map((m) => m.index).sort((x, y) => x - y),
  );
  if (located === null) return 0;
  const moves: Move[] = [];
  for (const m of tails) {
    const first = located.get(m.index);
    const move = first ? misplaced(source, m.index, m[0].length, first, false) : null;
    if (move) moves.push(move);
  }
  const ownRests: { at: number; rest: string; first: At }[] = [];
  for (const m of tails) {
    const blank = located.get(m.index);
    // Written with its blank in one run: a tail of its own.
    if (!blank || blank.offset + 1 < blank.item.length) continue;
    const first = nextChar(blank);
    if (first && afterOthersBlank(doc, first)) {
      ownRests.push({ at: m.index + 1, rest: m[0].slice(1), first });
    }
  }
  for (const m of bareRests) {
    const first = located.get(m.index);
    if (first && afterOthersBlank(doc, first)) ownRests.push({ at: m.index, rest: m[0], first });
  }
  // A rest repeating the one before it: the two are looked at once more, side by side.
  const repeats = ownRests
    .filter(({ at, rest }) => source.slice(at - rest.length - 1, at) === " " + rest)
    .map(({ at, rest }) => at - rest.length)
    .sort((x, y) => x - y);
  const before = repeats.length > 0 ? locate(text, repeats) : null;
  for (const { at, rest, first } of ownRests) {
    const length = rest.length;
    const move = doubledRest(source, at, length, first, before?.get(at - length))
      ? { at, length, to: at, insert: "", tail: ` ${rest}` }
      : misplaced(source, at, length, first, true);
    if (move) moves.push(move);
  }
  moves.sort((x, y) => x.at - y.at);
  if (moves.length === 0 && doubledTails(text, source, tails).length === 0) return 0;
  let changed = 0;
  doc.transact(() => {
    // Each move shifts the places of the others: they are held by the characters they name.
    const held = moves.map((move) => ({
      ...move,
      from: Y.createRelativePositionFromTypeIndex(text, move.at),
      to: Y.createRelativePositionFromTypeIndex(text, move.to),
    }));
    const index = (position: Y.RelativePosition) =>
      Y.createAbsolutePositionFromRelativePosition(position, doc)!.index;
    for (const move of held) {
      const at = index(move.from);
      if (index(move.to) === at + move.length) {
        // A rest that lost its blank, put right where it stands: the tail is written before its
        // characters go, so that it follows what they followed and not a deleted character,
        // which text another device typed meanwhile may have put anywhere.
        const copy = !move.insert || closingTails(text.toString(), at).includes(move.tail);
        if (!copy) text.insert(at, move.insert);
        text.delete(at + (copy ? 0 : move.insert.length), move.length);
        continue;
      }
      text.delete(at, move.length);
      const to = index(move.to);
      // A copy written by an earlier move of the same tail, here or on the device it came from.
      if (move.insert && !closingTails(text.toString(), to).includes(move.tail)) {
        text.insert(to, move.insert);
      }
    }
    const now = moves.length > 0 ? text.toString() : source;
    const doomed = doubledTails(text, now, moves.length > 0 ? tailsIn(now, null) : tails);
    for (let i = doomed.length - 1; i >= 0; i--) text.delete(doomed[i]!.at, doomed[i]!.length);
    changed = moves.length + doomed.length;
  }, CARD_TAIL_PLACE_ORIGIN);
  return changed;
}

/** The pieces of `text` a transaction deleted, or null when there are more than `limit`. */
function deletedItems(text: Y.Text, transaction: Y.Transaction, limit: number): Y.Item[] | null {
  const out: Y.Item[] = [];
  let over = false;
  Y.iterateDeletedStructs(transaction, transaction.deleteSet, (struct) => {
    if (over || !(struct instanceof Y.Item) || struct.parent !== text) return;
    if (out.length === limit) over = true;
    else out.push(struct);
  });
  return over ? null : out;
}

// Past this many new pieces (a load, a long catch-up) the text is looked over without asking.
const MAX_LOOKS = 64;

const watched = new WeakSet<Y.Text>();

/**
 * Puts tails back whenever another device's edits (or stored ones) arrive on a line that holds
 * one; this device's own edits are where the person put them. The move waits until the arrival
 * is wholly done, its observers told and its pieces merged: a text written while they are still
 * at work is told to an editor showing it as part of the arrival, or merged into a piece that
 * was there before, and the editor then shows the tail twice or not at all.
 */
export function watchCardTailPlaces(text: Y.Text): void {
  if (watched.has(text)) return;
  watched.add(text);
  const doc = text.doc;
  if (!doc) throw new Error("The text is not attached to a document");
  // What arrived since the last look: where its pieces start, or null for the whole text.
  let arrived: Arrived[] | null | undefined;
  text.observe((_event, transaction) => {
    if (transaction.local || transaction.origin === CARD_TAIL_PLACE_ORIGIN) return;
    const pieces = arrivedItems(text, transaction, MAX_LOOKS);
    // A deleted blank or line break can leave a tail reading as part of the text.
    const gone = pieces === null ? null : deletedItems(text, transaction, MAX_LOOKS);
    const nearTail = (item: Y.Item) => {
      const lines = linesAround(item);
      return lines === null || HAS_REST.test(lines);
    };
    if (pieces === null || gone === null) arrived = null;
    else if (arrived !== null && (pieces.some(nearTail) || gone.some(nearTail))) {
      arrived = [
        ...(arrived ?? []),
        ...pieces.map(({ id, length }) => ({ id, length })),
        ...gone.map(({ id }) => ({ id, length: 0 })),
      ];
    }
  });
  doc.on("afterAllTransactions", () => {
    if (arrived === undefined) return;
    const around = arrived ?? undefined;
    arrived = undefined;
    placeCardTails(text, around);
  });
}
