// The cards view's pure parts: the gallery's sections, review queues, one answer's step and the
// tags of a regrouping drop.
import {
  currentDeckTree,
  isDue,
  tagIsUnder,
  type Card,
  type CardGrade,
  type Deck,
  type DeckSpace,
  type NoteMeta,
} from "@mivo/core";

/** Drag data type of a deck tile: the deck note's id. */
export const DECK_DRAG_TYPE = "text/mivo-deck";

/** One group of the gallery: `path` null is the unnamed section of bare-root decks. */
export interface DeckSection {
  path: string | null;
  decks: Deck[];
}

/** One card waiting in a run. */
export interface QueueItem {
  note: NoteMeta;
  card: Card;
}

/** A review or practice run over a queue. */
export interface ReviewRun {
  /** Answered items stay before `index`, so that an answer copies nothing but a repeat. */
  queue: readonly QueueItem[];
  index: number;
  shown: boolean;
  answers: number;
  practice: boolean;
}

/** The paths below `root` that a note carries, "" for the bare root, blank segments dropped. */
export function deckPaths(tags: readonly string[], root: string): string[] {
  const paths: string[] = [];
  for (const tag of tags) {
    if (!tagIsUnder(tag, root)) continue;
    const path = tag
      .slice(root.length)
      .split("/")
      .filter((s) => s !== "")
      .join("/");
    if (!paths.includes(path)) paths.push(path);
  }
  return paths;
}

/**
 * The gallery's sections: bare-root decks first, then one per path a deck carries exactly, by the
 * path's plain character order. A deck with a sub-tag is not in the unnamed section; one with two
 * is in both.
 */
export function deckSections(space: DeckSpace, decks: readonly Deck[]): DeckSection[] {
  const root = space.workspace.reservedTag("cards");
  const own = new Map(decks.map((d) => [d, deckPaths(d.note.tags, root)]));
  const sections: DeckSection[] = [];
  const bare = decks.filter((d) => own.get(d)!.every((p) => p === ""));
  if (bare.length > 0) sections.push({ path: null, decks: bare });
  // The tree's order goes by segments, which puts `a/b` before `a-c`; a heading is a whole path.
  const paths = currentDeckTree(space, decks)
    .flatMap((node) => (node.note ? [] : [node.key]))
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  for (const path of paths) {
    const carried = decks.filter((d) => own.get(d)!.includes(path));
    if (carried.length > 0) sections.push({ path, decks: carried });
  }
  return sections;
}

/** Due cards of the decks in their order, or every card in practice. */
export function buildQueue(decks: readonly Deck[], practice: boolean, today: string): QueueItem[] {
  const queue: QueueItem[] = [];
  for (const deck of decks) {
    for (const card of deck.cards) {
      if (practice || isDue(card, today)) queue.push({ note: deck.note, card });
    }
  }
  return queue;
}

/** A fresh run at its first card, answer hidden. */
export function startRun(queue: readonly QueueItem[], practice: boolean): ReviewRun {
  return { queue, index: 0, shown: false, answers: 0, practice };
}

/**
 * The run after the current card was answered: it leaves its place, and comes back at the end when
 * forgotten and written. A card that could not be written is dropped, not repeated.
 */
export function afterAnswer(run: ReviewRun, grade: CardGrade, written: boolean): ReviewRun {
  const item = run.queue[run.index];
  if (!item) return run;
  const queue = grade === "forgot" && written ? [...run.queue, item] : run.queue;
  return { ...run, queue, index: run.index + 1, shown: false, answers: run.answers + 1 };
}

/** The items still to come, the current one first. */
export const itemsLeft = (run: ReviewRun): number => run.queue.length - run.index;

/** The note's tags after a drop into the section `path` (null: the unnamed one). */
export function tagsForSection(
  tags: readonly string[],
  root: string,
  path: string | null,
): string[] {
  const kept = tags.filter((t) => !tagIsUnder(t, root));
  kept.push(path === null ? root : `${root}/${path}`);
  return kept;
}
