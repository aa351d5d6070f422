import { deleteLine, moveLineUp } from "@codemirror/commands";
import { markdown } from "@codemirror/lang-markdown";
import { ensureSyntaxTree, foldedRanges } from "@codemirror/language";
import { findNext, search, SearchQuery, setSearchQuery } from "@codemirror/search";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { MARKDOWN_DIALECT } from "@mivo/core";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { findNextMatch, matchCountText, seedFromSelection } from "../src/editor/findBar";
import {
  applicableFolds,
  foldsKey,
  headingFolding,
  headingSection,
  toggleHeadingFold,
} from "../src/editor/folds";
import { taskCheckboxExtensions } from "../src/editor/taskCheckboxes";
import { markdownState } from "./editor/markdownState";
import { marked } from "./editor/marked";

const NOTE = `# One
intro
## Two
text
### Three
deep
## Four
more
\`\`\`sh
# not a heading
\`\`\`
# Five
`;

function sectionText(state: EditorState, heading: string): string | null {
  const at = state.doc.toString().indexOf(heading);
  const section = headingSection(state, ensureSyntaxTree(state, state.doc.length, 5000)!, at);
  return section && state.sliceDoc(section.from, section.to);
}

describe("heading sections", () => {
  const state = markdownState(NOTE);
  it.each([
    ["# One", "\nintro\n## Two\ntext\n### Three\ndeep\n## Four\nmore\n```sh\n# not a heading\n```"],
    ["## Two", "\ntext\n### Three\ndeep"],
    ["### Three", "\ndeep"],
    ["## Four", "\nmore\n```sh\n# not a heading\n```"],
    ["# not a heading", null],
    ["# Five", null],
  ])("%j folds %j", (heading, expected) => {
    expect(sectionText(state, heading)).toBe(expected);
  });

  it("keeps only stored folds that still start a heading's section, cut to it", () => {
    const two = NOTE.indexOf("## Two") + "## Two".length;
    const code = NOTE.indexOf("# not a heading") + "# not a heading".length;
    expect(
      applicableFolds(state, [
        { from: two, to: NOTE.length },
        { from: two, to: NOTE.length + 1 },
        { from: two, to: two + 5 },
        // Ends inside a line: the text under it changed.
        { from: two, to: two + 3 },
        { from: two, to: NOTE.indexOf("\n## Four") - 2 },
        { from: code, to: code + 4 },
        { from: 3, to: 8 },
        { from: two, to: two },
      ]),
    ).toEqual([
      { from: two, to: NOTE.indexOf("\n## Four") },
      { from: two, to: two + 5 },
    ]);
  });
});

