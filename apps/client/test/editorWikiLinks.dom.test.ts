import {
  closeCompletion,
  CompletionContext,
  currentCompletions,
  startCompletion,
} from "@codemirror/autocomplete";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  insertWikiLinkInView,
  labelRanks,
  wikiLinkCompletions,
  wikiLinkExtensions,
} from "../src/editor/wikiLinks";
import { marked, show } from "./editor/marked";

const views: EditorView[] = [];
const viewOf = (state: EditorState) => {
  const view = new EditorView({ state });
  views.push(view);
  return view;
};

afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

describe("dropping a note as a link", () => {
  it.each([
    ["one‸two", "one [[Plan]] ‸two"],
    ["one ‸two", "one [[Plan]] ‸two"],
    ["one‸ two", "one [[Plan]]‸ two"],
    ["‸", "[[Plan]]‸"],
    ["line\n‸", "line\n[[Plan]]‸"],
  ])("%j → %j", (before, expected) => {
    const state = marked(before);
    const view = viewOf(state);
    expect(insertWikiLinkInView(view, "Plan", state.selection.main.head)).toBe(true);
    expect(show(view.state)).toBe(expected);
  });

  it("drops at the end without a point, and refuses a blank title", () => {
    const view = viewOf(marked("‸text"));
    expect(insertWikiLinkInView(view, " [[ ]] ", null)).toBe(false);
    expect(insertWikiLinkInView(view, "A|B", null)).toBe(true);
    expect(view.state.doc.toString()).toBe("text [[A B]]");
  });
});

describe("[[ completion", () => {
  const completionTitles = (leaveOut?: string) =>
    [
      { id: "n1", title: "Plan" },
      { id: "n2", title: "Plants" },
      { id: "n3", title: "Odd ]] title" },
    ].filter((t) => t.id !== leaveOut);

  function complete(text: string, pick: string) {
    const state = marked(text);
    const result = wikiLinkCompletions(
      "n1",
      completionTitles,
    )(new CompletionContext(state, state.selection.main.head, false));
    if (!result) return null;
    const option = result.options.find((o) => o.label === pick);
    const view = viewOf(state);
    const to = state.selection.main.head;
    if (option && typeof option.apply === "function") option.apply(view, option, result.from, to);
    return { labels: result.options.map((o) => o.label), text: show(view.state) };
  }

  it("offers every other note's title after [[ and closes the link", () => {
    expect(complete("see [[pl‸", "Plants")).toEqual({
      labels: ["Plants", "Odd ]] title"],
      text: "see [[Plants]]‸",
    });
  });

  it.each([
    ["[[pl‸]] after", "[[Plants]]‸ after"],
    ["[[pl‸|the plan]] after", "[[Plants|the plan]]‸ after"],
    ["[[pl‸an]] after", "[[Plants]]‸ after"],
    ["[[pl‸an|the plan]] and [[Odd]]", "[[Plants|the plan]]‸ and [[Odd]]"],
    ["[[pl‸ and [[Odd]]", "[[Plants]]‸ and [[Odd]]"],
    ["[[pl‸]", "[[Plants]]‸]"],
    ["[[pl‸\nan]]", "[[Plants]]‸\nan]]"],
  ])("chosen in %j keeps the rest of the link: %j", (before, expected) => {
    expect(complete(before, "Plants")?.text).toBe(expected);
  });

  it("puts a title in the shape a link can hold", () => {
    expect(complete("[[‸", "Odd ]] title")?.text).toBe("[[Odd title]]‸");
  });

  it("stays silent outside an open link", () => {
    expect(complete("[[done]] ‸", "Plants")).toBeNull();
    expect(complete("[[a|b‸", "Plants")).toBeNull();
  });
});

describe("the order of offered titles", () => {
  const byLocale = (labels: string[]) => [...labels].sort((a, b) => a.localeCompare(b));
  const many = Array.from({ length: 300 }, (_, i) => `Note ${(i * 37) % 300}`);
  // Each step ranks the titles then offered; the list must come out as a locale sort of them.
  it.each([
    ["one set", [["b", "a", "C", "ä", "Z", "10", "9", "ё", "е", "ж"]]],
    [
      "a title added, then one gone",
      [
        ["b", "d"],
        ["b", "c", "d"],
        ["a", "d"],
      ],
    ],
    [
      "labels the locale calls equal keep their place",
      [
        ["x", "e\u0301", "é", "a"],
        ["é", "y", "e\u0301"],
      ],
    ],
    [
      "a few added to many, then most gone",
      [many, [...many, "Note 150a", "Note", "note 7"], ["Note 5", "Note 150a", "a"]],
    ],
  ] as const)("%s", (_, steps) => {
    const ranks = labelRanks();
    for (const labels of steps) {
      ranks.rank(labels);
      expect([...labels].sort((a, b) => ranks.compare(a, b))).toEqual(byLocale([...labels]));
    }
  });
});

describe("the completion list after [[", () => {
  it("lists titles in locale order, also after a title is added", async () => {
    const titles = [
      { id: "n1", title: "Plan" },
      { id: "n2", title: "zeta" },
      { id: "n3", title: "Ärger" },
      { id: "n4", title: "apple" },
      { id: "n5", title: "Zebra" },
    ];
    const view = new EditorView({
      state: EditorState.create({
        extensions: wikiLinkExtensions("n1", {
          open: () => {},
          completionTitles: (leaveOut) => titles.filter((t) => t.id !== leaveOut),
        }),
      }),
    });
    views.push(view);
    const listed = async (text: string) => {
      closeCompletion(view);
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
      view.dispatch({ selection: { anchor: text.length } });
      startCompletion(view);
      await vi.waitFor(() => expect(currentCompletions(view.state).length).toBeGreaterThan(0));
      return currentCompletions(view.state).map((c) => c.label);
    };
    const inOrder = (labels: string[]) => [...labels].sort((a, b) => a.localeCompare(b));
    const first = await listed("[[");
    expect(first).toEqual(inOrder(["zeta", "Ärger", "apple", "Zebra"]));
    titles.push({ id: "n6", title: "Banana" }, { id: "n7", title: "ärmel" });
    expect(await listed("see [[")).toEqual(inOrder([...first, "Banana", "ärmel"]));
  });
});
