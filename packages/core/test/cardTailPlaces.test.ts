import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace, cardTailStart, parseCards, replaceSharedTextRange, reviewCard } from "../src";
import { deckSpace, seeded } from "./fixtures";

const PEER = "peer";

interface Device {
  ws: Workspace;
  /** Every update this device made, its mends included, in order. */
  made: Uint8Array[];
  /** The text as an editor open on it shows it: each change applied as the text tells it. */
  shown: () => string;
}

/** Follows a text's changes as the note editor's binding does, from the changes alone. */
function follow(text: Y.Text): () => string {
  let shown = text.toString();
  text.observe((event) => {
    let at = 0;
    let next = "";
    for (const d of event.delta) {
      if (d.insert != null) next += d.insert as string;
      else if (d.delete != null) at += d.delete;
      else {
        next += shown.slice(at, at + d.retain!);
        at += d.retain!;
      }
    }
    shown = next + shown.slice(at);
  });
  return () => shown;
}

/** Two devices holding one deck note, as the server hands it to each, with the given client ids. */
function pair(body: string, editorId: number, reviewerId: number) {
  const first = new Workspace("s");
  const id = first.createNote({ tags: ["cards"], body }).id;
  const second = new Workspace("s");
  Y.applyUpdate(second.doc, Y.encodeStateAsUpdate(first.doc), PEER);
  Y.applyUpdate(second.noteBody(id), Y.encodeStateAsUpdate(first.noteBody(id)), PEER);
  const device = (ws: Workspace, clientId: number): Device => {
    const made: Uint8Array[] = [];
    ws.noteBody(id).clientID = clientId;
    ws.noteBody(id).on("update", (update: Uint8Array, origin: unknown) => {
      if (origin !== PEER) made.push(update);
    });
    return { ws, made, shown: follow(ws.noteText(id)) };
  };
  return { editor: device(first, editorId), reviewer: device(second, reviewerId), id };
}

function missing(from: Workspace, to: Workspace, id: string): Uint8Array {
  return Y.encodeStateAsUpdate(from.noteBody(id), Y.encodeStateVector(to.noteBody(id)));
}

/**
 * How the devices hear each other: all the other lacks in one go, one after the other; the
 * same, both in the same moment, so that both mend the same merge before hearing of the other's
 * mend; the same and no more, so that each must mend the merge alone; or update by update as the
 * server relays them, the editor's keystrokes one at a time and all the reviewer made (its mends
 * too) after each.
 */
const DELIVERIES = ["one after the other", "at once", "once", "update by update"] as const;
type Delivery = (typeof DELIVERIES)[number];

/** Hands each device what the other made until nothing moves; the texts they end with. */
function converge(editor: Device, reviewer: Device, id: string, delivery: Delivery): string[] {
  const [x, y] = [editor.ws, reviewer.ws];
  if (delivery === "at once" || delivery === "once") {
    const toY = missing(x, y, id);
    const toX = missing(y, x, id);
    Y.applyUpdate(y.noteBody(id), toY, PEER);
    Y.applyUpdate(x.noteBody(id), toX, PEER);
  }
  if (delivery === "update by update") {
    let fromX = 0;
    let fromY = 0;
    while (fromX < editor.made.length || fromY < reviewer.made.length) {
      if (fromX < editor.made.length) Y.applyUpdate(y.noteBody(id), editor.made[fromX++]!, PEER);
      while (fromY < reviewer.made.length) {
        Y.applyUpdate(x.noteBody(id), reviewer.made[fromY++]!, PEER);
      }
    }
  }
  for (let round = 0; round < (delivery === "once" ? 0 : 4); round++) {
    Y.applyUpdate(y.noteBody(id), missing(x, y, id), PEER);
    Y.applyUpdate(x.noteBody(id), missing(y, x, id), PEER);
  }
  const texts = [x, y].map((ws) => ws.noteText(id).toString());
  expect([editor.shown(), reviewer.shown()]).toEqual(texts);
  return texts;
}

