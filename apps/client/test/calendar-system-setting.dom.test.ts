import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readCalendarSystem, subscribeCalendarSystem, writeCalendarSystem } from "../src/calendar";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("calendar system setting", () => {
  it.each([
    [null, "gregorian"],
    ["hijri", "hijri"],
    ["Hijri", "gregorian"],
    ["islamic", "gregorian"],
    ["", "gregorian"],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("mivo:calendar-system", stored);
    expect(readCalendarSystem()).toBe(expected);
  });

  it("reads Gregorian when storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    expect(readCalendarSystem()).toBe("gregorian");
  });

  it("stores the system, then sends the window event with it", () => {
    const seen: unknown[] = [];
    const onEvent = (e: Event) =>
      seen.push([(e as CustomEvent).detail, localStorage.getItem("mivo:calendar-system")]);
    window.addEventListener("mivo:calendar-system", onEvent);
    writeCalendarSystem("hijri");
    window.removeEventListener("mivo:calendar-system", onEvent);
    expect(seen).toEqual([["hijri", "hijri"]]);
    expect(readCalendarSystem()).toBe("hijri");
  });

  it("calls subscribers until they are removed", () => {
    const listener = vi.fn();
    const remove = subscribeCalendarSystem(listener);
    writeCalendarSystem("hijri");
    remove();
    writeCalendarSystem("gregorian");
    expect(listener.mock.calls).toEqual([["hijri"]]);
  });

  it("still announces the change when storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const listener = vi.fn();
    const remove = subscribeCalendarSystem(listener);
    expect(() => writeCalendarSystem("hijri")).not.toThrow();
    remove();
    expect(listener).toHaveBeenCalledWith("hijri");
  });

  it("rejects an unknown system", () => {
    expect(() => writeCalendarSystem("julian" as never)).toThrow("Unknown calendar system: julian");
  });
});
