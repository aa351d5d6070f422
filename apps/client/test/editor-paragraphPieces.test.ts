import { describe, expect, it } from "vitest";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdownState } from "./editor/markdownState";

// The top-level blocks of the editor's tree, by name, with the first word of each.
function blocks(text: string): string[] {
  const state = markdownState(text);
  const out: string[] = [];
  const top = ensureSyntaxTree(state, state.doc.length, 5000)!.topNode;
  for (let node = top.firstChild; node; node = node.nextSibling) {
    out.push(`${node.name}:${state.sliceDoc(node.from, node.to).split(/\s/)[0]}`);
  }
  return out;
}

const lines = (n: number, line: (i: number) => string) =>
  Array.from({ length: n }, (_, i) => line(i)).join("\n");

describe("the editor's tree of a long paragraph", () => {
  it("ends it in pieces, each at a line that starts with a letter", () => {
    const text = lines(400, (i) => `${i % 7 ? "Line" : "7"} ${i} of a log with [[Note ${i}]] and *some* words`);
    const found = blocks(text);
    expect(found.length).toBeGreaterThan(5);
    expect(found.every((b) => b === "Paragraph:Line" || b === "Paragraph:7")).toBe(true);
    expect(found[0]).toBe("Paragraph:7");
    expect(found.slice(1).every((b) => b === "Paragraph:Line")).toBe(true);
  });

  it.each([
    ["lines starting with digits", lines(400, (i) => `${i} apples, ${"words ".repeat(8)}`)],
    ["a table", `| a | b |\n|---|---|\n${lines(400, (i) => `Row ${i} | cell ${i}`)}`],
    ["a quote", lines(400, (i) => `> Quoted line ${i} ${"words ".repeat(8)}`)],
    ["a list item's paragraph", `- First\n${lines(400, (i) => `  Continued ${i} ${"words ".repeat(8)}`)}`],
    ["a lazy quote", `> Quoted\n${lines(400, (i) => `Lazy ${i} ${"words ".repeat(8)}`)}`],
  ])("keeps %s whole", (_, text) => {
    expect(blocks(text)).toHaveLength(1);
  });

  it("keeps a short paragraph and its setext heading whole", () => {
    expect(blocks("Title line\nsecond line\n===\n\nBody")).toEqual(["SetextHeading1:Title", "Paragraph:Body"]);
  });
});