/** An edit as the note editor makes it on the body's text `text`, which read `body`. */
type Edit = (text: Y.Text, body: string) => void;
// Keystrokes after `after`: each one its own transaction, as typed.
const typeAfter =
  (after: string, keys: string): Edit =>
  (text, body) => {
    let at = body.indexOf(after) + after.length;
    for (const key of keys) text.insert(at++, key);
  };
const backspaceAndType =
  (after: string, keys: string): Edit =>
  (text, body) => {
    let at = body.indexOf(after) + after.length - 1;
    text.delete(at, 1);
    for (const key of keys) text.insert(at++, key);
  };
// Edits one after another, each on the text as the ones before left it.
const steps =
  (...edits: Edit[]): Edit =>
  (text) => {
    for (const edit of edits) edit(text, text.toString());
  };
// A selection typed over.
const typeOver =
  (old: string, insert: string): Edit =>
  (text, body) =>
    text.doc!.transact(() => replaceSharedTextRange(text, body.indexOf(old), old, insert));

const NEW = "a :: one\nb :: two\nc :: three";
const REVIEWED = "a :: one\nb :: two // 260301 1 0\nc :: three";
// A card whose line ends in a blank, as typing on after a word leaves it.
const BLANK = "a :: one\nb :: two \nc :: three";
// What the reviewer writes on 2026-03-10: a first review, and one after an interval of 1.
const FIRST = " // 260311 1 0";
const NEXT = " // 260313 3 0";

