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
    catchTypedAhead("n1");
    press(keys);
    expect(takeTypedAhead("n1")).toBe(expected);
  });

  it("keeps nothing before it is asked to, and nothing after it was taken", () => {
    press(["a"]);
    catchTypedAhead("n1");
    press(["b"]);
    expect(takeTypedAhead("n1")).toBe("b");
    press(["c"]);
    expect(takeTypedAhead("n1")).toBe("");
  });

  it.each<[string, string, { shown?: boolean }]>([
    [
      "a password field, while the window still loads",
      `<input type="password" />`,
      { shown: false },
    ],
    ["any field, while the window still loads", `<textarea></textarea>`, { shown: false }],
    ["a PIN field over the note's screen", `<input type="password" inputmode="numeric" />`, {}],
  ])(
    "drops what it kept once a key goes to %s: a lock screen came, maybe its secret",
    (_name, field, { shown = true }) => {
      document.body.innerHTML = field;
      catchTypedAhead("n1", { shown });
      press(["s", "e"]);
      press(["c"], document.querySelector("input, textarea")!);
      press(["r"]);
      expect(takeTypedAhead("n1")).toBe("");
    },
  );
});

describe("keys typed in the main window before the opened note's editor stands", () => {
  function opened(): { plus: HTMLButtonElement; other: HTMLButtonElement } {
    document.body.innerHTML = `<button id="plus">+</button><button id="other">x</button>`;
    const plus = document.querySelector<HTMLButtonElement>("#plus")!;
    plus.focus();
    return { plus, other: document.querySelector<HTMLButtonElement>("#other")! };
  }

  it("takes keys aimed at what opened the note, and keeps them from pressing it again", () => {
    const { plus } = opened();
    let pressed = 0;
    plus.addEventListener("keydown", () => (pressed += 1));
    catchTypedAhead("n1");
    const blank = new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true });
    plus.dispatchEvent(blank);
    press(["a", "Enter"], plus);
    press(["b"]);
    expect(blank.defaultPrevented).toBe(true);
    expect(pressed).toBe(0);
    expect(takeTypedAhead("n1")).toBe(" a\nb");
  });

  it("leaves a key aimed at another control, or at a field of the note's screen, to it; what was kept stays", () => {
    const { plus, other } = opened();
    document.body.insertAdjacentHTML("beforeend", `<input type="search" />`);
    const search = document.querySelector("input")!;
    catchTypedAhead("n1");
    press(["a", "b"], plus);
    const blank = new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true });
    other.dispatchEvent(blank);
    const letter = new KeyboardEvent("keydown", { key: "q", bubbles: true, cancelable: true });
    search.dispatchEvent(letter);
    press(["d"]);
    expect([blank.defaultPrevented, letter.defaultPrevented]).toEqual([false, false]);
    expect(takeTypedAhead("n1")).toBe("abd");
  });

  it("keeps what was typed for a note with it when another is opened first, for its editor later", () => {
    const { plus } = opened();
    catchTypedAhead("n1");
    press(["a", "b"], plus);
    catchTypedAhead("n2");
    press(["c"]);
    expect(takeTypedAhead("n2")).toBe("c");
    press(["d"]);
    expect(takeTypedAhead("n1")).toBe("ab");
    expect(takeTypedAhead("n1")).toBe("");
  });

  it("gives the keys only to the note they were typed for; again for it keeps them", () => {
    catchTypedAhead("n1");
    press(["a"]);
    catchTypedAhead("n1");
    press(["b"]);
    expect(takeTypedAhead("n2")).toBe("");
    expect(takeTypedAhead("n1")).toBe("ab");
  });

  it("leaves keys that are not text to the control: the list's arrows", () => {
    const { plus } = opened();
    catchTypedAhead("n1");
    const down = new KeyboardEvent("keydown", {
      key: "ArrowDown",
      bubbles: true,
      cancelable: true,
    });
    plus.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(false);
  });
});
