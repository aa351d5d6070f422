import { describe, expect, it } from "vitest";
import { drawnRows, keyIndex, rowAt, rowOffsets, windowRange } from "../src/ui/rowWindow";

describe("a windowed list's arithmetic", () => {
  // Rows a, b, c, d: b measured at 100, the others estimated at 50.
  const offsets = rowOffsets(["a", "b", "c", "d"], new Map([["b", 100]]), 50);

  it("places rows by measured heights and the estimate", () => {
    expect([...offsets]).toEqual([0, 50, 150, 200, 250]);
  });

  it.each<[string, [string, number][], number[]]>([
    [
      "every measured row as estimated",
      [
        ["a", 50.5],
        ["c", 50.5],
      ],
      [0, 50.5, 101, 151.5],
    ],
    [
      "one row of another height",
      [
        ["a", 50.5],
        ["b", 20],
      ],
      [0, 50.5, 70.5, 121],
    ],
    ["a row of another height no longer listed", [["gone", 20]], [0, 50.5, 101, 151.5]],
  ])("places rows alike with %s", (_, sizes, expected) => {
    expect([...rowOffsets(["a", "b", "c"], new Map(sizes), 50.5)]).toEqual(expected);
  });

  it.each([
    [0, 0],
    [49.9, 0],
    [50, 1],
    [149, 1],
    [249, 3],
    [1000, 3],
  ])("the row under y = %d is %d", (y, row) => {
    expect(rowAt(offsets, y)).toBe(row);
  });

  it.each([
    // top, height, overscan → first, last
    [0, 60, 0, 0, 1],
    [0, 50, 0, 0, 0],
    [60, 100, 0, 1, 2],
    [60, 100, 1, 0, 3],
    [240, 500, 2, 1, 3],
  ])(
    "a viewport at %d, %d px tall, %d rows over: rows %d to %d",
    (top, height, over, first, last) => {
      expect(windowRange(offsets, top, height, over)).toEqual({ first, last });
    },
  );

  it("an empty list draws nothing", () => {
    expect(windowRange(rowOffsets([], new Map(), 50), 0, 500, 3)).toEqual({ first: 0, last: -1 });
  });

  it("draws kept rows outside the window in order, once, and never past the ends", () => {
    expect(drawnRows({ first: 10, last: 12 }, [40, 2, 11, 2, -1, 99], 50)).toEqual([
      2, 10, 11, 12, 40,
    ]);
  });
});

describe("a key's place in a list", () => {
  const keys = ["a", "b", "c", "b", "d"];
  it("answers as a scan does, before and after it maps the list", () => {
    const indexOf = keyIndex(keys);
    const asked = [..."abcdxabcdxabcdx"];
    expect(asked.map(indexOf)).toEqual(
      asked.map((key) => (keys.indexOf(key) < 0 ? undefined : keys.indexOf(key))),
    );
  });
});
