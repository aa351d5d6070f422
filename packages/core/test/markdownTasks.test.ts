import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import {
  fillPlaceholders,
  parseMarkdownTasks,
  removeMarkdownTaskLines,
  removeSharedTextLines,
  replaceSharedText,
  replaceSharedTextByLines,
  selectMarkdownTasks,
} from "@mivo/core";

const SOURCE = [
  "# Steps", //           0
  "- [ ] one", //         1
  " - [x] one.a", //      2
  "\t- [X] one.b", //     3
  "plain line", //        4
  "    * [ ] one.b.i", // 5
  "```", //               6
  "- [ ] in code", //     7
  "~~~", //               8
  "- [ ] still code", //  9
  "```", //               10
  "+ [ ] two  \r", //     11
  "- [] not a box", //    12
  "- [ ]", //             13
].join("\n");

describe("parseMarkdownTasks", () => {
  it("reads boxes outside fences with indents and parents", () => {
    expect(parseMarkdownTasks(SOURCE)).toEqual([
      { line: 1, indent: 0, title: "one", done: false },
      { line: 2, indent: 1, title: "one.a", done: true, parentIndex: 0 },
      { line: 3, indent: 2, title: "one.b", done: true, parentIndex: 1 },
      { line: 5, indent: 4, title: "one.b.i", done: false, parentIndex: 2 },
      { line: 11, indent: 0, title: "two", done: false },
    ]);
  });

  it("removes exactly the chosen lines", () => {
    const items = parseMarkdownTasks(SOURCE);
    const out = removeMarkdownTaskLines(SOURCE, [items[1]!, items[4]!]);
    expect(out.split("\n")).toEqual(SOURCE.split("\n").filter((_l, i) => i !== 2 && i !== 11));
  });

  it("re-parents a selected child to its nearest selected ancestor", () => {
    const items = parseMarkdownTasks(SOURCE);
    expect(selectMarkdownTasks(items, [1, 3, 5]).map((i) => [i.title, i.parentIndex])).toEqual([
      ["one", undefined],
      ["one.b", 0],
      ["one.b.i", 1],
    ]);
    expect(selectMarkdownTasks(items, [5]).map((i) => [i.title, i.parentIndex])).toEqual([
      ["one.b.i", undefined],
    ]);
  });
});

describe("fences inside fenced blocks", () => {
  it.each([
    ["a shorter run", ["````", "```", "- [ ] shown", "```", "````", "- [ ] real"]],
    ["a run with an info string", ["```", "```js", "- [ ] shown", "```", "- [ ] real"]],
    ["tildes", ["~~~~", "~~~", "- [ ] shown", "~~~~ \r", "- [ ] real"]],
  ])("%s does not close the block", (_case, lines) => {
    const items = parseMarkdownTasks(lines.join("\n"));
    expect(items.map((i) => [i.line, i.title])).toEqual([[lines.length - 1, "real"]]);
  });
});

describe("a box without a title", () => {
  it.each([["- [ ]   "], ["- [x] \t "], ["  * [ ] \r"]])(
    "%j is no item, so that no nameless task is made",
    (line) => {
      const source = `one\n${line}\n- [ ] two`;
      expect(parseMarkdownTasks(source).map((i) => [i.line, i.title])).toEqual([[2, "two"]]);
    },
  );
});

describe("replaceSharedText", () => {
  it.each([
    ["abc", "abXc", 0, "X"],
    ["abc", "ac", 1, ""],
    ["aaa", "aaaa", 0, "a"],
    ["hello", "help!", 2, "p!"],
    ["same", "same", 0, ""],
    // Two characters that share their second UTF-16 unit.
    ["a\u{1F600}b", "a\u{10600}b", 2, "\u{10600}"],
    ["a😀b", "a😁b", 2, "😁"],
    ["😀", "😀😀", 0, "😀"],
    ["x\r\ny", "x\ny", 1, ""],
  ])("%j → %j deletes %d and inserts %j", (from, to, deleted, inserted) => {
    const doc = new Y.Doc();
    const text = doc.getText("md");
    text.insert(0, from);
    const deltas: { insert?: unknown; delete?: number }[] = [];
    const origins: unknown[] = [];
    text.observe((e) => {
      deltas.push(...(e.delta as { insert?: unknown; delete?: number }[]));
      origins.push(e.transaction.origin);
    });
    replaceSharedText(text, to);
    expect(text.toString()).toBe(to);
    expect(deltas.reduce((n, d) => n + (d.delete ?? 0), 0)).toBe(deleted);
    expect(deltas.map((d) => d.insert ?? "").join("")).toBe(inserted);
    expect(origins.every((o) => o === "local")).toBe(true);
    const copy = new Y.Doc();
    Y.applyUpdate(copy, Y.encodeStateAsUpdate(doc));
    expect(copy.getText("md").toString()).toBe(to);
  });
});

