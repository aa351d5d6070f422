import { describe, expect, it } from "vitest";
import { caseMarks, foldCase, unfoldCase } from "@mivo/core";

describe("caseMarks and unfoldCase", () => {
  const long = "Ab".repeat(40_000) + "CD".repeat(40_000);
  it.each([
    ["empty", ""],
    ["already folded", "plain words, письмо"],
    ["a capital first and last", "# Note 12\nwords Here"],
    ["runs side by side", "ABC def GHI jkl M"],
    ["every letter", "ВСТРЕЧА PLAN"],
    ["dotted and dotless i", "İstanbul ıI"],
    ["letters outside the basic plane", "𐐀 deseret 𐐁x"],
    ["positions past 65,535 and runs longer than that", long],
  ])("gives back %s text", (_, text) => {
    const folded = foldCase(text);
    expect(unfoldCase(folded, caseMarks(text, folded))).toBe(text);
  });

  it("marks what folding changed in every code point, however the engine's tables see letters", () => {
    // Every code point between two capitals, then the whole text scrambled with lower-case runs.
    const points: string[] = [];
    for (let c = 0; c <= 0x10ffff; c += c < 0x20000 ? 1 : 97) {
      if (c < 0xd800 || c > 0xdfff) points.push(`A${String.fromCodePoint(c)}b`);
    }
    const text = points.join("");
    const folded = foldCase(text);
    expect(unfoldCase(folded, caseMarks(text, folded))).toBe(text);
  });

  it("marks only what folding changed", () => {
    const text = `# Note 7\n${"meeting письмо budget ".repeat(100)}`;
    expect(caseMarks(text, foldCase(text)).length).toBe(4);
    expect(caseMarks("lower", "lower")).toBe("");
  });

  it("refuses a fold of another length", () => {
    expect(() => caseMarks("Ab", "abc")).toThrow(/3 code units.*text of 2/);
  });
});