describe("a card edited on one device while another reviews it", () => {
  const cases: [name: string, body: string, edit: Edit, expected: string][] = [
    [
      "first review, a word typed on at the line's end",
      NEW,
      typeAfter("b :: two", " more"),
      `a :: one\nb :: two more${FIRST}\nc :: three`,
    ],
    [
      "first review, a card typed on a new line after it",
      NEW,
      typeAfter("b :: two", "\nd :: 4"),
      `a :: one\nb :: two${FIRST}\nd :: 4\nc :: three`,
    ],
    [
      "first review, a word and a new card typed on",
      NEW,
      typeAfter("b :: two", " 2\nd :: 4"),
      `a :: one\nb :: two 2${FIRST}\nd :: 4\nc :: three`,
    ],
    [
      "first review, the last character typed over",
      NEW,
      backspaceAndType("b :: two", "O!"),
      `a :: one\nb :: twO!${FIRST}\nc :: three`,
    ],
    [
      "first review, digits typed on",
      "b :: 19\nc :: 3",
      typeAfter("b :: 19", "84"),
      `b :: 1984${FIRST}\nc :: 3`,
    ],
    [
      "first review, on the text's last line",
      "a :: one\nb :: two",
      typeAfter("b :: two", " more"),
      `a :: one\nb :: two more${FIRST}`,
    ],
    [
      "first review, CR LF lines",
      "a :: 1\r\nb :: two\r\nc :: 3",
      typeAfter("b :: two", " more"),
      `a :: 1\r\nb :: two more${FIRST}\r\nc :: 3`,
    ],
    [
      "first review, CR LF lines, a word typed after the line's last blank",
      "a :: 1\r\nb :: two \r\nc :: 3",
      typeAfter("b :: two ", "more"),
      `a :: 1\r\nb :: two more${FIRST}\r\nc :: 3`,
    ],
    [
      "first review, the answer typed over",
      NEW,
      typeOver("two", "deux"),
      `a :: one\nb :: deux${FIRST}\nc :: three`,
    ],
    [
      "first review, inside the answer",
      NEW,
      typeAfter("b :: t", "X"),
      `a :: one\nb :: tXwo${FIRST}\nc :: three`,
    ],
    [
      "first review, in the question",
      NEW,
      typeAfter("b", "ee"),
      `a :: one\nbee :: two${FIRST}\nc :: three`,
    ],
    [
      "first review, on another line",
      NEW,
      typeAfter("c :: three", " more"),
      `a :: one\nb :: two${FIRST}\nc :: three more`,
    ],
    [
      "first review, a word typed after the line's last blank",
      BLANK,
      typeAfter("b :: two ", "more"),
      `a :: one\nb :: two more${FIRST}\nc :: three`,
    ],
    [
      "first review, a word typed after the line's last of three blanks",
      "a :: one\nb :: two   \nc :: three",
      typeAfter("b :: two   ", "more"),
      `a :: one\nb :: two more${FIRST}\nc :: three`,
    ],
    [
      "first review, the line's last blank deleted",
      BLANK,
      backspaceAndType("b :: two ", ""),
      `a :: one\nb :: two${FIRST}\nc :: three`,
    ],
    [
      "first review, the line's last blank typed over",
      BLANK,
      backspaceAndType("b :: two ", "!"),
      `a :: one\nb :: two!${FIRST}\nc :: three`,
    ],
    [
      "first review, a card typed on a new line after the line's last blank",
      BLANK,
      typeAfter("b :: two ", "\nd :: 4"),
      `a :: one\nb :: two${FIRST}\nd :: 4\nc :: three`,
    ],
    [
      "first review, a card typed after the line's last blank, then a letter before it",
      BLANK,
      steps(typeAfter("b :: two ", "\nd :: 4"), typeAfter("b :: two ", "Z")),
      `a :: one\nb :: two Z${FIRST}\nd :: 4\nc :: three`,
    ],
    [
      "first review, a word after the line's last blank, a card after the word, a word before it",
      BLANK,
      steps(
        typeAfter("b :: two ", " w4"),
        typeAfter("b :: two  w4", "\nd :: 4"),
        typeAfter("b :: two ", " w1"),
      ),
      `a :: one\nb :: two  w1 w4${FIRST}\nd :: 4\nc :: three`,
    ],
    [
      "first review, the line's last blank deleted and a letter typed in its place",
      BLANK,
      steps(backspaceAndType("b :: two ", ""), typeAfter("b :: two", "Z")),
      `a :: one\nb :: twoZ${FIRST}\nc :: three`,
    ],
    [
      "first review, the next line joined to it",
      NEW,
      backspaceAndType("b :: two\n", ""),
      `a :: one\nb :: twoc :: three${FIRST}`,
    ],
    [
      "first review, the next line joined to it with a blank",
      NEW,
      backspaceAndType("b :: two\n", " "),
      `a :: one\nb :: two c :: three${FIRST}`,
    ],
    [
      "first review, the next line joined to its last blank",
      BLANK,
      backspaceAndType("b :: two \n", ""),
      `a :: one\nb :: two c :: three${FIRST}`,
    ],
    [
      "later review, a word typed on before the tail",
      REVIEWED,
      typeAfter("b :: two", " more"),
      `a :: one\nb :: two more${NEXT}\nc :: three`,
    ],
    [
      "later review, a word typed on after the tail",
      REVIEWED,
      typeAfter("1 0", " more"),
      `a :: one\nb :: two more${NEXT}\nc :: three`,
    ],
    [
      "later review, a card typed on a new line after it",
      REVIEWED,
      typeAfter("1 0", "\nd :: 4"),
      `a :: one\nb :: two${NEXT}\nd :: 4\nc :: three`,
    ],
    [
      "later review, the next line joined to it",
      REVIEWED,
      backspaceAndType("1 0\n", ""),
      `a :: one\nb :: twoc :: three${NEXT}`,
    ],
    [
      "later review, inside the answer",
      REVIEWED,
      typeAfter("b :: t", "X"),
      `a :: one\nb :: tXwo${NEXT}\nc :: three`,
    ],
  ];
  // Inserts at one place are ordered by the devices' client ids: both orders are tried.
  const runs = DELIVERIES.flatMap((delivery) => [
    [1, 2, delivery] as const,
    [2, 1, delivery] as const,
  ]);
  it.each(cases.flatMap(([name, ...rest]) => runs.map((run) => [name, ...run, ...rest] as const)))(
    "%s (ids %i, %i, %s): the edit kept, one tail on the card's line",
    async (_name, editorId, reviewerId, delivery, body, edit, expected) => {
      const { editor, reviewer, id } = pair(body, editorId, reviewerId);
      edit(editor.ws.noteText(id), body);
      const card = parseCards(body).find((c) => c.question === "b")!;
      expect(await reviewCard(deckSpace(reviewer.ws, "2026-03-10"), id, card, "remembered")).toBe(
        true,
      );
      expect(converge(editor, reviewer, id, delivery)).toEqual([expected, expected]);
    },
  );
});

