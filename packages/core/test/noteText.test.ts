import { describe, expect, it } from "vitest";
import {
  buildOutline,
  buildTagTree,
  canMoveTag,
  extractTitle,
  movedTagPath,
  parseHeadings,
  parseNote,
  renameTagInList,
  serializeFrontmatter,
  splitFrontmatter,
  tagMatches,
  titleText,
  type TagNode,
} from "@mivo/core";

describe("extractTitle", () => {
  it.each([
    ["\n\n  ## Plan #\nrest", "Plan #"],
    ["1) [x] Buy milk", "Buy milk"],
    ["- [ ] call", "call"],
    ["[[Alpha|see Alpha]] notes", "Alpha notes"],
    ["# [[A]] and [[B|b]]", "A and B"],
    ["#tag not heading", "#tag not heading"],
    ["   \n\t\n", ""],
    ["", ""],
  ])("%j → %j", (body, title) => {
    expect(extractTitle(body)).toBe(title);
  });

  it("cuts at 120 code units", () => {
    expect(extractTitle("x".repeat(200))).toHaveLength(120);
  });

  it.each([
    ["a long run of openers", "[[".repeat(200_000) + "x", "[".repeat(120)],
    ["the run closed at its end", "[[".repeat(200_000) + "x]]", "[".repeat(120)],
    ["the run closed once", "[[".repeat(200_000) + "]x", "[".repeat(120)],
    ["the run with a label", "[[".repeat(200_000) + "|y]]", "[".repeat(120)],
    ["a run of links", "[[a]]".repeat(200_000), "a".repeat(120)],
  ])("reads %s in one pass", (_, line, title) => {
    expect(extractTitle(line)).toBe(title);
  });

  it("reads wiki links in a title as the link pattern always did", () => {
    const pattern = /\[\[([^\]|]*)(?:\|[^\]]*)?\]\]/g;
    // A fixed walk through short lines of brackets, pipes and letters.
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    for (let i = 0; i < 5000; i++) {
      let line = "";
      for (let n = next() % 24; n > 0; n--) line += "[[]]|ab "[next() % 8];
      expect(titleText(line), line).toBe(line.replace(pattern, "$1").trim());
    }
  });

  it("never splits a surrogate pair at the cut", () => {
    const title = extractTitle("x".repeat(119) + "😀tail");
    expect(title).toBe("x".repeat(119));
    expect(extractTitle("x".repeat(118) + "😀tail")).toBe("x".repeat(118) + "😀");
  });
});

describe("frontmatter", () => {
  it("reads lists, strings and quotes, keeping one leading break of the body", () => {
    const parsed = parseNote("---\ntags: [a, 'b']\ntitle: x\n---\n\nBody");
    expect(parsed.tags).toEqual(["a", "b"]);
    expect(parsed.frontmatter).toEqual({ tags: ["a", "b"], title: "x" });
    expect(parsed.body).toBe("\nBody");
    expect(parsed.title).toBe("Body");
  });

  it.each([
    ['---\ntags:\n  - a\n  - "b"\n---\n', ["a", "b"]],
    ["---\ntags: a, b c\n---\n", ["a", "b", "c"]],
    ["---\ntags: [a, , b]\n---\n", ["a", "b"]],
    ["---\ntags: 5\ntags: [z]\n---\n", ["z"]],
    ["---\r\ntags: [a]\r\ntitle: t\r\n---\r\nBody", ["a"]],
  ])("tags of %j", (source, tags) => {
    expect(parseNote(source).tags).toEqual(tags);
  });

  it("reads CRLF heads without carriage returns in values", () => {
    const { frontmatter, body } = splitFrontmatter("---\r\ntitle: t\r\n---\r\nBody");
    expect(frontmatter).toEqual({ title: "t" });
    expect(body).toBe("Body");
  });

  it.each([
    ["no closing line", "---\ntags: [a]\nBody"],
    ["thematic breaks around an intro", "---\nIntro\n---\nText"],
    ["not at the start", "x\n---\ntags: [a]\n---\n"],
  ])("%s: no frontmatter, the whole source is the body", (_name, source) => {
    expect(splitFrontmatter(source)).toEqual({ frontmatter: {}, body: source });
  });

  it("keeps a key that shadows an Object.prototype name as its own", () => {
    const { frontmatter } = splitFrontmatter("---\n__proto__: [x]\nconstructor: y\n---\n");
    expect(Object.getPrototypeOf(frontmatter)).toBe(Object.prototype);
    expect(Object.keys(frontmatter)).toEqual(["__proto__", "constructor"]);
  });

  it.each([
    [{}, ""],
    [{ tags: [], pinned: undefined, x: null }, ""],
    [
      { title: "T", tags: ["a", "b/c"], done: true, n: 3 },
      "---\ntitle: T\ntags: [a, b/c]\ndone: true\nn: 3\n---\n\n",
    ],
  ])("serializeFrontmatter(%j)", (record, text) => {
    expect(serializeFrontmatter(record)).toBe(text);
  });

  it("round-trips what it writes", () => {
    const record = { title: "Plan", tags: ["a", "b/c"] };
    const parsed = parseNote(serializeFrontmatter(record) + "# Body");
    expect(parsed.frontmatter).toEqual(record);
    expect(parsed.body).toBe("\n# Body");
  });

  it("round-trips tags with commas, brackets, quotes and backslashes, quoting only those", () => {
    const tags = ["rock, roll", "'90s", '"q"', "a]b", "[x", 'say"hi', "back\\slash", "plain/x"];
    const head = serializeFrontmatter({ tags });
    expect(head).toBe(
      '---\ntags: ["rock, roll", "\'90s", "\\"q\\"", "a]b", "[x", say"hi, back\\slash, plain/x]\n---\n\n',
    );
    expect(parseNote(head + "Body").tags).toEqual(tags);
  });

  it.each([
    ["---\ntags: ['it''s', \"a, b\", c]\n---\n", ["it's", "a, b", "c"]],
    ['---\ntags:\n  - "x, \\"y\\""\n---\n', ['x, "y"']],
  ])("reads quoted list items written elsewhere: %j", (source, tags) => {
    expect(parseNote(source).tags).toEqual(tags);
  });
});

