import type { DecorationSet } from "@codemirror/view";
import type { EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { describe, expect, it } from "vitest";
import { fencedCodeContent, livePreviewDecorations } from "../src/editor/livePreview";
import { checkboxDecorations } from "../src/editor/taskCheckboxes";
import { markdownState } from "./editor/markdownState";

const whole = (state: EditorState) => [{ from: 0, to: state.doc.length }];

// The text as live preview shows it: hidden ranges removed.
function shown(state: EditorState, set: DecorationSet): string {
  const hidden: [number, number][] = [];
  set.between(0, state.doc.length, (from, to, deco) => {
    if (from < to && deco.point && !deco.spec.widget) hidden.push([from, to]);
  });
  let out = "";
  let pos = 0;
  for (const [from, to] of hidden.sort((a, b) => a[0] - b[0])) {
    if (from < pos) continue;
    out += state.sliceDoc(pos, from);
    pos = to;
  }
  return out + state.sliceDoc(pos);
}

function classesOf(state: EditorState, set: DecorationSet): string[] {
  const out: string[] = [];
  set.between(0, state.doc.length, (from, to, deco) => {
    const cls = deco.spec.class ?? deco.spec.attributes?.class;
    if (cls)
      out.push(
        `${state.doc.lineAt(from).number}:${cls}${to > from ? `:${state.sliceDoc(from, to)}` : ""}`,
      );
  });
  return out;
}

function preview(text: string) {
  const state = markdownState(text);
  const set = livePreviewDecorations(state, whole(state));
  return { state, set, shown: shown(state, set), classes: classesOf(state, set) };
}

describe("live preview", () => {
  it.each([
    ["**bold** here\n‸", "bold here\n"],
    ["**bold** he‸re", "**bold** here"],
    ["«a\n**b**\n*c*\n»d\n**e**", "a\n**b**\n*c*\nd\ne"],
    ["## Title\n‸", "Title\n"],
    ["~~old~~ `code` and *em*\n‸", "old code and em\n"],
    ["> quoted\n‸", " quoted\n"],
    ['[site](https://example.org "t")\n‸', 'site "t"\n'],
    ["<https://example.org>\n‸", "https://example.org\n"],
    ["[[Plan|the plan]] and [[Plan]]\n‸", "the plan and Plan\n"],
    ["[[Pl‸an|the plan]]", "[[Plan|the plan]]"],
    ["Title\n===\n‸", "Title\n\n"],
  ])("%j shows %j", (text, expected) => {
    expect(preview(text).shown).toBe(expected);
  });

  it("marks links on every line, never inside a wiki link", () => {
    const { classes } = preview("[site](https://a.example) https://b.example [[x]]‸");
    expect(classes).toContain("1:cm-live-link:site");
    expect(classes).toContain("1:cm-live-link:https://b.example");
    expect(classes.filter((c) => c.includes("cm-live-link"))).toHaveLength(2);
  });

  it("styles a fenced block and its lines unless its first line is active", () => {
    const text = "```js\nlet a = 1;\n‸let b = 2;\n```\n> q\n> > nested";
    const { classes } = preview(text);
    expect(classes.filter((c) => c.includes("code"))).toEqual([
      "1:cm-live-code cm-live-code-open",
      "2:cm-live-code",
      "3:cm-live-code",
      "4:cm-live-code cm-live-code-close",
    ]);
    expect(classes.filter((c) => c.includes("blockquote"))).toEqual([
      "5:cm-live-blockquote",
      "6:cm-live-blockquote",
    ]);
    expect(preview("``‸`js\nlet a;\n```").classes.filter((c) => c.includes("code"))).toEqual([]);
  });

  it("copies a block's content lines, the last line too while the fence is still open", () => {
    for (const [text, content] of [
      ["```js\none\ntwo\n```", "one\ntwo"],
      ["```js\none\ntwo", "one\ntwo"],
      ["```\n```", ""],
      ["~~~\nx\n~~~\nafter", "x"],
    ] as const) {
      const state = markdownState(text);
      let copied: string | null = null;
      ensureSyntaxTree(state, state.doc.length, 5000)!.iterate({
        enter: (n) => {
          if (n.name === "FencedCode") copied = fencedCodeContent(state, n.node);
        },
      });
      expect(copied).toBe(content);
    }
  });
});

describe("checkbox widgets", () => {
  it.each([
    ["- [ ] todo\n- [x] done\n  * [X] nested", [false, true, true]],
    ["```\n- [ ] code\n```\n`- [ ] inline`\n- [ ]", [false]],
    ["- [ ]x no space\n-[ ] no gap", []],
  ])("%j", (text, expected) => {
    const state = markdownState(text);
    const found: boolean[] = [];
    checkboxDecorations(state, whole(state)).between(0, state.doc.length, (_f, _t, deco) => {
      found.push((deco.spec.widget as { checked: boolean }).checked);
    });
    expect(found).toEqual(expected);
  });
});
