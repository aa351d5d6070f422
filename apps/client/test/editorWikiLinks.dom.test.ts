import { CompletionContext } from "@codemirror/autocomplete";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { insertWikiLinkInView, wikiLinkCompletions } from "../src/editor/wikiLinks";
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
