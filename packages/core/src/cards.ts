// Flash cards written inside deck notes: their syntax, the progress tails on their first lines and
// the three-grade scheduler. Pure functions over text; loading and reviewing live in decks.ts.

/** A `YYYY-MM-DD` day. */
type Day = string;

export interface CardState {
  /** When to show the card next. */
  due: Day;
  /** Days from the review to `due`; 0 means failed today. */
  interval: number;
  /** How many times the card was forgotten. */
  lapses: number;
}

export type CardKind = "inline" | "block" | "cloze";

export interface Card {
  kind: CardKind;
  /** The card's first line (from 0): its tail lives there. */
  line: number;
  /** Its last line, inclusive. */
  end: number;
  question: string;
  answer: string;
  /** Text of the nearest heading above, or empty. */
  section: string;
  /** Missing on a card never reviewed. */
  state?: CardState;
}

export type CardGrade = "forgot" | "hard" | "remembered";

/** What stands for each gap in a cloze question. */
export const CLOZE_GAP = "[…]";

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const HEADING = /^#{1,6}\s+(.*)$/;
const INLINE_CARD = /^(.+?) :: (.+?)$/;
const GAP = /\{\{([^{}\n]+)\}\}/;
const GAPS = /\{\{([^{}\n]+)\}\}/g;
// One or more tails closing the line; blanks after the last one are tolerated.
const TAILS = /(?: \/\/ \d{6} \d{1,6} \d{1,6})+[ \t]*$/;
const ONE_TAIL = / \/\/ (\d{6}) (\d{1,6}) (\d{1,6})/g;
const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** `YYYY-MM-DD` → YYMMDD. */
export function toCompactDate(date: Day): string {
  const m = ISO_DAY.exec(date);
  if (!m) throw new Error(`not a calendar date: ${JSON.stringify(date)}`);
  // Six digits hold 2000 to 2099 only. A day before them (a clock set years back) would read back a
  // century late and hide the card for good: it is written as the first day they hold, so the
  // card is due once the clock is right.
  if (m[1]! < "2000") return "000101";
  return m[1]!.slice(2) + m[2]! + m[3]!;
}

/** YYMMDD → `YYYY-MM-DD` (years 2000 to 2099). */
export function fromCompactDate(compact: string): Day {
  if (!/^\d{6}$/.test(compact)) throw new Error(`not a compact date: ${JSON.stringify(compact)}`);
  return `20${compact.slice(0, 2)}-${compact.slice(2, 4)}-${compact.slice(4, 6)}`;
}

/** The tail text of a state, with its leading " // ". */
export function formatCardState(state: CardState): string {
  return ` // ${toCompactDate(state.due)} ${state.interval} ${state.lapses}`;
}

// A line split on "\n" from text with CR LF ends keeps its "\r"; tails sit before it.
function withoutCr(line: string): string {
  return line.endsWith("\r") ? line.slice(0, -1) : line;
}

function tailsIndex(line: string): number {
  const m = TAILS.exec(line);
  return m ? m.index : -1;
}

/** Where a line's tails start, or the end of its text without trailing blanks: what a review rewrites. */
export function cardTailStart(line: string): number {
  const bare = withoutCr(line);
  const at = tailsIndex(bare);
  return (at < 0 ? bare : bare.slice(0, at)).trimEnd().length;
}

// The state of the tail with the latest due date (the first of equals).
function tailState(tails: string): CardState | undefined {
  let best: CardState | undefined;
  for (const m of tails.matchAll(ONE_TAIL)) {
    const due = fromCompactDate(m[1]!);
    if (!best || due > best.due) best = { due, interval: Number(m[2]), lapses: Number(m[3]) };
  }
  return best;
}

function splitTails(line: string): { body: string; state?: CardState } {
  const bare = withoutCr(line);
  const at = tailsIndex(bare);
  if (at < 0) return { body: bare };
  const state = tailState(bare.slice(at));
  return state ? { body: bare.slice(0, at), state } : { body: bare.slice(0, at) };
}

/** The text with that line's tails replaced by one tail of `state`. */
export function writeCardState(text: string, line: number, state: CardState): string {
  const lines = text.split("\n");
  const current = lines[line];
  if (current === undefined || line < 0) return text;
  const cr = current.endsWith("\r") ? "\r" : "";
  lines[line] = current.slice(0, cardTailStart(current)) + formatCardState(state) + cr;
  return lines.join("\n");
}

/** The text without any progress tails; line numbers do not move. */
export function stripCardStates(text: string): string {
  if (!text.includes(" // ")) return text;
  return text
    .split("\n")
    .map((line) => {
      const bare = withoutCr(line);
      const at = tailsIndex(bare);
      return at < 0 ? line : bare.slice(0, at) + line.slice(bare.length);
    })
    .join("\n");
}

