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

  it("a 20,000-line note changed at both ends gets an exact diff", () => {
    const past = lines(20_000, (i) => `line ${i}`);
    const current = lines(20_000, (i) => (i === 0 || i === 19_999 ? `edited ${i}` : `line ${i}`));
    const diff = holdsBoth(past, current);
    expect(diff.filter((d) => d.kind !== "same")).toEqual([
      { kind: "removed", text: "line 0" },
      { kind: "added", text: "edited 0" },
      { kind: "removed", text: "line 19999" },
      { kind: "added", text: "edited 19999" },
    ]);
  });

  // Past the table, as many lines stay as the longest common subsequence holds.
  it("keeps a longest common subsequence of texts too large for the table", () => {
    const lcs = (a: string[], b: string[]) => {
      let below = new Int32Array(b.length + 1);
      for (let i = a.length - 1; i >= 0; i--) {
        const row = new Int32Array(b.length + 1);
        for (let j = b.length - 1; j >= 0; j--)
          row[j] = a[i] === b[j] ? 1 + below[j + 1]! : Math.max(below[j]!, row[j + 1]!);
        below = row;
      }
      return below[0]!;
    };
    let seed = 5;
    const rnd = (n: number) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % n;
    // A shared text edited apart: lines dropped, replaced and put in on both sides.
    const edited = (base: string[], edits: number) => {
      const out = [...base];
      for (let e = 0; e < edits; e++) {
        const at = rnd(out.length);
        const what = rnd(3);
        if (what === 0) out.splice(at, 1);
        else if (what === 1) out[at] = `r${rnd(40)}`;
        else out.splice(at, 0, `i${rnd(40)}`);
      }
      return out;
    };
    for (const edits of [3, 60, 400]) {
      const base = Array.from({ length: 2_400 }, (_, i) => (i % 7 === 0 ? "" : `line ${i % 300}`));
      const a = edited(base, edits);
      const b = edited(base, edits);
      const diff = holdsBoth(a.join("\n"), b.join("\n"));
      expect(diff.filter((d) => d.kind === "same")).toHaveLength(lcs(a, b));
      // Within a block, removed lines come first.
      for (let k = 1; k < diff.length; k++) {
        if (diff[k]!.kind === "removed") expect(diff[k - 1]!.kind).not.toBe("added");
      }
    }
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
