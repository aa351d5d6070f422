import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";

const PIN = JSON.stringify({ salt: "0011223344556677", hash: "a".repeat(64) });
const TWO_MINUTES = 120_000;

// A page load: the lock's memory of a PIN given earlier lives in module state.
async function freshPage() {
  vi.resetModules();
  return {
    hook: await import("../src/hooks/useAppLock"),
    pin: await import("../src/storage/appLock"),
  };
}

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "visibilityState", {
    value: hidden ? "hidden" : "visible",
    configurable: true,
  });
  document.dispatchEvent(new Event("visibilitychange"));
}

const elapse = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const press = () => act(() => void window.dispatchEvent(new Event("pointerdown")));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  setHidden(false);
  localStorage.clear();
});

describe("app lock on page load", () => {
  it("starts locked when a PIN is set, so a reload never skips it", async () => {
    localStorage.setItem("mivo:appPin", PIN);
    let page = await freshPage();
    const first = renderHook(() => page.hook.useAppLock(true));
    expect(first.result.current.locked).toBe(true);
    act(() => first.result.current.unlock());
    expect(first.result.current.locked).toBe(false);
    first.unmount();
    // The same page mounting the lock again keeps it open …
    expect(renderHook(() => page.hook.useAppLock(true)).result.current.locked).toBe(false);
    // … a reload does not.
    page = await freshPage();
    expect(renderHook(() => page.hook.useAppLock(true)).result.current.locked).toBe(true);
  });

  it.each([
    ["no PIN", null],
    ["a damaged PIN record", "{broken"],
  ])("starts open with %s", async (_name, stored) => {
    if (stored !== null) localStorage.setItem("mivo:appPin", stored);
    const page = await freshPage();
    expect(renderHook(() => page.hook.useAppLock(true)).result.current.locked).toBe(false);
  });
});

describe("idle lock", () => {
  async function openLock(armed = true) {
    localStorage.setItem("mivo:appPin", PIN);
    const page = await freshPage();
    const view = renderHook(({ on }) => page.hook.useAppLock(on), { initialProps: { on: armed } });
    act(() => view.result.current.unlock());
    return { page, view };
  }

  it("locks after the time-out without activity, and activity moves it on", async () => {
    const { view } = await openLock();
    elapse(TWO_MINUTES - 1_000);
    press();
    elapse(TWO_MINUTES - 1_000);
    expect(view.result.current.locked).toBe(false);
    elapse(1_000);
    expect(view.result.current.locked).toBe(true);
  });

  it("counts nothing while not armed", async () => {
    const { view } = await openLock(false);
    elapse(TWO_MINUTES * 3);
    expect(view.result.current.locked).toBe(false);
  });

  it("ignores presses on the lock screen, and counts again after unlock", async () => {
    const { view } = await openLock();
    elapse(TWO_MINUTES);
    expect(view.result.current.locked).toBe(true);
    press();
    expect(view.result.current.locked).toBe(true);
    act(() => view.result.current.unlock());
    elapse(TWO_MINUTES - 1);
    expect(view.result.current.locked).toBe(false);
    elapse(1);
    expect(view.result.current.locked).toBe(true);
  });

  it("back before the time-out the screen is as it was, and locks when the rest runs out", async () => {
    const { view } = await openLock();
    act(() => setHidden(true));
    elapse(90_000);
    act(() => setHidden(false));
    expect(view.result.current.locked).toBe(false);
    elapse(29_999);
    expect(view.result.current.locked).toBe(false);
    elapse(1);
    expect(view.result.current.locked).toBe(true);
  });

  it("back after the time-out locks at once", async () => {
    const { view } = await openLock();
    act(() => setHidden(true));
    elapse(180_000);
    expect(view.result.current.locked).toBe(false);
    act(() => setHidden(false));
    expect(view.result.current.locked).toBe(true);
  });

  it("follows the chosen time-out", async () => {
    const { page, view } = await openLock();
    act(() => page.pin.setIdleTimeout(60_000));
    elapse(60_000);
    expect(view.result.current.locked).toBe(true);
  });

  it("lifts a lock on screen when the PIN is removed", async () => {
    const { page, view } = await openLock();
    elapse(TWO_MINUTES);
    expect(view.result.current.locked).toBe(true);
    await act(() => page.pin.clearAppPin());
    expect(view.result.current.locked).toBe(false);
    elapse(TWO_MINUTES * 2);
    expect(view.result.current.locked).toBe(false);
  });
});
