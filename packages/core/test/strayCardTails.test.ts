import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace, parseCards, reviewCard } from "../src";
import { deckSpace } from "./fixtures";

const PEER = "peer";

/** Devices holding one deck note, as the server hands it to each. */
function devices(count: number, body: string) {
  const first = new Workspace("s");
  const id = first.createNote({ tags: ["cards"], body }).id;
  const all = [first];
  for (let i = 1; i < count; i++) {
    const ws = new Workspace("s");
    Y.applyUpdate(ws.doc, Y.encodeStateAsUpdate(first.doc), PEER);
    Y.applyUpdate(ws.noteBody(id), Y.encodeStateAsUpdate(first.noteBody(id)), PEER);
    all.push(ws);
  }
  return { all, id };
}

/** Sends each device what the others lack until nothing moves, as a server would. */
function converge(all: Workspace[], id: string): string[] {
  for (let round = 0; round < 3; round++) {
    for (const from of all) {
      for (const to of all) {
        if (from === to) continue;
        const missing = Y.encodeStateAsUpdate(
          from.noteBody(id),
          Y.encodeStateVector(to.noteBody(id)),
        );
        Y.applyUpdate(to.noteBody(id), missing, PEER);
      }
    }
  }
  return all.map((ws) => ws.noteText(id).toString());
}

const lineOf = (body: string, question: string) => {
  const at = body.indexOf(`${question} ::`);
  return { at, end: body.indexOf("\n", at) < 0 ? body.length : body.indexOf("\n", at) };
};
// How a person removes a line: with the line break after it, or (the last line, a backspace
// from the line above) with the one before it.
type Cut = (body: string, question: string) => [from: number, length: number];
const withBreakAfter: Cut = (body, q) => {
  const { at, end } = lineOf(body, q);
  return [at, end + 1 - at];
};
const withBreakBefore: Cut = (body, q) => {
  const { at, end } = lineOf(body, q);
  return [at - 1, end - at + 1];
};
const textOnly: Cut = (body, q) => {
  const { at, end } = lineOf(body, q);
  return [at, end - at];
};

const REVIEWED = "a :: 1 // 260301 1 0\nb :: 2 // 260301 1 0\nc :: 3 // 260305 2 0";
const NEW = "a :: 1\nb :: 2\nc :: 3";
const BLANK = "a :: 1\nb :: 2 \nc :: 3";

describe("a card deleted on one device while others review it", () => {
  it.each([
    [
      "reviewed, break after",
      REVIEWED,
      withBreakAfter,
      1,
      "a :: 1 // 260301 1 0\nc :: 3 // 260305 2 0",
    ],
    [
      "reviewed, break before",
      REVIEWED,
      withBreakBefore,
      1,
      "a :: 1 // 260301 1 0\nc :: 3 // 260305 2 0",
    ],
    ["reviewed, text only", REVIEWED, textOnly, 1, "a :: 1 // 260301 1 0\n\nc :: 3 // 260305 2 0"],
    ["new, break after", NEW, withBreakAfter, 1, "a :: 1\nc :: 3"],
    ["new, break before", NEW, withBreakBefore, 1, "a :: 1\nc :: 3"],
    ["new, its line ending in a blank, break after", BLANK, withBreakAfter, 1, "a :: 1\nc :: 3"],
    ["new, its line ending in a blank, break before", BLANK, withBreakBefore, 1, "a :: 1\nc :: 3"],
    ["new, its line ending in a blank, text only", BLANK, textOnly, 1, "a :: 1\n\nc :: 3"],
    ["new, its line ending in a blank, two reviewers", BLANK, withBreakAfter, 2, "a :: 1\nc :: 3"],
    ["last line", "a :: 1 // 260301 1 0\nb :: 2", withBreakBefore, 1, "a :: 1 // 260301 1 0"],
    ["two reviewers", REVIEWED, withBreakBefore, 2, "a :: 1 // 260301 1 0\nc :: 3 // 260305 2 0"],
    [
      "CR LF lines",
      "a :: 1\r\nb :: 2 // 260301 1 0\r\nc :: 3",
      withBreakAfter,
      1,
      "a :: 1\r\nc :: 3",
    ],
  ])(
    "%s: stays deleted and no other card changes",
    async (_name, body, cut, reviewers, expected) => {
      const { all, id } = devices(1 + reviewers, body);
      const [deleter, ...reviewing] = all;
      deleter!.noteText(id).delete(...cut(body, "b"));
      const card = parseCards(body).find((c) => c.question === "b")!;
      for (const [i, ws] of reviewing.entries()) {
        expect(await reviewCard(deckSpace(ws, `2026-03-1${i}`), id, card, "remembered")).toBe(true);
      }
      const texts = converge(all, id);
      expect(texts).toEqual(all.map(() => expected));
    },
  );

  // Concurrent inserts at one place are ordered by the devices' client ids: both orders are tried.
  it.each([
    [1, 2],
    [2, 1],
  ])(
    "keeps the tail of a card whose answer was rewritten meanwhile (ids %i, %i)",
    async (editorId, reviewerId) => {
      const body = "b :: 2 // 260301 1 0\nc :: 3";
      const { all, id } = devices(3, body);
      const [, editor, reviewer] = all;
      editor!.noteBody(id).clientID = editorId;
      reviewer!.noteBody(id).clientID = reviewerId;
      editor!.noteText(id).delete(body.indexOf("2"), 1);
      editor!.noteText(id).insert(body.indexOf("2"), "two");
      const card = parseCards(body)[0]!;
      expect(await reviewCard(deckSpace(reviewer!, "2026-03-10"), id, card, "remembered")).toBe(
        true,
      );
      expect(converge(all, id)).toEqual(all.map(() => "b :: two // 260313 3 0\nc :: 3"));
    },
  );
});