describe("tags", () => {
  it.each([
    ["work", "work", true],
    ["work/a", "work", true],
    ["workshop", "work", false],
    ["a", "a/", false],
  ])("tagMatches(%j, %j) = %s", (tag, filter, want) => {
    expect(tagMatches(tag, filter)).toBe(want);
  });

  it("renames a branch, merges duplicates and leaves look-alikes", () => {
    expect(renameTagInList(["work/projects", "workshop", "work"], "work", "deeds")).toEqual([
      "deeds/projects",
      "workshop",
      "deeds",
    ]);
    expect(renameTagInList(["work/a", "job/a"], "work", "job")).toEqual(["job/a"]);
  });

  const shape = (nodes: TagNode[]): unknown =>
    nodes.map((n) => [n.path, n.count, ...(n.children.length ? [shape(n.children)] : [])]);

  it("builds the tree with per-prefix counts and reserved tags last", () => {
    const tree = buildTagTree([["b"], ["a/x"], ["a/x/y", "a/z"]], ["cards", "templates"]);
    expect(shape(tree)).toEqual([
      [
        "a",
        2,
        [
          ["a/x", 2, [["a/x/y", 1]]],
          ["a/z", 1],
        ],
      ],
      ["b", 1],
      ["cards", 0],
      ["templates", 0],
    ]);
  });

  it("keeps the reserved tags last even when notes carry them", () => {
    const tree = buildTagTree([["cards/x"], ["zeta"]], ["cards", "templates"]);
    expect(tree.map((n) => [n.path, n.count])).toEqual([
      ["zeta", 1],
      ["cards", 1],
      ["templates", 0],
    ]);
  });

  it.each([
    ["a/b", null, "a/b", true],
    ["a", null, "a", false],
    ["a", "c", "a/b", false],
    ["a/b", "a", "a/b", false],
    ["a", "a/b", "a", false],
    ["a", "a", "a", false],
    ["a/b", "c", "a/b", true],
  ])("canMoveTag(%j, %j, deepest %j) = %s", (from, parent, deepest, want) => {
    expect(canMoveTag(from, parent, deepest)).toBe(want);
  });

  it("movedTagPath", () => {
    expect(movedTagPath("a/b", "c")).toBe("c/b");
    expect(movedTagPath("a/b", null)).toBe("b");
  });
});

describe("headings and outline", () => {
  it("skips fences, keeps numbering and offsets, drops closing hashes", () => {
    const body = "# One ##\n```\n# not\n```\n## Two\n#tag\n   # indented\n### F# and C#";
    expect(parseHeadings(body)).toEqual([
      { level: 1, text: "One", line: 0, from: 0, index: 0 },
      { level: 2, text: "Two", line: 4, from: 23, index: 1 },
      { level: 3, text: "F# and C#", line: 7, from: 49, index: 2 },
    ]);
  });

  it.each([
    ["a tilde fence holding a backtick line", "~~~\n```\n# code\n```\n~~~\n# Real", ["Real"]],
    ["a backtick line inside tildes", "~~~\n```js\n~~~\n# Real", ["Real"]],
    ["tildes inside backticks", "```\n~~~\n# code\n```\n# Real", ["Real"]],
    ["a shorter closing run", "````\n```\n# code\n````\n# Real", ["Real"]],
    ["a longer closing run", "```\n# code\n`````\n# Real", ["Real"]],
    ["text after a closing run", "```\n``` no\n# code\n```  \n# Real", ["Real"]],
    ["backticks in the info text", "```a`b\n# Real", ["Real"]],
    ["an unclosed fence", "# Top\n~~~\n# code", ["Top"]],
  ])("fences close by the same mark: %s", (_name, body, want) => {
    expect(parseHeadings(body).map((h) => h.text)).toEqual(want);
  });

  it("nests a skipped level under the nearest shallower heading", () => {
    const outline = buildOutline(parseHeadings("# A\n### B\n## C\n# D"));
    expect(outline.map((n) => [n.text, n.children.map((c) => c.text)])).toEqual([
      ["A", ["B", "C"]],
      ["D", []],
    ]);
  });
});
