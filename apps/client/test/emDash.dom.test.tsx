import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { useState } from "react";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { editorMakesEmDash } from "../src/editor/emDash";
import { installEmDashInFields, makesEmDash } from "../src/ui/emDash";
import { markdownState } from "./editor/markdownState";

describe("makesEmDash", () => {
  it.each([
    ["a -", true],
    ["-", false],
    ["   -", false],
    ["a --", false],
    ["<!-", false],
    ["a —-", false],
    ["a", false],
    ["x-", true],
    ["|-", false],
    ["| -", false],
    ["|:-", false],
    [":-", false],
    ["a|b -", true],
  ])("%j → %s", (before, want) => {
    expect(makesEmDash(before)).toBe(want);
  });
});

describe("em dash in the editor", () => {
  // "‸" is where the second hyphen is typed.
  it.each([
    ["prose", "a -‸", true],
    ["a quote", "> a -‸", true],
    ["after inline code", "`x` and -‸", true],
    ["a table's delimiter row", "| a | b |\n|-‸", false],
    ["a spaced delimiter cell", "| a | b |\n| --- | -‸", false],
    ["an aligned delimiter cell", "| a |\n|:-‸", false],
    ["a fenced block", "```\ni-‸\n```", false],
    ["a fenced block with a language", "```js\ni-‸;\n```", false],
    ["a fence not yet closed", "```\ni-‸", false],
    ["an indented block", "text\n\n    i-‸", false],
    ["inline code", "call `i-‸` now", false],
    ["inline code being typed", "call `i-‸", false],
    ["inline code of two backticks", "``a ` i-‸", false],
  ])("%s", (_name, text, want) => {
    const at = text.indexOf("‸");
    const state = markdownState(text.replace("‸", ""));
    expect(editorMakesEmDash(state, at)).toBe(want);
  });
});

function Controlled() {
  const [value, setValue] = useState("");
  return (
    <>
      <input aria-label="controlled" value={value} onChange={(e) => setValue(e.target.value)} />
      <output aria-label="mirror">{value}</output>
    </>
  );
}

describe("em dash in fields", () => {
  let remove: () => void;
  beforeAll(() => {
    remove = installEmDashInFields();
  });
  afterAll(() => remove());

  it.each([
    ['<input type="text">', "a --", "a —"],
    ['<input type="search">', "a --", "a —"],
    ["<textarea></textarea>", "x\nb --", "x\nb —"],
    ["<textarea></textarea>", "--", "--"],
    ["<textarea></textarea>", "a ---", "a —-"],
    ['<input type="password">', "a --", "a --"],
    ['<input type="email">', "a --", "a --"],
    ['<input type="text" data-no-dash>', "a --", "a --"],
    ['<div class="settings-scroll"><input type="text"></div>', "a --", "a --"],
  ])("%s typed %j reads %j", async (html, typed, want) => {
    document.body.innerHTML = html;
    const field = document.querySelector<HTMLInputElement>("input, textarea")!;
    await userEvent.type(field, typed);
    expect(field.value).toBe(want);
  });

  it("keeps a React-controlled field's state in step", () => {
    document.body.innerHTML = "";
    render(<Controlled />);
    const field = screen.getByLabelText("controlled") as HTMLInputElement;
    // What the engine does for a keystroke: the value changes first, then the input event fires.
    const type = (ch: string) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, field.value + ch);
      field.setSelectionRange(field.value.length, field.value.length);
      act(() => {
        field.dispatchEvent(
          new InputEvent("input", { bubbles: true, inputType: "insertText", data: ch }),
        );
      });
    };
    for (const ch of "a --b") type(ch);
    expect(field.value).toBe("a —b");
    expect(screen.getByLabelText("mirror").textContent).toBe("a —b");
  });
});
