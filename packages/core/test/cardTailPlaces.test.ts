import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace, parseCards, replaceSharedTextRange, reviewCard, type DeckSpace } from "../src";

const PEER = "peer";

function deckSpace(workspace: Workspace, today: string): DeckSpace {
  return {
    workspace,
    today: () => today,
    withNoteBody: async (id, reader) => reader(workspace.noteText(id)),
    syncNoteMeta: () => {},
  };
}

/** Two devices holding one deck note, as the server hands it to each, with the given client ids. */
function pair(body: string, editorId: number, reviewerId: number) {
  const editor = new Workspace("s");
  const id = editor.createNote({ tags: ["cards"], body }).id;
  const reviewer = new Workspace("s");
  Y.applyUpdate(reviewer.doc, Y.encodeStateAsUpdate(editor.doc), PEER);
  Y.applyUpdate(reviewer.noteBody(id), Y.encodeStateAsUpdate(editor.noteBody(id)), PEER);
  editor.noteBody(id).clientID = editorId;
  reviewer.noteBody(id).clientID = reviewerId;
  return { editor, reviewer, id };
}

function missing(from: Workspace, to: Workspace, id: string): Uint8Array {
  return Y.encodeStateAsUpdate(from.noteBody(id), Y.encodeStateVector(to.noteBody(id)));
}

/**
 * Hands each device what the other lacks until nothing moves. At once: both get the other's
 * first edits in the same moment, so both mend the same merge before hearing of the other's mend.
 */
function converge(all: [Workspace, Workspace], id: string, atOnce: boolean): string[] {
  const [x, y] = all;
  if (atOnce) {
    const toY = missing(x, y, id);
    const toX = missing(y, x, id);
    Y.applyUpdate(y.noteBody(id), toY, PEER);
    Y.applyUpdate(x.noteBody(id), toX, PEER);
  }
  for (let round = 0; round < 4; round++) {
    Y.applyUpdate(y.noteBody(id), missing(x, y, id), PEER);
    Y.applyUpdate(x.noteBody(id), missing(y, x, id), PEER);
  }
  return all.map((ws) => ws.noteText(id).toString());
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
// A selection typed over.
const typeOver =
  (old: string, insert: string): Edit =>
  (text, body) =>
    text.doc!.transact(() => replaceSharedTextRange(text, body.indexOf(old), old, insert));

const NEW = "a :: one\nb :: two\nc :: three";
const REVIEWED = "a :: one\nb :: two // 260301 1 0\nc :: three";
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
      "later review, inside the answer",
      REVIEWED,
      typeAfter("b :: t", "X"),
      `a :: one\nb :: tXwo${NEXT}\nc :: three`,
    ],
  ];
  // Inserts at one place are ordered by the devices' client ids: both orders are tried, and both
  // ways of hearing the other device.
  const runs = [
    [1, 2, false],
    [2, 1, false],
    [1, 2, true],
    [2, 1, true],
  ] as const;
  it.each(cases.flatMap(([name, ...rest]) => runs.map((run) => [name, ...run, ...rest] as const)))(
    "%s (ids %i, %i, at once %s): the edit kept, one tail on the card's line",
    async (_name, editorId, reviewerId, atOnce, body, edit, expected) => {
      const { editor, reviewer, id } = pair(body, editorId, reviewerId);
      edit(editor.noteText(id), body);
      const card = parseCards(body).find((c) => c.question === "b")!;
      expect(await reviewCard(deckSpace(reviewer, "2026-03-10"), id, card, "remembered")).toBe(
        true,
      );
      expect(converge([editor, reviewer], id, atOnce)).toEqual([expected, expected]);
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
    edit(editor.noteText(id), body);
    const made = editor.noteText(id).toString();
    expect(converge([editor, reviewer], id, false)).toEqual([made, made]);
  });
});

describe("a merge stored before it was watched", () => {
  it.each([
    ["a few pieces", 0],
    ["more pieces than are looked at apart", 100],
  ])("is put right when loaded, in %s", async (_name, pieces) => {
    const body = "a :: one\nb :: two";
    const { editor, reviewer, id } = pair(body, 2, 1);
    for (let i = 0; i < pieces; i++) editor.noteText(id).insert(0, i % 2 ? "\n" : "w");
    typeAfter("b :: two", " more")(editor.noteText(id), editor.noteText(id).toString());
    const card = parseCards(body).find((c) => c.question === "b")!;
    expect(await reviewCard(deckSpace(reviewer, "2026-03-10"), id, card, "remembered")).toBe(true);
    // What a store of both devices' updates holds, with nothing watching it.
    const stored = new Y.Doc({ gc: false });
    Y.applyUpdate(stored, Y.encodeStateAsUpdate(editor.noteBody(id)));
    Y.applyUpdate(stored, Y.encodeStateAsUpdate(reviewer.noteBody(id)));
    expect(stored.getText("md").toString()).toMatch(/b :: two \/\/ 260311 1 0 more$/);

    const loaded = new Workspace("s");
    Y.applyUpdate(loaded.doc, Y.encodeStateAsUpdate(editor.doc), PEER);
    Y.applyUpdate(loaded.noteBody(id), Y.encodeStateAsUpdate(stored), PEER);
    expect(loaded.noteText(id).toString()).toMatch(/\nb :: two more \/\/ 260311 1 0$/);
  });
});
