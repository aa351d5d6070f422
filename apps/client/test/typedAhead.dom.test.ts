import { afterEach, describe, expect, it } from "vitest";
import { catchTypedAhead, dropTypedAhead, takeTypedAhead } from "../src/editor/typedAhead";

type Key = string | { key: string; ctrlKey?: boolean; altKey?: boolean; isComposing?: boolean };

function press(keys: readonly Key[], target: EventTarget = document.body): void {
  for (const k of keys) {
    const init = typeof k === "string" ? { key: k } : k;
    target.dispatchEvent(
      new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true }),
    );
  }
}

afterEach(() => {
  dropTypedAhead();
  document.body.innerHTML = "";
});

describe("keys typed before a note window's editor stands", () => {
  it.each<[string, Key[], string]>([
    ["letters and blanks in order", ["a", "b", " ", "c"], "ab c"],
    ["Enter as a line break", ["x", "Enter", "y"], "x\ny"],
    ["Backspace takes back the last one, a surrogate pair whole", ["a", "😀", "Backspace"], "a"],
    ["Backspace with nothing kept", ["Backspace", "z"], "z"],
    [
      "shortcuts and named keys are not text",
      [{ key: "k", ctrlKey: true }, "Shift", "Tab", "q"],
      "q",
    ],
    ["a key of an input method's composition", [{ key: "n", isComposing: true }, "m"], "m"],
  ])("%s", (_name, keys, expected) => {
    catchTypedAhead();
    press(keys);
    expect(takeTypedAhead()).toBe(expected);
  });

  it("keeps nothing before it is asked to, and nothing after it was taken", () => {
    press(["a"]);
    catchTypedAhead();
    press(["b"]);
    expect(takeTypedAhead()).toBe("b");
    press(["c"]);
    expect(takeTypedAhead()).toBe("");
  });

  it("drops what it kept once a key goes to a field: a lock screen came, maybe its password", () => {
    document.body.innerHTML = `<input type="password" />`;
    catchTypedAhead();
    press(["s", "e"]);
    press(["c"], document.querySelector("input")!);
    press(["r"]);
    expect(takeTypedAhead()).toBe("");
  });
});