function isLoneQuestionMark(line: string | undefined): boolean {
  return line !== undefined && line.trim() === "?";
}

// Blanks around the separator make no card: a card must ask and answer something.
function inlineCard(body: string): { question: string; answer: string } | null {
  const m = INLINE_CARD.exec(body);
  if (!m) return null;
  const question = m[1]!.trim();
  const answer = m[2]!.trim();
  return question && answer ? { question, answer } : null;
}

function startsCardLine(body: string): boolean {
  return inlineCard(body) !== null || GAP.test(body);
}

/** Every card of a deck's text, in text order. */
export function parseCards(text: string): Card[] {
  // Without their CRs, so that headings are seen and no card text keeps one; numbers do not move.
  const lines = text.split("\n").map(withoutCr);
  const cards: Card[] = [];
  let section = "";
  let fence: string | null = null;
  let boundary = true;
  for (let i = 0; i < lines.length;) {
    const line = lines[i]!;
    const fenceMark = FENCE.exec(line)?.[1];
    if (fence !== null) {
      if (fenceMark && fenceMark[0] === fence[0] && fenceMark.length >= fence.length) fence = null;
      boundary = true;
      i++;
      continue;
    }
    if (fenceMark) {
      fence = fenceMark;
      boundary = true;
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      section = heading[1]!.trim();
      boundary = true;
      i++;
      continue;
    }
    if (line.trim() === "") {
      boundary = true;
      i++;
      continue;
    }
    const { body, state } = splitTails(line);
    const withState = (card: Card): Card => (state ? { ...card, state } : card);
    const inline = inlineCard(body);
    if (inline) {
      cards.push(withState({ kind: "inline", line: i, end: i, ...inline, section }));
      boundary = true;
      i++;
      continue;
    }
    if (GAP.test(body)) {
      cards.push(
        withState({
          kind: "cloze",
          line: i,
          end: i,
          question: body.replace(GAPS, CLOZE_GAP).trim(),
          answer: body.replace(GAPS, "$1").trim(),
          section,
        }),
      );
      boundary = true;
      i++;
      continue;
    }
    if (!boundary) {
      i++;
      continue;
    }
    boundary = false;
    const block = scanBlockCard(lines, i);
    if (!block) {
      i++;
      continue;
    }
    const question = [body, ...lines.slice(i + 1, block.split)].join("\n").trim();
    const answer = lines
      .slice(block.split + 1, block.last + 1)
      .join("\n")
      .trim();
    cards.push(withState({ kind: "block", line: i, end: block.last, question, answer, section }));
    i = block.last + 1;
    boundary = true;
  }
  return cards;
}

// The lone "?" line and the last line of a block card starting at `start`, or null.
function scanBlockCard(lines: string[], start: number): { split: number; last: number } | null {
  let split = -1;
  let last = start;
  for (let k = start; k < lines.length; k++) {
    const line = lines[k]!;
    if (line.trim() === "" || FENCE.test(line) || HEADING.test(line)) break;
    if (k > start && startsCardLine(splitTails(line).body)) break;
    if (split >= 0 && k > split && isLoneQuestionMark(lines[k + 1])) break;
    if (split < 0 && isLoneQuestionMark(line)) split = k;
    last = k;
  }
  if (split <= start || split >= last) return null;
  return { split, last };
}

function addDays(day: Day, days: number): Day {
  const m = ISO_DAY.exec(day);
  if (!m) throw new Error(`not a calendar date: ${JSON.stringify(day)}`);
  // UTC arithmetic: no daylight-saving change can move a day.
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + days));
  const pad = (n: number, w: number) => String(n).padStart(w, "0");
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1, 2)}-${pad(d.getUTCDate(), 2)}`;
}

const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** The next state of a card after a review graded `grade` on `today`. */
export function review(state: CardState | undefined, grade: CardGrade, today: Day): CardState {
  const lapses = (state?.lapses ?? 0) + (grade === "forgot" ? 1 : 0);
  if (grade === "forgot") return { due: today, interval: 0, lapses };
  const p = state?.interval ?? 0;
  const ease = Math.max(1.3, 2.5 - 0.2 * lapses);
  const interval = p === 0 ? 1 : Math.max(p + 1, roundHalfUp(p * (grade === "hard" ? 1.2 : ease)));
  return { due: addDays(today, interval), interval, lapses };
}

/** True when the card was never reviewed or is due on or before `today`. */
export function isDue(card: Pick<Card, "state">, today: Day): boolean {
  return !card.state || card.state.due <= today;
}
