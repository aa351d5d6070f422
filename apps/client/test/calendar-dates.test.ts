import { describe, expect, it } from "vitest";
import {
  addDays,
  addMonths,
  calendarPeriodTitle,
  datesForView,
  formatCalendarDate,
  formatShortDate,
  monthGridDates,
  monthName,
  parseCalendarDate,
  sameMonth,
  shiftCalendarAnchor,
  startOfMonth,
  startOfWeek,
  todayCalendarDate,
} from "../src/calendar";
import { writeLanguage } from "../src/i18n";
import { ZONES, inTimeZone, utcRun } from "./zones";

// The platform writes a narrow no-break space before "г." in Russian dates.
describe.each(ZONES)("Gregorian days in %s", (zone, offset) => {
  inTimeZone(zone);

  it("runs in the zone", () => {
    expect(new Date(2026, 0, 1, 12).getTimezoneOffset()).toBe(offset);
  });

  it.each(["2026-13-01", "2026-2-1", "2026-02-30", "2025-02-29", "", "20260201", "2026-02-01 "])(
    "reads %j as invalid",
    (text) => {
      expect(Number.isNaN(parseCalendarDate(text).getTime())).toBe(true);
      expect(formatShortDate(text)).toBe(text);
    },
  );

  it.each(["2024-02-29", "2026-03-29", "2026-09-06", "0099-05-01", "9999-12-31"])(
    "reads %s as its local noon and writes it back",
    (text) => {
      const date = parseCalendarDate(text);
      expect(date.getHours()).toBe(12);
      expect(formatCalendarDate(date)).toBe(text);
    },
  );

  it.each([
    ["2026-01-31", 1, "2026-02-28"],
    ["2026-01-31", 13, "2027-02-28"],
    ["2024-01-31", 1, "2024-02-29"],
    ["2026-03-31", -1, "2026-02-28"],
    ["2026-12-15", 1, "2027-01-15"],
    ["2026-01-15", -1, "2025-12-15"],
    ["2026-05-31", -25, "2024-04-30"],
    ["2026-08-16", 0, "2026-08-16"],
  ])("addMonths(%s, %i) = %s", (value, n, expected) => {
    expect(addMonths(value, n)).toBe(expected);
  });

  it("steps exactly one day at a time through a whole year of daylight-saving changes", () => {
    const days = [];
    let day = "2026-01-01";
    for (let i = 0; i < 365; i++) {
      days.push(day);
      day = addDays(day, 1);
    }
    expect(day).toBe("2027-01-01");
    expect(days).toEqual(utcRun("2026-01-01", 365));
    expect(addDays("2026-09-06", -1)).toBe("2026-09-05");
    expect(addDays("2026-03-29", 1)).toBe("2026-03-30");
  });

  it.each([
    ["2026-03-01", "sunday", "2026-03-01"],
    ["2026-03-01", "monday", "2026-02-23"],
    ["2026-03-02", "monday", "2026-03-02"],
    ["2026-03-07", "sunday", "2026-03-01"],
    ["2027-01-01", "monday", "2026-12-28"],
  ] as const)("startOfWeek(%s, %s) = %s", (value, weekStart, expected) => {
    expect(startOfWeek(value, weekStart)).toBe(expected);
  });

  it.each([
    ["2026-02-14", "monday", "2026-01-26"],
    ["2026-02-14", "sunday", "2026-02-01"],
    ["2026-03-29", "monday", "2026-02-23"],
    ["2026-09-30", "sunday", "2026-08-30"],
    ["2026-04-05", "monday", "2026-03-30"],
  ] as const)(
    "the month grid of %s from %s starts on %s and runs 42 days",
    (month, weekStart, first) => {
      const grid = monthGridDates(month, weekStart);
      expect(grid).toEqual(utcRun(first, 42));
      expect(grid).toContain(startOfMonth(month));
    },
  );

  it("lists the days of each view", () => {
    expect(datesForView("2026-03-01", "3day")).toEqual(["2026-02-28", "2026-03-01", "2026-03-02"]);
    expect(datesForView("2026-03-01", "day")).toEqual(["2026-03-01"]);
    expect(datesForView("2026-03-01", "week", "sunday")).toEqual(utcRun("2026-03-01", 14));
    expect(datesForView("2026-03-01", "week")).toEqual(utcRun("2026-02-23", 14));
    expect(datesForView("2026-03-01", "month")).toEqual(monthGridDates("2026-03-01"));
    expect(() => datesForView("2026-03-01", "year")).toThrow(RangeError);
  });

  it.each([
    ["2026-03-01", "day", 1, "2026-03-02"],
    ["2026-03-01", "3day", -1, "2026-02-28"],
    ["2026-03-01", "week", 1, "2026-03-08"],
    ["2026-01-31", "month", 1, "2026-02-28"],
    ["2024-02-29", "year", 1, "2025-03-01"],
    ["2024-02-29", "year", -1, "2023-03-01"],
    ["2026-08-16", "year", 1, "2027-08-16"],
  ] as const)("shiftCalendarAnchor(%s, %s, %i) = %s", (anchor, view, direction, expected) => {
    expect(shiftCalendarAnchor(anchor, view, direction)).toBe(expected);
  });

  it("compares months and rejects unreadable days with a clear error", () => {
    expect(sameMonth("2026-02-01", "2026-02-28")).toBe(true);
    expect(sameMonth("2026-02-01", "2027-02-01")).toBe(false);
    expect(() => addDays("2026-02-30", 1)).toThrow('Invalid calendar date: "2026-02-30"');
    expect(() => addMonths("soon", 1)).toThrow(RangeError);
  });

  it("names today, tomorrow and yesterday, and other days by day and short month", () => {
    const today = todayCalendarDate();
    expect(formatShortDate(today)).toBe("today");
    expect(formatShortDate(addDays(today, 1))).toBe("tomorrow");
    expect(formatShortDate(addDays(today, -1))).toBe("yesterday");
    expect(formatShortDate("2099-08-16")).toBe("Aug 16");
  });
});

