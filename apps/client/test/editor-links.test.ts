import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { previewLinkAt } from "../src/editor/livePreview";
import { openerUrl } from "../src/editor/opener";
import { composedClipboard, normalizeRichClipboardText } from "../src/editor/richPaste";
import { wikiLinkTarget } from "../src/editor/wikiLinks";
import { markdownState } from "./editor/markdownState";

// "‸" marks the position asked about.
function linkAt(text: string) {
  const state = markdownState(text);
  const link = previewLinkAt(state, state.selection.main.head);
  return link && { kind: link.kind, target: link.target };
}

describe("previewLinkAt", () => {
  it.each([
    ["see [[Pl‸an|the plan]] now", { kind: "wiki", target: "Plan" }],
    ["see [[Plan]]‸ now", null],
    ["[si‸te](https://example.org)", { kind: "url", target: "https://example.org" }],
    ["[‸site](https://example.org)", { kind: "url", target: "https://example.org" }],
    ["[site](https://exa‸mple.org)", null],
    ["[site](javascript:alert‸(1))", null],
    ["[si‸te](javascript:alert(1))", null],
    ["go https://exam‸ple.org/x now", { kind: "url", target: "https://example.org/x" }],
    ["<https://exam‸ple.org>", { kind: "url", target: "https://example.org" }],
    ["![pic‸ture](https://example.org/a.png)", null],
    ["`[[Pl‸an]]`", null],
    ["```\n[[Pl‸an]]\n```", null],
    ["plain te‸xt", null],
  ])("%j", (text, expected) => {
    expect(linkAt(text)).toEqual(expected);
  });
});

describe("the opener's addresses", () => {
  it.each([
    ["https://example.org/a?b=1", "https://example.org/a?b=1"],
    ["HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG"],
    ["mailto:me@example.org", "mailto:me@example.org"],
    ["tel:+15551234", "tel:+15551234"],
    ["zotero://open-pdf/library/items/X?page=3", "zotero://open-pdf/library/items/X?page=3"],
    ["www.example.org/page", "https://www.example.org/page"],
    ["me@example.org", "mailto:me@example.org"],
    ["\\\\host\\share\\a.exe", null],
    ["//evil.example/x", null],
    ["notes/plan.md", null],
    ["file:///etc/passwd", null],
    ["javascript:alert(1)", null],
    ["https://exa mple.org", null],
    ["", null],
  ])("%j → %j", (target, expected) => {
    expect(openerUrl(target)).toBe(expected);
  });
});

describe("rich paste", () => {
  it.each([
    ["a\r\nb\rc", "a\nb\nc"],
    ["one\u00a0\u200b\ntwo\ufeff", "one\ntwo"],
    ["para\n\n\n\nnext", "para\n\nnext"],
    ["para\n \t \nnext", "para\n\nnext"],
    ["para\n  \n\n \nnext", "para\n\nnext"],
    ["keep  inner\u00a0space", "keep  inner\u00a0space"],
    ["Отчёт за май".normalize("NFD"), "Отчёт за май"],
  ])("%j → %j", (input, expected) => {
    expect(normalizeRichClipboardText(input)).toBe(expected);
  });

  it("a plain paste or drop comes in composed", () => {
    const state = EditorState.create({ extensions: composedClipboard });
    const filtered = state
      .facet(EditorView.clipboardInputFilter)
      .reduce((text, filter) => filter(text, state), "займёмся".normalize("NFD"));
    expect(filtered).toBe("займёмся");
  });
});

describe("wikiLinkTarget", () => {
  it.each([
    ["Plan", "Plan"],
    ["a ]] b | c", "a b c"],
    ["two\nlines", "two lines"],
    ["   ", ""],
  ])("%j → %j", (title, expected) => {
    expect(wikiLinkTarget(title)).toBe(expected);
  });
});