describe("remembered folds", () => {
  const views: EditorView[] = [];
  const open = (doc: string, id = "n1") => {
    const view = new EditorView({
      state: EditorState.create({
        doc,
        extensions: [markdown({ extensions: MARKDOWN_DIALECT }), headingFolding(id)],
      }),
      parent: document.body,
    });
    views.push(view);
    return view;
  };
  const folds = (view: EditorView) => {
    const out: [number, number][] = [];
    foldedRanges(view.state).between(0, view.state.doc.length, (a, b) => {
      out.push([a, b]);
    });
    return out;
  };

  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
  });
  afterEach(() => {
    for (const v of views.splice(0)) v.destroy();
    vi.useRealTimers();
  });

  it("stores folds 300 ms after a change and restores them on the next open", () => {
    const view = open(NOTE);
    expect(toggleHeadingFold(view, NOTE.indexOf("## Two"))).toBe(true);
    const from = NOTE.indexOf("## Two") + 6;
    const to = NOTE.indexOf("\n## Four");
    expect(folds(view)).toEqual([[from, to]]);
    vi.advanceTimersByTime(299);
    expect(localStorage.getItem(foldsKey("n1"))).toBeNull();
    vi.advanceTimersByTime(1);
    expect(JSON.parse(localStorage.getItem(foldsKey("n1"))!)).toEqual([{ from, to }]);

    const again = open(NOTE);
    expect(folds(again)).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(folds(again)).toEqual([[from, to]]);

    toggleHeadingFold(again, NOTE.indexOf("## Two"));
    vi.advanceTimersByTime(300);
    expect(localStorage.getItem(foldsKey("n1"))).toBeNull();
  });

  it("forgets folds that no longer fit a text changed elsewhere, and damaged values", () => {
    const from = NOTE.indexOf("## Two") + 6;
    localStorage.setItem(foldsKey("n1"), JSON.stringify([{ from, to: from + 10 }, { from: "x" }]));
    const view = open("changed " + NOTE);
    vi.advanceTimersByTime(0);
    expect(folds(view)).toEqual([]);
    localStorage.setItem(foldsKey("n2"), "{not json");
    const other = open(NOTE, "n2");
    vi.advanceTimersByTime(0);
    expect(folds(other)).toEqual([]);
  });

  // Typing above a widget moves it; redrawing every moved widget on every key made typing in a
  // long note slow. A kept element must still act where its line stands now.
  it("keeps chevrons and checkboxes while typing above them, acting where they stand now", () => {
    const doc = "intro\n# Head\nbody\n- [ ] task\n";
    const view = new EditorView({
      state: EditorState.create({
        doc,
        extensions: [
          markdown({ extensions: MARKDOWN_DIALECT }),
          headingFolding("n3"),
          taskCheckboxExtensions,
        ],
      }),
      parent: document.body,
    });
    views.push(view);
    const chevron = view.dom.querySelector<HTMLElement>(".cm-fold-chevron")!;
    const box = view.dom.querySelector<HTMLElement>(".cm-task-checkbox")!;
    view.dispatch({ changes: { from: 0, insert: "more " }, userEvent: "input.type" });
    expect(view.dom.querySelector(".cm-fold-chevron")).toBe(chevron);
    expect(view.dom.querySelector(".cm-task-checkbox")).toBe(box);
    box.click();
    expect(view.state.doc.toString()).toBe("more intro\n# Head\nbody\n- [x] task\n");
    chevron.click();
    const text = view.state.doc.toString();
    expect(folds(view)).toEqual([[text.indexOf("\nbody"), text.indexOf("task") + 4]]);
  });

  it("gives a chevron only to headings with a section", () => {
    const view = open(NOTE);
    const labels = [...view.dom.querySelectorAll(".cm-fold-chevron")].map(
      (b) => b.closest(".cm-line")?.textContent,
    );
    expect(labels).toEqual(["›# One", "›## Two", "›### Three", "›## Four"]);
  });
});

describe("folds after an edit", () => {
  const DOC = "Folds\n# A\nx1\nx2\n# B\ny1";
  const headEnd = DOC.indexOf("\nx1");
  const at = (text: string) => (view: EditorView) =>
    view.dispatch({ changes: { from: DOC.indexOf(text), to: DOC.indexOf(text) + text.length } });

  // Each edit, then what stays folded: [heading line, hidden text].
  it.each<[string, (view: EditorView) => unknown, [string, string][]]>([
    ["the heading line deleted", deleteLine, []],
    ["the heading moved up", moveLineUp, []],
    ["the heading mark removed", at("# "), []],
    [
      "a heading arriving inside the fold",
      (v) => v.dispatch({ changes: { from: DOC.indexOf("\nx2"), insert: "\n# C" } }),
      [],
    ],
    [
      "the heading's text edited",
      (v) => v.dispatch({ changes: { from: headEnd, insert: "!" } }),
      [["# A!", "\nx1\nx2"]],
    ],
    [
      "a level added",
      (v) => v.dispatch({ changes: { from: 6, insert: "#" } }),
      [["## A", "\nx1\nx2"]],
    ],
    ["the next heading made plain", at("# B"), [["# A", "\nx1\nx2"]]],
  ])("%s", async (_name, edit, expected) => {
    const view = new EditorView({
      state: EditorState.create({
        doc: DOC,
        selection: { anchor: headEnd },
        extensions: [markdown({ extensions: MARKDOWN_DIALECT }), headingFolding("n4")],
      }),
      parent: document.body,
    });
    try {
      expect(toggleHeadingFold(view, DOC.indexOf("# A"))).toBe(true);
      edit(view);
      // The check runs right after the edit's update.
      await new Promise<void>((resolve) => queueMicrotask(resolve));
      const left: [string, string][] = [];
      foldedRanges(view.state).between(0, view.state.doc.length, (from, to) => {
        left.push([view.state.doc.lineAt(from).text, view.state.sliceDoc(from, to)]);
      });
      expect(left).toEqual(expected);
    } finally {
      view.destroy();
    }
  });
});

