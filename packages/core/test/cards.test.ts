import { describe, expect, it } from "vitest";
import {
  CLOZE_GAP,
  cardTailStart,
  formatCardState,
  fromCompactDate,
  isDue,
  parseCards,
  review,
  stripCardStates,
  toCompactDate,
  writeCardState,
  type CardState,
} from "@mivo/core";

const pick = (text: string) =>
  parseCards(text).map(({ kind, line, end, question, answer }) => ({
    kind,
    line,
    end,
    question,
    answer,
  }));

describe("parseCards", () => {
  it.each([
    ["inline, split at the first separator", "a :: b :: c", [["inline", 0, 0, "a", "b :: c"]]],
    ["no spaces around the separator is no card", "std::vector and http://x", []],
    ["a line that begins with the separator", " :: a", []],
    ["a line ending in the separator", "q :: ", []],
    ["blanks as the answer", "q ::   ", []],
    ["blanks as the question", "   :: a", []],
    [
      "cloze with two gaps",
      "The {{sun}} is a {{star}}.",
      [["cloze", 0, 0, `The ${CLOZE_GAP} is a ${CLOZE_GAP}.`, "The sun is a star."]],
    ],
    ["block with two answer lines", "Q\n?\nA1\nA2", [["block", 0, 3, "Q", "A1\nA2"]]],
    [
      "a block answer ends at an inline card",
      "Q\n?\nA\nq :: a",
      [
        ["block", 0, 2, "Q", "A"],
        ["inline", 3, 3, "q", "a"],
      ],
    ],
    ["? opening a paragraph", "?\nQ\n?\nA", []],
    ["? closing a paragraph", "Q\n?", []],
    ["? last, then more of the paragraph cannot start a card", "x\n?\n\nQ\n?", []],
    [
      "cards one after another",
      "Q1\n?\nA1\nQ2\n?\nA2",
      [
        ["block", 0, 2, "Q1", "A1"],
        ["block", 3, 5, "Q2", "A2"],
      ],
    ],
    ["fenced cards are not cards", "```\nq :: a\n```\n~~~~\nx {{y}}\n~~~\nz\n~~~~", []],
    [
      "a shorter fence does not close",
      "````\n```\nq :: a\n````\nq :: a",
      [["inline", 4, 4, "q", "a"]],
    ],
  ])("%s", (_name, text, expected) => {
    expect(pick(text)).toEqual(
      expected.map(([kind, line, end, question, answer]) => ({
        kind,
        line,
        end,
        question,
        answer,
      })),
    );
  });

  it("gives each card the heading above it", () => {
    const cards = parseCards("a :: 1\n# Part one\nb :: 2\n## Two ##\nc :: 3");
    expect(cards.map((c) => c.section)).toEqual(["", "Part one", "Two ##"]);
  });

  it.each([
    ["a heading", "# Words\nq :: a // 260101 1 0\n"],
    ["a block of several lines", "Q1\nQ2\n?\nA1\nA2\n\nQ3\n?\nA3"],
    ["a fence", "```\nq :: a\n```\nx {{y}}"],
  ])("reads CR LF text as its LF twin: %s", (_name, text) => {
    expect(parseCards(text.replace(/\n/g, "\r\n"))).toEqual(parseCards(text));
  });

  it("reads the state of the tail with the latest due date", () => {
    const [card] = parseCards("q :: a // 260101 3 0 // 260105 4 1 // 260103 9 9");
    expect(card!.answer).toBe("a");
    expect(card!.state).toEqual({ due: "2026-01-05", interval: 4, lapses: 1 });
  });

  it.each(["q :: a // 26011 3 0", "q :: a // 2601x1 3 0", "q :: a //260101 3 0"])(
    "keeps a malformed tail as text: %s",
    (line) => {
      const [card] = parseCards(line);
      expect(card!.state).toBeUndefined();
      expect(card!.answer).toBe(line.slice("q :: ".length));
    },
  );
});

describe("progress tails", () => {
  const state: CardState = { due: "2026-09-20", interval: 4, lapses: 2 };

  it("formats and reads compact dates", () => {
    expect(formatCardState(state)).toBe(" // 260920 4 2");
    expect(toCompactDate("2026-09-20")).toBe("260920");
    expect(fromCompactDate("991231")).toBe("2099-12-31");
    expect(() => toCompactDate("2026-9-20")).toThrow(/2026-9-20/);
  });

  it("writes a review made on a clock set before 2000 as due at the first day a tail holds", () => {
    for (const today of ["1999-12-20", "1970-01-01"]) {
      const tail = formatCardState(review(undefined, "remembered", today));
      expect(tail).toBe(" // 000101 1 0");
      expect(parseCards(`q :: a${tail}`)[0]!.state!.due).toBe("2000-01-01");
    }
  });

  it("replaces every tail by one and trims the blanks before it", () => {
    expect(writeCardState("x\nq :: a   // 260101 1 0 // 260105 2 0\ny", 1, state)).toBe(
      "x\nq :: a // 260920 4 2\ny",
    );
    expect(writeCardState("q :: a\r\nb", 0, state)).toBe("q :: a // 260920 4 2\r\nb");
    expect(writeCardState("q :: a", 3, state)).toBe("q :: a");
  });

  it("finds the span a review rewrites", () => {
    expect(cardTailStart("q :: a  ")).toBe(6);
    expect(cardTailStart("q :: a  // 260101 1 0")).toBe(6);
  });

  it("strips tails without moving lines", () => {
    const text = "q :: a // 260101 1 0\n\n- [ ] t // 260101 1 0\r\nplain // comment";
    const stripped = stripCardStates(text);
    expect(stripped).toBe("q :: a\n\n- [ ] t\r\nplain // comment");
    expect(stripped.split("\n")).toHaveLength(text.split("\n").length);
  });
});

describe("review", () => {
  it("follows the schedule through a lapse", () => {
    const grades = [
      "remembered",
      "remembered",
      "remembered",
      "hard",
      "forgot",
      "remembered",
      "remembered",
    ] as const;
    let state: CardState | undefined;
    const seen: [number, number, string][] = [];
    for (const grade of grades) {
      state = review(state, grade, "2026-01-30");
      seen.push([state.interval, state.lapses, state.due]);
    }
    expect(seen).toEqual([
      [1, 0, "2026-01-31"],
      [3, 0, "2026-02-02"],
      [8, 0, "2026-02-07"],
      [10, 0, "2026-02-09"],
      [0, 1, "2026-01-30"],
      [1, 1, "2026-01-31"],
      [2, 1, "2026-02-01"],
    ]);
  });

  it("never lets the ease fall below 1.3", () => {
    expect(
      review({ due: "2026-01-01", interval: 10, lapses: 6 }, "remembered", "2026-01-01").interval,
    ).toBe(13);
    expect(
      review({ due: "2026-01-01", interval: 10, lapses: 40 }, "remembered", "2026-01-01").interval,
    ).toBe(13);
  });

  it("crosses month and year ends on calendar days", () => {
    expect(
      review({ due: "2024-02-01", interval: 20, lapses: 0 }, "remembered", "2024-02-20").due,
    ).toBe("2024-04-10");
    expect(review(undefined, "remembered", "2026-12-31").due).toBe("2027-01-01");
  });

  it("is due without a state, on the due day and after", () => {
    const due = (d: string) => ({ state: { due: d, interval: 1, lapses: 0 } });
    expect(isDue({}, "2026-01-01")).toBe(true);
    expect(isDue(due("2026-01-01"), "2026-01-01")).toBe(true);
    expect(isDue(due("2026-01-02"), "2026-01-01")).toBe(false);
  });
});