describe.each(ZONES)("period titles in %s", (zone) => {
  const thisYear = String(new Date().getFullYear());
  inTimeZone(zone);

  it.each([
    ["en", "2026-08-16", "week", 14, "10–23 August 2026"],
    ["ru", "2026-08-16", "week", 7, "10–16 августа 2026"],
    ["en", "2026-12-30", "week", 14, "Dec 28, 2026 — Jan 10, 2027"],
    ["ru", "2026-12-30", "week", 14, "28 дек. 2026\u202fг. — 10 янв. 2027\u202fг."],
    ["en", "2026-08-31", "week", 14, "Aug 31 — Sep 13, 2026"],
    ["ru", "2026-08-31", "week", 14, "31 авг. — 13 сент., 2026"],
    ["en", "2026-08-16", "month", 14, "August 2026"],
    ["ru", "2026-08-16", "month", 14, "Август 2026\u202fг."],
    ["en", "2026-08-16", "day", 14, "August 16, 2026"],
    ["ru", "2026-08-16", "day", 14, "16 августа 2026\u202fг."],
    ["ru", "2026-03-01", "3day", 14, "28 февр. — 2 мар., 2026"],
    ["en", "2026-08-16", "year", 14, "2026"],
  ] as const)("%s %s %s (%i days) → %s", (language, anchor, view, days, expected) => {
    writeLanguage(language);
    expect(calendarPeriodTitle(anchor, view, "monday", days)).toBe(expected);
  });

  it.each([
    ["en", `${thisYear}-08-16`, "3day", "15–17 Aug"],
    ["ru", `${thisYear}-08-16`, "3day", "15–17 авг."],
    ["en", `${thisYear}-08-01`, "3day", "Jul 31 — Aug 2"],
    ["en", `${thisYear}-08-16`, "day", "Aug 16"],
    ["en", "2099-08-16", "3day", "15–17 Aug 2099"],
    ["ru", "2099-08-16", "3day", "15–17 авг. 2099"],
    ["en", "2099-08-01", "3day", "Jul 31, 2099 — Aug 2, 2099"],
    ["en", "2099-08-16", "month", "August 2099"],
  ] as const)("compact %s %s %s → %s", (language, anchor, view, expected) => {
    writeLanguage(language);
    expect(calendarPeriodTitle(anchor, view, "monday", 14, true)).toBe(expected);
  });

  it("names months in the interface language", () => {
    writeLanguage("ru");
    expect(monthName("2026-08-16")).toBe("Август");
    writeLanguage("en");
    expect(monthName("2026-08-16")).toBe("August");
  });

  it("writes Kazakh Latin dates in Latin script, not Cyrillic", () => {
    writeLanguage("kk-Latn");
    const texts = [
      monthName("2026-08-16"),
      formatShortDate("2099-08-16"),
      calendarPeriodTitle("2026-08-16", "week"),
      calendarPeriodTitle("2026-12-30", "week"),
      calendarPeriodTitle("2026-08-16", "day"),
      calendarPeriodTitle("2026-08-16", "month"),
    ];
    expect(texts.filter((t) => /[\u0400-\u04ff]/.test(t))).toEqual([]);
    expect(texts[0]).toBe("Tamiz");
    expect(texts[2]).toBe("10–23 tamiz 2026");
  });
});