describe("find bar count", () => {
  const count = (
    text: string,
    search: string,
    opts: Partial<ConstructorParameters<typeof SearchQuery>[0]> = {},
  ) => matchCountText(marked(text), new SearchQuery({ search, ...opts })).text;

  it("caps the count at 1,000 with the cursor at the start", () => {
    expect(count("‸word " + "word ".repeat(2499), "word")).toBe("1/1000+");
  });

  it.each([
    ["a a «a» a", "a", {}, "3/4"],
    ["‸abc", "x", {}, "Nothing found"],
    ["‸abc", "(", { regexp: true }, ""],
    ["‸abc", "", {}, ""],
    ["‸Abc abc", "abc", { caseSensitive: true }, "1/1"],
    ["‸cat concat", "cat", { wholeWord: true }, "1/1"],
    ["‸a\nb", "a\\nb", {}, "1/1"],
  ])("%j / %j", (text, search, opts, expected) => {
    expect(count(text, search, opts)).toBe(expected);
  });

  // A plain query is matched on folded text of its own, not by the stock cursor: both must agree
  // on what matches, where the count stands and where "next" goes, from every place in the text.
  it.each<[string, string, Partial<ConstructorParameters<typeof SearchQuery>[0]>]>([
    ["aaaa aa", "aa", {}],
    ["Жук жук ЖУК жуки", "жук", {}],
    ["Abc abc ABC", "abc", { caseSensitive: true }],
    ["İstanbul istanbul İ i", "i", {}],
    // A capital sigma ending a word folds to "σ" on its own, to "ς" within the whole text.
    ["ΟΔΟΣ οδος ΟΔΟΣ. ΣΑΣ", "οδοσ", {}],
    ["ΟΔΟΣ οδος ΟΔΟΣ. ΣΑΣ", "ς", {}],
    ["ΟΔΟΣ οδος ΟΔΟΣ. ΣΑΣ", "σ", {}],
    ["ΟΔΟΣ οδος ΟΔΟΣ. ΣΑΣ", "ΟΔΟΣ", {}],
    ["a\nb a\nb ab", "a\\nb", {}],
    ["x\\y x\\ny", "x\\\\y", {}],
    ["a\\nb a\nb", "a\\nb", { literal: true }],
    ["one match only", "match", {}],
    ["none here", "zz", {}],
  ])("%j / %j counts and moves as the stock search does", (text, query, opts) => {
    const q = new SearchQuery({ search: query, ...opts });
    const stockCount = (state: EditorState) => {
      let count = 0;
      let current = 0;
      const cursor = q.getCursor(state);
      for (let next = cursor.next(); !next.done; next = cursor.next()) {
        count++;
        if (next.value.from <= state.selection.main.from) current = count;
      }
      return count === 0 ? "Nothing found" : `${Math.max(1, current)}/${count}`;
    };
    const view = (at: number) =>
      new EditorView({
        state: EditorState.create({
          doc: text,
          selection: { anchor: at },
          extensions: [search()],
        }),
      });
    for (let at = 0; at <= text.length; at++) {
      const ours = view(at);
      const stock = view(at);
      ours.dispatch({ effects: setSearchQuery.of(q) });
      stock.dispatch({ effects: setSearchQuery.of(q) });
      expect(matchCountText(ours.state, q).text).toBe(stockCount(ours.state));
      // Twice: from a cursor, then from the match it selected.
      for (let i = 0; i < 2; i++) {
        expect(findNextMatch(ours)).toBe(findNext(stock));
        expect(ours.state.selection.main).toEqual(stock.state.selection.main);
      }
      ours.destroy();
      stock.destroy();
    }
  });

  it("seeds the search from a short selection, line feeds escaped", () => {
    expect(seedFromSelection(marked("«a\nb»"))).toBe("a\\nb");
    expect(seedFromSelection(marked("«" + "x".repeat(101) + "»"))).toBeNull();
    expect(seedFromSelection(marked("‸x"))).toBeNull();
  });
});