describe("two devices reviewing a card whose line ends in a blank", () => {
  const reviews: [name: string, day: string, tails: string[]][] = [
    ["the same review", "2026-03-10", [FIRST]],
    ["reviews on two days", "2026-03-12", [FIRST, " // 260313 1 0"]],
  ];
  const runs = DELIVERIES.flatMap((delivery) =>
    reviews.flatMap(([name, day, tails]) => [
      [name, 1, 2, delivery, day, tails] as const,
      [name, 2, 1, delivery, day, tails] as const,
    ]),
  );
  it.each(runs)(
    "%s (ids %i, %i, %s): one tail for each review, each with its blank",
    async (_name, firstId, secondId, delivery, day, tails) => {
      const { editor, reviewer, id } = pair(BLANK, firstId, secondId);
      const card = parseCards(BLANK).find((c) => c.question === "b")!;
      expect(await reviewCard(deckSpace(editor.ws, "2026-03-10"), id, card, "remembered")).toBe(
        true,
      );
      expect(await reviewCard(deckSpace(reviewer.ws, day), id, card, "remembered")).toBe(true);
      const [text, other] = converge(editor, reviewer, id, delivery);
      expect(other).toBe(text);
      // Inserts at one place are ordered by the devices' client ids.
      const orders = [tails, [...tails].reverse()].map(
        (order) => `a :: one\nb :: two${order.join("")}\nc :: three`,
      );
      expect(orders).toContain(text);
    },
  );
});

describe("random edits while a card is reviewed", () => {
  const typing = ["word", "card", "letter", "backspace"] as const;
  it.each([
    ["new and reviewed cards", [NEW, REVIEWED], typing],
    ["a new card whose line ends in a blank", [BLANK], typing],
    // A reviewed card's old tail would be typed into once joined to the text after it.
    ["new cards, lines joined", [NEW, BLANK], [...typing, "join"]],
  ] as const)(
    "keep every edit and give the card one tail on its line, %s, in 300 seeded runs",
    async (_name, bodies, kinds) => {
      const wrong: string[] = [];
      for (let run = 1; run <= 300; run++) {
        const random = seeded(run);
        const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)]!;
        const body = pick(bodies);
        const [editorId, reviewerId] = pick([
          [1, 2],
          [2, 1],
        ]);
        const { editor, reviewer, id } = pair(body, editorId!, reviewerId!);
        const text = editor.ws.noteText(id);
        // This line break is never deleted, so the card's line is the one after it.
        const aboveCard = Y.createRelativePositionFromTypeIndex(text, body.indexOf("\n"));
        for (let edits = 1 + Math.floor(random() * 5); edits > 0; edits--) {
          const source = text.toString();
          const inText: number[] = [];
          const ends: number[] = [];
          let start = 0;
          for (const line of source.split("\n")) {
            // Within the text and after any of its trailing blanks, short of a tail.
            const blanks = /^(?:[ \t](?! ?\/\/))*/.exec(line.slice(cardTailStart(line)))![0].length;
            for (let k = 0; k <= cardTailStart(line) + blanks; k++) inText.push(start + k);
            ends.push(start + line.length);
            start += line.length + 1;
          }
          const kind = pick(kinds);
          let at = kind === "card" || kind === "join" ? pick(ends) : pick(inText);
          if (kind === "backspace") {
            if (at > 0 && source[at - 1] !== "\n") text.delete(at - 1, 1);
            continue;
          }
          if (kind === "join") {
            const above = Y.createAbsolutePositionFromRelativePosition(aboveCard, text.doc!);
            if (at < source.length && at !== above!.index) text.delete(at, 1);
            continue;
          }
          const keys = { word: ` w${edits}`, card: `\nn${edits} :: x`, letter: "Z" }[kind];
          for (const key of keys) text.insert(at++, key);
        }
        const edited = text.toString();
        const card = parseCards(body).find((c) => c.question === "b")!;
        await reviewCard(deckSpace(reviewer.ws, "2026-03-10"), id, card, "remembered");
        const texts = converge(editor, reviewer, id, pick(DELIVERIES));
        const lines = edited.split("\n");
        const above = Y.createAbsolutePositionFromRelativePosition(
          aboveCard,
          editor.ws.noteBody(id),
        );
        const line = edited.slice(0, above!.index).split("\n").length;
        lines[line] =
          lines[line]!.slice(0, cardTailStart(lines[line]!)) + (body === REVIEWED ? NEXT : FIRST);
        const expected = lines.join("\n");
        if (texts.some((t) => t !== expected)) wrong.push(`${run}: ${JSON.stringify(texts)}`);
      }
      expect(wrong).toEqual([]);
    },
  );
});

