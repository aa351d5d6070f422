import { describe, expect, it } from "vitest";
import { diffLines } from "@mivo/core";

const show = (past: string, current: string) =>
  diffLines(past, current).map(
    (d) => `${{ same: " ", removed: "-", added: "+" }[d.kind]}${d.text}`,
  );

describe("diffLines", () => {
  it.each([
    ["a\nb\nc", "a\nx\nc", [" a", "-b", "+x", " c"]],
    ["", "x", ["-", "+x"]],
    ["same\ntext", "same\ntext", []],
    ["a\nb", "a\nb\nc", [" a", " b", "+c"]],
    ["x\na", "a\na", ["-x", " a", "+a"]],
    ["1\n2\n3\n4", "1\n5\n6\n4", [" 1", "-2", "-3", "+5", "+6", " 4"]],
  ])("%j → %j", (past, current, want) => {
    expect(show(past, current)).toEqual(want);
  });

  it("keeps every line of both texts in order", () => {
    let seed = 7;
    const rnd = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % 4;
    for (let round = 0; round < 50; round++) {
      const past = Array.from({ length: 12 }, rnd).join("\n");
      const current = Array.from({ length: 9 }, rnd).join("\n");
      const diff = diffLines(past, current);
      if (past === current) continue;
      expect(
        diff
          .filter((d) => d.kind !== "added")
          .map((d) => d.text)
          .join("\n"),
      ).toBe(past);
      expect(
        diff
          .filter((d) => d.kind !== "removed")
          .map((d) => d.text)
          .join("\n"),
      ).toBe(current);
    }
  });
});
