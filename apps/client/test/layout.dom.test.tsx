import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, renderHook } from "@testing-library/react";
import { classifyLayout, NARROW_MEDIA, useNarrow } from "../src/hooks/layout";

describe("classifyLayout", () => {
  it.each([
    [false, false, true, false, "expanded"],
    [false, true, true, true, "expanded"],
    [true, false, true, true, "compact"],
    [true, true, false, true, "short"],
    [true, true, true, false, "short"],
    [true, true, false, false, "tall"],
  ] as const)("narrow %s, wide %s, short %s, mouse %s → %s", (n, w, s, m, want) => {
    expect(classifyLayout(n, w, s, m)).toBe(want);
  });
});

it("shares the narrow condition with the style sheet", () => {
  const css = readFileSync(join(__dirname, "../src/ui/common.css"), "utf8");
  expect(css.replace(/\s+/g, " ")).toContain(`@media ${NARROW_MEDIA} {`);
});

// A media query whose answer the test decides, with its change event.
function fakeMedia() {
  const lists = new Map<string, { matches: boolean; listeners: Set<() => void> }>();
  const matchMedia = (query: string) => {
    let entry = lists.get(query);
    if (!entry) lists.set(query, (entry = { matches: false, listeners: new Set() }));
    const e = entry;
    return {
      get matches() {
        return e.matches;
      },
      media: query,
      addEventListener: (_: string, l: () => void) => e.listeners.add(l),
      removeEventListener: (_: string, l: () => void) => e.listeners.delete(l),
    };
  };
  const set = (query: string, matches: boolean) => {
    matchMedia(query);
    const e = lists.get(query)!;
    e.matches = matches;
    for (const l of [...e.listeners]) l();
  };
  return { matchMedia, set };
}

describe("the narrow condition held while typing", () => {
  let media: ReturnType<typeof fakeMedia>;
  beforeEach(() => {
    media = fakeMedia();
    vi.stubGlobal("matchMedia", media.matchMedia);
    Object.defineProperty(window, "innerWidth", { value: 900, configurable: true });
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  function typing() {
    const { getByRole } = render(
      <>
        <input type="text" />
        <button>x</button>
      </>,
    );
    getByRole("textbox").focus();
    return { leave: () => getByRole("button").focus(), field: getByRole("textbox") };
  }

  it("defers a keyboard's change until focus leaves the field", async () => {
    const { result } = renderHook(() => useNarrow());
    const { field } = typing();
    act(() => media.set(NARROW_MEDIA, true));
    expect(result.current).toBe(false);
    await act(async () => {
      field.blur();
      await new Promise((r) => setTimeout(r, 5));
    });
    expect(result.current).toBe(true);
  });

  it("applies a width change at once, even while typing", () => {
    const { result } = renderHook(() => useNarrow());
    typing();
    Object.defineProperty(window, "innerWidth", { value: 700, configurable: true });
    act(() => media.set(NARROW_MEDIA, true));
    expect(result.current).toBe(true);
  });

  it("applies at once when no field has focus", () => {
    const { result } = renderHook(() => useNarrow());
    act(() => media.set(NARROW_MEDIA, true));
    expect(result.current).toBe(true);
  });
});