describe("replaceSharedText between replicas", () => {
  // Pieces that share code units at their edges: pairs with the same high half, CRLF and LF.
  const PIECES = ["a", "b", "\r\n", "\n", "\r", "😀", "😁", "🙂", "é", " "];

  function seeded(seed: number) {
    let state = seed >>> 0;
    return (n: number) => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state % n;
    };
  }

  function randomText(rand: (n: number) => number, pieces: number): string[] {
    return Array.from({ length: pieces }, () => PIECES[rand(PIECES.length)]!);
  }

  /** A random edit of whole pieces: replace a run with a few new ones. */
  function edited(rand: (n: number) => number, text: string[]): string[] {
    const at = rand(text.length + 1);
    const removed = rand(Math.min(3, text.length - at) + 1);
    return [...text.slice(0, at), ...randomText(rand, rand(3)), ...text.slice(at + removed)];
  }

  it.each([
    ["replaceSharedText", replaceSharedText],
    ["replaceSharedTextByLines", replaceSharedTextByLines],
  ])(
    "%s gives both replicas exactly the new text, with no replacement characters",
    (_name, replace) => {
      const rand = seeded(20261214);
      for (let round = 0; round < 300; round++) {
        const a = new Y.Doc();
        const b = new Y.Doc();
        a.on("update", (update: Uint8Array) => Y.applyUpdate(b, update));
        const pieces = randomText(rand, rand(12));
        a.getText("md").insert(0, pieces.join(""));
        let current = pieces;
        for (let step = 0; step < 4; step++) {
          current = edited(rand, current);
          const next = current.join("");
          replace(a.getText("md"), next);
          expect([a.getText("md").toString(), b.getText("md").toString()]).toEqual([next, next]);
        }
      }
    },
    30_000,
  );
});

describe("replaceSharedTextByLines", () => {
  it.each([
    ["a\nb\nc", "a\nB\nc"],
    ["x", "x\ny"],
    ["x\ny", "y"],
    ["", "a\n\nb"],
    ["a\n\nb\n", ""],
    ["one\ntwo\nthree", "zero\none\nthree\nfour"],
    ["😀\n😁x\n🙂", "😀\n😁y\n🙂\n"],
    ["a\r\nb\r\nc", "a\nb\r\nc\r\n"],
    ["same", "same"],
  ])("%j becomes %j, on this replica and another", (from, to) => {
    const doc = new Y.Doc();
    const text = doc.getText("md");
    text.insert(0, from);
    const copy = new Y.Doc();
    Y.applyUpdate(copy, Y.encodeStateAsUpdate(doc));
    const origins: unknown[] = [];
    text.observe((e) => origins.push(e.transaction.origin));
    replaceSharedTextByLines(text, to);
    expect(text.toString()).toBe(to);
    expect(origins.every((o) => o === "local")).toBe(true);
    Y.applyUpdate(copy, Y.encodeStateAsUpdate(doc));
    expect(copy.getText("md").toString()).toBe(to);
  });
});

describe("removeSharedTextLines", () => {
  it.each([
    ["a\nb\nc", [1]],
    ["a\nb\nc", [0]],
    ["a\nb\nc", [2]],
    ["a\nb\nc", [1, 2]],
    ["a\nb\nc\n", [2, 3]],
    ["a\nb\nc", [0, 1, 2]],
    ["a\r\nb\r\nc\r\nd", [0, 2]],
    ["x\n\ny\n", [3, 1, 1, 7, -1]],
    ["", [0]],
  ])("%j without lines %j reads as the kept lines joined", (source, lines) => {
    const doc = new Y.Doc();
    const text = doc.getText("md");
    text.insert(0, source);
    const origins: unknown[] = [];
    text.observe((e) => origins.push(e.transaction.origin));
    removeSharedTextLines(text, lines);
    expect(text.toString()).toBe(
      removeMarkdownTaskLines(
        source,
        lines.map((line) => ({ line })),
      ),
    );
    expect(origins.every((o) => o === "local")).toBe(true);
  });
});

describe("fillPlaceholders", () => {
  it("fills every date and time", () => {
    const at = new Date(2026, 0, 5, 9, 7);
    const out = fillPlaceholders("{{date}} / {{date}} at {{time}} {{other}}", at, "ru-RU");
    const date = new Intl.DateTimeFormat("ru-RU", {
      day: "numeric",
      month: "short",
      year: "numeric",
    }).format(at);
    expect(out).toBe(`${date} / ${date} at 09:07 {{other}}`);
  });
});
