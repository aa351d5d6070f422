import type { ChangeSet, EditorState, TransactionSpec } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import {
  endEmptyListItemSpec,
  headingLevelAt,
  headingSpec,
  indentSpec,
  inlineToggleSpec,
  lineTransformSpec,
  selectedLineNumbers,
  type InlineAction,
} from "../src/editor/commands";
import { after, marked } from "./editor/marked";

describe("inline toggles", () => {
  it.each<[InlineAction, string, string]>([
    ["bold", "a «word» b", "a **«word»** b"],
    ["bold", "a «**word**» b", "a «word» b"],
    ["bold", "a **«word»** b", "a «word» b"],
    ["bold", "«word\n»next", "**«word»**\nnext"],
    ["bold", "a ‸b", "a **‸**b"],
    ["bold", "a«  »b", "a**‸**  b"],
    ["bold", "«one» «two»", "**«one»** **«two»**"],
    ["italic", "«word»", "*«word»*"],
    ["italic", "«*word*»", "«word»"],
    // Italic never eats half of a bold run: the bold stays and gains italic.
    ["italic", "«**word**»", "*«**word**»*"],
    ["italic", "**«word»**", "***«word»***"],
    ["italic", "***«word»***", "**«word»**"],
    ["italic", "«***word***»", "«**word**»"],
    ["bold", "«***word***»", "«*word*»"],
    ["strike", "«gone»", "~~«gone»~~"],
    ["code", "«x = 1»", "`«x = 1»`"],
    ["code", "`«x»`", "«x»"],
  ])("%s on %j gives %j", (kind, before, expected) => {
    const state = marked(before);
    expect(after(state, inlineToggleSpec(state, kind))).toBe(expected);
  });
});

describe("line sets", () => {
  it.each([
    ["a‸\nb\nc", [1]],
    ["«a\nb»\nc", [1, 2]],
    ["«a\n»b\nc", [1]],
    ["«a» ‸\nb\n«c»", [1, 3]],
  ])("%j covers lines %j", (text, lines) => {
    expect(selectedLineNumbers(marked(text))).toEqual(lines);
  });
});

describe("checkbox and bullet lines", () => {
  it.each<["checkbox" | "list", string, string]>([
    ["checkbox", "‸buy milk", "- [ ] ‸buy milk"],
    ["checkbox", "«one\n\ntwo»", "- [ ] «one\n\n- [ ] two»"],
    ["checkbox", "«  - [ ] one\n- [x] two»", "«  one\ntwo»"],
    ["checkbox", "- ite‸m", "- [ ] ite‸m"],
    ["list", "- [ ] ta‸sk", "- ta‸sk"],
    ["list", "1. fir‸st", "- 1. fir‸st"],
    ["list", "- a‸", "a‸"],
    ["checkbox", "«a\n»b", "- [ ] «a\n»b"],
  ])("%s on %j", (kind, before, expected) => {
    const state = marked(before);
    expect(after(state, lineTransformSpec(state, kind))).toBe(expected);
  });

  it("reports no change as null", () => {
    const state = marked("«- [ ] a\n\n»");
    expect(lineTransformSpec(marked("«\n\n»"), "checkbox")).toBeNull();
    expect(lineTransformSpec(state, "checkbox")).not.toBeNull();
  });
});

describe("headings", () => {
  it.each([
    [2, "  - [x] do‸ne", "## do‸ne"],
    [0, "### ti‸tle", "ti‸tle"],
    [1, "## ti‸tle", "# ti‸tle"],
    [3, "‸plain", "### ‸plain"],
    [2, "## sa‸me", "unchanged"],
    [0, "pla‸in", "unchanged"],
  ])("level %i on %j", (level, before, expected) => {
    const state = marked(before);
    expect(after(state, headingSpec(state, level))).toBe(expected);
  });

  it.each([
    ["## a‸", 2],
    ["  ### a‸", 3],
    ["#no‸", 0],
  ])("level at the cursor of %j is %i", (text, level) => {
    expect(headingLevelAt(marked(text))).toBe(level);
  });
});

// Only the marker characters that differ change, the ones right before the line's words never:
// what another device types at the start of the words meanwhile stays after the new marker.
describe("marker changes", () => {
  it.each<[string, string, (s: EditorState) => TransactionSpec | null, [number, number, string][]]>(
    [
      ["checkbox", "- o‸ne", (s) => lineTransformSpec(s, "checkbox"), [[1, 1, " [ ]"]]],
      ["checkbox", "* o‸ne", (s) => lineTransformSpec(s, "checkbox"), [[0, 1, "- [ ]"]]],
      ["list", "- [ ] o‸ne", (s) => lineTransformSpec(s, "list"), [[1, 5, ""]]],
      ["heading 1", "- o‸ne", (s) => headingSpec(s, 1), [[0, 1, "#"]]],
      ["heading 2", "# o‸ne", (s) => headingSpec(s, 2), [[1, 1, "#"]]],
      ["heading 1", "### o‸ne", (s) => headingSpec(s, 1), [[1, 3, ""]]],
      ["heading 2", "  - [x] o‸ne", (s) => headingSpec(s, 2), [[0, 7, "##"]]],
    ],
  )("%s on %j", (_name, before, command, expected) => {
    const spec = command(marked(before));
    const changed: [number, number, string][] = [];
    (spec!.changes as ChangeSet).iterChanges((fromA, toA, _fromB, _toB, text) =>
      changed.push([fromA, toA, text.toString()]),
    );
    expect(changed).toEqual(expected);
  });
});

describe("Tab and Shift-Tab", () => {
  it.each<[boolean, string, string]>([
    [false, "wo‸rd", "wo  ‸rd"],
    [false, "- it‸em", "  - it‸em"],
    [false, "«a\n\nb»", "  «a\n\n  b»"],
    [true, "\t- it‸em", "- it‸em"],
    [true, "   - it‸em", " - it‸em"],
    [true, "«  a\n b»", "«a\nb»"],
  ])("outdent=%s on %j", (outdent, before, expected) => {
    const state = marked(before);
    expect(after(state, indentSpec(state, outdent))).toBe(expected);
  });
});

describe("Enter on a list item", () => {
  it.each([
    ["    - ‸", "  - ‸"],
    ["- [ ] ‸", "‸"],
    ["1. ‸", "‸"],
    ["\t* ‸", "* ‸"],
    ["- item‸", "unchanged"],
    ["- ‸x", "unchanged"],
  ])("%j gives %j", (before, expected) => {
    const state = marked(before);
    expect(after(state, endEmptyListItemSpec(state))).toBe(expected);
  });
});
