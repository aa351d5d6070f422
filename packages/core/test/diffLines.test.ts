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

  it("gives exactly the full table walk's choice among equally long diffs", () => {
    // The walk over the whole table, as plain as it can be written.
    const reference = (past: string, current: string) => {
      const a = past.split("\n");
      const b = current.split("\n");
      const t = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
      for (let i = a.length - 1; i >= 0; i--)
        for (let j = b.length - 1; j >= 0; j--)
          t[i]![j] = a[i] === b[j] ? 1 + t[i + 1]![j + 1]! : Math.max(t[i + 1]![j]!, t[i]![j + 1]!);
      const out: string[] = [];
      let i = 0;
      let j = 0;
      while (i < a.length && j < b.length) {
        if (a[i] === b[j]) (out.push(` ${a[i++]}`), j++);
        else if (t[i + 1]![j]! >= t[i]![j + 1]!) out.push(`-${a[i++]}`);
        else out.push(`+${b[j++]}`);
      }
      while (i < a.length) out.push(`-${a[i++]}`);
      while (j < b.length) out.push(`+${b[j++]}`);
      return out;
    };
    let seed = 11;
    const rnd = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % 3;
    for (let round = 0; round < 200; round++) {
      const past = Array.from({ length: 1 + (round % 9) }, rnd).join("\n");
      const current = Array.from({ length: 1 + ((round * 7) % 11) }, rnd).join("\n");
      if (past !== current) expect(show(past, current)).toEqual(reference(past, current));
    }
  });

  // Inputs too large for the table: the result must still hold both texts, line for line.
  const holdsBoth = (past: string, current: string) => {
    const diff = diffLines(past, current);
    const side = (skip: string) =>
      diff
        .filter((d) => d.kind !== skip)
        .map((d) => d.text)
        .join("\n");
    expect(side("added")).toBe(past);
    expect(side("removed")).toBe(current);
    return diff;
  };
  const lines = (count: number, name: (i: number) => string) =>
    Array.from({ length: count }, (_, i) => name(i)).join("\n");

  it("a 20,000-line note changed at both ends becomes one changed block between equal lines", () => {
    const past = lines(20_000, (i) => `line ${i}`);
    const current = lines(20_000, (i) => (i === 0 || i === 19_999 ? `edited ${i}` : `line ${i}`));
    const diff = holdsBoth(past, current);
    expect(diff).toHaveLength(40_000);
    expect(diff.slice(0, 2).map((d) => d.kind)).toEqual(["removed", "removed"]);
  });

  it("a 20,000-line note with one changed line in the middle still gets an exact diff", () => {
    const past = lines(20_000, (i) => `line ${i}`);
    const current = lines(20_000, (i) => (i === 10_000 ? "new" : `line ${i}`));
    const diff = holdsBoth(past, current);
    expect(diff.filter((d) => d.kind !== "same")).toEqual([
      { kind: "removed", text: "line 10000" },
      { kind: "added", text: "new" },
    ]);
  });

  it("two unrelated 20,000-line texts complete", () => {
    holdsBoth(
      lines(20_000, (i) => `a${i}`),
      lines(20_000, (i) => `b${i}`),
    );
  });
});
