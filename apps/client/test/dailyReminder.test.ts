import { afterEach, describe, expect, it } from "vitest";
import {
  markDailyReminderShown,
  reminderDayKey,
  shouldShowDailyReminder,
} from "../src/panels/reminder/dailyReminder";

const zone = process.env.TZ;
afterEach(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

// Local wall-clock moments, read in the zone the case sets.
const at = (y: number, m: number, d: number, h: number, min: number) => () =>
  new Date(y, m - 1, d, h, min);

describe("reminderDayKey", () => {
  it.each<[string, string, () => Date, string]>([
    ["UTC", "05:59 on 14 March is still the 13th", at(2026, 3, 14, 5, 59), "2026-03-13"],
    ["UTC", "06:00 on 14 March begins the 14th", at(2026, 3, 14, 6, 0), "2026-03-14"],
    [
      "UTC",
      "05:59 on 1 January is the last day of the year before",
      at(2026, 1, 1, 5, 59),
      "2025-12-31",
    ],
    ["Europe/Berlin", "05:59 on 14 March", at(2026, 3, 14, 5, 59), "2026-03-13"],
    ["Europe/Berlin", "06:00 on 14 March", at(2026, 3, 14, 6, 0), "2026-03-14"],
    ["Europe/Berlin", "05:59 on 1 January", at(2026, 1, 1, 5, 59), "2025-12-31"],
    // The clock skips 02:00–03:00: six hours of real time back from 06:30 land on the 28th.
    ["Europe/Berlin", "06:30 on the spring-forward day", at(2026, 3, 29, 6, 30), "2026-03-29"],
    ["Europe/Berlin", "05:59 on the spring-forward day", at(2026, 3, 29, 5, 59), "2026-03-28"],
    ["Europe/Berlin", "06:00 on the fall-back day", at(2026, 10, 25, 6, 0), "2026-10-25"],
    ["Europe/Berlin", "05:30 on the fall-back day", at(2026, 10, 25, 5, 30), "2026-10-24"],
    ["America/Santiago", "05:59 on 14 March", at(2026, 3, 14, 5, 59), "2026-03-13"],
    ["America/Santiago", "06:00 on 14 March", at(2026, 3, 14, 6, 0), "2026-03-14"],
    ["America/Santiago", "05:59 on 1 January", at(2026, 1, 1, 5, 59), "2025-12-31"],
    // Midnight itself is skipped on the September change, and repeated on the April one.
    ["America/Santiago", "06:30 on the spring-forward day", at(2026, 9, 6, 6, 30), "2026-09-06"],
    ["America/Santiago", "06:00 on the fall-back day", at(2026, 4, 5, 6, 0), "2026-04-05"],
    ["America/Santiago", "05:59 on the fall-back day", at(2026, 4, 5, 5, 59), "2026-04-04"],
  ])("%s: %s", (tz, _name, moment, key) => {
    process.env.TZ = tz;
    expect(reminderDayKey(moment())).toBe(key);
  });
});

describe("once a day per space", () => {
  const map = (entries: Record<string, string> = {}) => {
    const items = new Map(Object.entries(entries));
    return {
      items,
      getItem: (key: string) => items.get(key) ?? null,
      setItem: (key: string, value: string) => void items.set(key, value),
    };
  };

  it("is due until marked; marked at 23:00 it stays quiet at 02:00 and returns at 06:00", () => {
    process.env.TZ = "UTC";
    const storage = map();
    const evening = new Date(2026, 2, 13, 23, 0);
    expect(shouldShowDailyReminder("a", storage, evening)).toBe(true);
    markDailyReminderShown("a", storage, evening);
    expect([...storage.items]).toEqual([["mivo-daily-reminder-shown:a", "2026-03-13"]]);
    expect(shouldShowDailyReminder("a", storage, new Date(2026, 2, 14, 2, 0))).toBe(false);
    expect(shouldShowDailyReminder("a", storage, new Date(2026, 2, 14, 6, 0))).toBe(true);
  });

  it("honours the older key holding today and writes only the newer one", () => {
    process.env.TZ = "UTC";
    const moment = new Date(2026, 2, 14, 9, 0);
    const storage = map({ "mivo-ostrevel-shown:a": "2026-03-14" });
    expect(shouldShowDailyReminder("a", storage, moment)).toBe(false);
    markDailyReminderShown("a", storage, moment);
    expect(Object.fromEntries(storage.items)).toEqual({
      "mivo-ostrevel-shown:a": "2026-03-14",
      "mivo-daily-reminder-shown:a": "2026-03-14",
    });
  });

  it("keeps two spaces apart", () => {
    process.env.TZ = "UTC";
    const moment = new Date(2026, 2, 14, 9, 0);
    const storage = map();
    markDailyReminderShown("a", storage, moment);
    expect(shouldShowDailyReminder("a", storage, moment)).toBe(false);
    expect(shouldShowDailyReminder("b", storage, moment)).toBe(true);
  });

  it("remembers the day for this page when storage refuses the write", () => {
    process.env.TZ = "UTC";
    const moment = new Date(2026, 2, 14, 9, 0);
    const refusing = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
    };
    expect(() => markDailyReminderShown("refused", refusing, moment)).not.toThrow();
    expect(shouldShowDailyReminder("refused", refusing, moment)).toBe(false);
    expect(shouldShowDailyReminder("refused", refusing, new Date(2026, 2, 15, 9, 0))).toBe(true);
  });
});
