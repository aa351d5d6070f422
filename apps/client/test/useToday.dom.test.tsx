import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { useToday } from "../src/panels/calendar/useToday";

// The machine sleeps from 14:00 to 09:00 the next morning, over a daylight-saving change where
// the zone has one. Fake timers model sleep: moving the clock fires nothing, as in a suspended
// browser, whose timers resume where they stopped.
const NIGHTS = [
  ["Pacific/Auckland", "2026-09-26"],
  ["America/Santiago", "2026-09-05"],
  ["Australia/Lord_Howe", "2026-10-03"],
  ["America/New_York", "2026-03-07"],
  ["Asia/Almaty", "2026-12-31"],
] as const;

const zone = process.env.TZ;
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});
afterEach(() => vi.useRealTimers());

function localAt(day: string, hours: number): Date {
  const [y, m, d] = day.split("-").map(Number) as [number, number, number];
  return new Date(y, m - 1, d, hours);
}

describe.each(NIGHTS)("today in %s", (tz, evening) => {
  beforeAll(() => {
    process.env.TZ = tz;
  });

  it("turns over within a minute of waking from a sleep across midnight", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(localAt(evening, 14));
    const { result, unmount } = renderHook(() => useToday());
    expect(result.current).toBe(evening);

    const morning = localAt(evening, 24 + 9);
    vi.setSystemTime(morning);
    act(() => vi.advanceTimersByTime(60_000));
    const next = `${morning.getFullYear()}-${String(morning.getMonth() + 1).padStart(2, "0")}-${String(morning.getDate()).padStart(2, "0")}`;
    expect(next).not.toBe(evening);
    expect(result.current).toBe(next);
    unmount();
  });
});