describe("a tail where a person put it", () => {
  it.each([
    ["text typed after a tail", REVIEWED, typeAfter("1 0", " more")],
    ["a line broken before a tail", REVIEWED, typeAfter("b :: two", "\nd :: 4")],
    ["a tail typed in a line's middle", NEW, typeAfter("a :: one", " // 260101 1 0 x")],
    ["a pasted line with a tail inside", NEW, typeOver("c :: three", "c :: 3 // 260101 1 0 x")],
    ["a repeated tail typed", NEW, typeAfter("b :: two", `${FIRST}${FIRST}`)],
  ] satisfies [string, string, Edit][])("%s stays on every device", (_name, body, edit) => {
    const { editor, reviewer, id } = pair(body, 1, 2);
    edit(editor.ws.noteText(id), body);
    const made = editor.ws.noteText(id).toString();
    expect(converge(editor, reviewer, id, "update by update")).toEqual([made, made]);
  });
});

describe("a merge stored before it was watched", () => {
  it.each([
    ["a few pieces", 0],
    ["more pieces than are looked at apart", 100],
  ])("is put right when loaded, in %s", async (_name, pieces) => {
    const body = "a :: one\nb :: two";
    const { editor, reviewer, id } = pair(body, 2, 1);
    const text = editor.ws.noteText(id);
    for (let i = 0; i < pieces; i++) text.insert(0, i % 2 ? "\n" : "w");
    typeAfter("b :: two", " more")(text, text.toString());
    const card = parseCards(body).find((c) => c.question === "b")!;
    expect(await reviewCard(deckSpace(reviewer.ws, "2026-03-10"), id, card, "remembered")).toBe(
      true,
    );
    // What a store of both devices' updates holds, with nothing watching it.
    const stored = new Y.Doc({ gc: false });
    Y.applyUpdate(stored, Y.encodeStateAsUpdate(editor.ws.noteBody(id)));
    Y.applyUpdate(stored, Y.encodeStateAsUpdate(reviewer.ws.noteBody(id)));
    expect(stored.getText("md").toString()).toMatch(/b :: two \/\/ 260311 1 0 more$/);

    const loaded = new Workspace("s");
    Y.applyUpdate(loaded.doc, Y.encodeStateAsUpdate(editor.ws.doc), PEER);
    Y.applyUpdate(loaded.noteBody(id), Y.encodeStateAsUpdate(stored), PEER);
    expect(loaded.noteText(id).toString()).toMatch(/\nb :: two more \/\/ 260311 1 0$/);
  });
});
