// Decks of the open space: loading them, writing a graded review into a note, the deck tree.
import type * as Y from "yjs";
import type { Id } from "./ids";
import type { NoteMeta } from "./types";
import { LOCAL_ORIGIN } from "./spaceState";
import type { Workspace } from "./workspace";
import {
  cardTailStart,
  formatCardState,
  isDue,
  parseCards,
  review,
  type Card,
  type CardGrade,
} from "./cards";

// A line's tails, where a review rewrites from them rather than from blanks after the text.
const TAIL_AHEAD = /^ \/\/ \d{6} \d{1,6} \d{1,6}/;

/** Lends a note's body text to `reader` and closes the body afterwards when it was not open. */
export type NoteBodyLender = <T>(
  noteId: Id,
  reader: (text: Y.Text) => T | Promise<T>,
) => Promise<T>;

/** What the deck operations need of the open space. */
export interface DeckSpace {
  workspace: Pick<Workspace, "deckNotes" | "reservedTag">;
  withNoteBody: NoteBodyLender;
  /** Today's local day, `YYYY-MM-DD`. */
  today: () => string;
  /** Refreshes the note's title and search text from its body's text, while the body is lent. */
  syncNoteMeta: (noteId: Id, source: string) => void | Promise<void>;
}

export interface Deck {
  note: NoteMeta;
  cards: Card[];
  /** How many cards are due today. */
  due: number;
}

export interface DeckNode {
  /** A tag path below the cards tag, or a note id on a note row. */
  key: string;
  title: string;
  depth: number;
  /** Every deck under the node, nested ones included. */
  decks: Deck[];
  /** Present on rows that are one deck note. */
  note?: NoteMeta;
}

/** Reads one deck note's cards. */
export async function loadDeck(space: DeckSpace, note: NoteMeta): Promise<Deck> {
  const cards = await space.withNoteBody(note.id, (text) => parseCards(text.toString()));
  const today = space.today();
  return { note, cards, due: cards.filter((c) => isDue(c, today)).length };
}

/** Every deck of the space, loaded one after another in list order. */
export async function loadDecks(space: DeckSpace): Promise<Deck[]> {
  const decks: Deck[] = [];
  for (const note of space.workspace.deckNotes()) decks.push(await loadDeck(space, note));
  return decks;
}

/** The deck tree under the space's current cards tag. */
export function currentDeckTree(space: DeckSpace, decks: readonly Deck[]): DeckNode[] {
  return deckTree(decks, space.workspace.reservedTag("cards"));
}

/**
 * A question as a review leaves it: writing a tail drops the blanks that ended the card's first
 * line, which a question of several lines keeps, and the card answered again later in the same
 * run (or on another device) is still the same card.
 */
function questionWithoutLineEndBlanks(question: string): string {
  return question
    .split("\n")
    .map((line) => line.trimEnd())
    .join("\n");
}

/**
 * Writes a graded review into the card's first line; false, writing nothing, when the card is no
 * longer at that line with that question.
 */
export async function reviewCard(
  space: DeckSpace,
  noteId: Id,
  card: Pick<Card, "line" | "question">,
  grade: CardGrade,
): Promise<boolean> {
  return space.withNoteBody(noteId, async (text) => {
    const source = text.toString();
    const asked = questionWithoutLineEndBlanks(card.question);
    const current = parseCards(source).find(
      (c) => c.line === card.line && questionWithoutLineEndBlanks(c.question) === asked,
    );
    if (!current) return false;
    const doc = text.doc;
    if (!doc) throw new Error("The note body is not attached to a document");
    const state = review(current.state, grade, space.today());
    let offset = 0;
    const lines = source.split("\n");
    for (let i = 0; i < current.line; i++) offset += lines[i]!.length + 1;
    const line = lines[current.line]!;
    const from = offset + cardTailStart(line);
    const to = offset + (line.endsWith("\r") ? line.length - 1 : line.length);
    // Only the tail changes: two devices reviewing offline merge into two tails on one card.
    const tail = formatCardState(state);
    doc.transact(() => {
      if (source[from] === " " && !TAIL_AHEAD.test(source.slice(from, to))) {
        // The line's first trailing blank becomes the tail's own: a word another device types
        // after it meanwhile keeps its blank, where deleting it would join that word to the
        // answer. cardTailPlaces puts the rest right when a merge parts it from that blank.
        if (to > from + 1) text.delete(from + 1, to - from - 1);
        text.insert(from + 1, tail.slice(1));
      } else {
        if (to > from) text.delete(from, to - from);
        text.insert(from, tail);
      }
    }, LOCAL_ORIGIN);
    // In the same borrow: a second one would open and load the body again once this one closed it.
    await space.syncNoteMeta(noteId, text.toString());
    return true;
  });
}

function segments(path: string): string[] {
  return path.split("/").filter((s) => s !== "");
}

function compareSegments(a: readonly string[], b: readonly string[]): number {
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x !== y) return x < y ? -1 : 1;
  }
  return a.length - b.length;
}

/** The deck tree's rows in display order under the cards tag `root`. */
export function deckTree(decks: readonly Deck[], root: string): DeckNode[] {
  const nodes = new Map<string, { parts: string[]; decks: Deck[] }>();
  // Per deck: the paths below the root it carries, "" for the bare root.
  const ownPaths = new Map<Deck, string[]>();
  for (const deck of decks) {
    const paths: string[] = [];
    for (const tag of deck.note.tags) {
      if (tag !== root && !tag.startsWith(root + "/")) continue;
      const parts = segments(tag.slice(root.length));
      paths.push(parts.join("/"));
      for (let n = 1; n <= parts.length; n++) {
        const key = parts.slice(0, n).join("/");
        let node = nodes.get(key);
        if (!node) nodes.set(key, (node = { parts: parts.slice(0, n), decks: [] }));
        if (!node.decks.includes(deck)) node.decks.push(deck);
      }
    }
    ownPaths.set(deck, paths);
  }
  const rows: DeckNode[] = [];
  const emitted = new Set<Deck>();
  const sorted = [...nodes].sort(([, a], [, b]) => compareSegments(a.parts, b.parts));
  for (const [key, node] of sorted) {
    const depth = node.parts.length - 1;
    rows.push({ key, title: node.parts[depth]!, depth, decks: node.decks });
    for (const deck of node.decks) {
      const paths = ownPaths.get(deck)!;
      if (emitted.has(deck) || !paths.includes(key)) continue;
      if (paths.some((p) => p.startsWith(key + "/"))) continue;
      emitted.add(deck);
      rows.push(noteRow(deck, depth + 1));
    }
  }
  for (const deck of decks) {
    if (emitted.has(deck) || !ownPaths.get(deck)!.includes("")) continue;
    emitted.add(deck);
    rows.push(noteRow(deck, 0));
  }
  return rows;
}

function noteRow(deck: Deck, depth: number): DeckNode {
  return { key: deck.note.id, title: deck.note.title, depth, decks: [deck], note: deck.note };
}
