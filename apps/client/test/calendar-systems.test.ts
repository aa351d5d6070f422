import { describe, expect, it } from "vitest";
import {
  calendarMonthName,
  calendarViewTitle,
  formatCalendarLabel,
  formatDateText,
  hijriParts,
  monthGridDatesForSystem,
  sameCalendarMonth,
  shiftCalendarMonth,
  shiftCalendarViewAnchor,
  startOfCalendarMonth,
  startOfCalendarYear,
  type DateTextOptions,
} from "../src/calendar";
import { writeLanguage } from "../src/i18n";
import { ZONES, inTimeZone, utcRun } from "./zones";

// 1 Ramadan 1447 and 1 Muharram 1448 as the platform's islamic calendar places them.
const RAMADAN_1447 = "2026-02-18";
const MUHARRAM_1448 = "2026-06-16";

describe.each(ZONES)("Hijri steps in %s", (zone) => {
  inTimeZone(zone);

  it("converts days through the platform's islamic calendar", () => {
    expect(hijriParts(RAMADAN_1447)).toEqual({ year: 1447, month: 9, day: 1 });
    expect(hijriParts(MUHARRAM_1448)).toEqual({ year: 1448, month: 1, day: 1 });
    expect(hijriParts("2026-06-15")).toMatchObject({ year: 1447, month: 12 });
  });

  it.each([RAMADAN_1447, "2026-02-19", "2026-03-05", "2026-03-18"])(
    "starts the Hijri month of %s on 1 Ramadan",
    (value) => {
      expect(startOfCalendarMonth(value, "hijri")).toBe(RAMADAN_1447);
      expect(sameCalendarMonth(value, RAMADAN_1447, "hijri")).toBe(true);
    },
  );

  it("tells Hijri months apart where Gregorian ones agree", () => {
    expect(sameCalendarMonth("2026-02-17", RAMADAN_1447, "hijri")).toBe(false);
    expect(sameCalendarMonth("2026-02-17", RAMADAN_1447, "gregorian")).toBe(true);
    expect(sameCalendarMonth("2026-01-31", "2026-02-01", "gregorian")).toBe(false);
  });

  it("finds 1 Muharram from any day of the Hijri year", () => {
    const year = utcRun(MUHARRAM_1448, 354);
    const start = startOfCalendarYear(MUHARRAM_1448, "hijri");
    expect(start).toBe(MUHARRAM_1448);
    // every ninth day, and the last one, keep the test quick
    for (const day of [...year.filter((_, i) => i % 9 === 0), year[year.length - 1]!]) {
      if (hijriParts(day).year === 1448) expect(startOfCalendarYear(day, "hijri")).toBe(start);
    }
  });

  it("steps twelve Hijri years forward and back to the same first day", () => {
    let anchor = MUHARRAM_1448;
    const seen = [anchor];
    for (let i = 0; i < 12; i++) {
      anchor = shiftCalendarViewAnchor(anchor, "year", 1, "hijri");
      expect(hijriParts(anchor)).toEqual({ year: 1449 + i, month: 1, day: 1 });
      seen.push(anchor);
    }
    for (let i = 0; i < 12; i++) anchor = shiftCalendarViewAnchor(anchor, "year", -1, "hijri");
    expect(anchor).toBe(MUHARRAM_1448);
    expect(new Set(seen).size).toBe(13);
  });

  it("steps twelve Hijri months forward and back, each landing on a first day", () => {
    let anchor = "2026-03-05";
    for (let i = 1; i <= 12; i++) {
      anchor = shiftCalendarViewAnchor(anchor, "month", 1, "hijri");
      const h = hijriParts(anchor);
      expect(h.day).toBe(1);
      expect((h.year - 1447) * 12 + h.month).toBe(9 + i);
    }
    for (let i = 0; i < 12; i++) anchor = shiftCalendarViewAnchor(anchor, "month", -1, "hijri");
    expect(anchor).toBe(RAMADAN_1447);
  });

  it.each([
    ["2026-03-05", 1, { year: 1447, month: 10, day: 1 }],
    ["2026-06-20", -1, { year: 1447, month: 12, day: 1 }],
    [RAMADAN_1447, 4, { year: 1448, month: 1, day: 1 }],
    ["2026-03-05", 0, { year: 1447, month: 9, day: 1 }],
  ] as const)("shiftCalendarMonth(%s, %i, hijri) lands on %j", (value, n, expected) => {
    expect(hijriParts(shiftCalendarMonth(value, n, "hijri"))).toEqual(expected);
  });

  it("shifts Gregorian months in UTC with clamping, and other views as the Gregorian anchor", () => {
    expect(shiftCalendarMonth("2026-01-31", 1, "gregorian")).toBe("2026-02-28");
    expect(shiftCalendarMonth("2026-01-31", 13, "gregorian")).toBe("2027-02-28");
    expect(shiftCalendarViewAnchor("2026-03-05", "week", 1, "hijri")).toBe("2026-03-12");
    expect(shiftCalendarViewAnchor("2024-02-29", "year", 1, "gregorian")).toBe("2025-03-01");
    expect(startOfCalendarMonth("2026-03-05", "gregorian")).toBe("2026-03-01");
    expect(startOfCalendarYear("2026-03-05", "gregorian")).toBe("2026-01-01");
  });

  it.each([
    ["hijri", "monday", "2026-02-16"],
    ["hijri", "sunday", "2026-02-15"],
    ["gregorian", "monday", "2026-02-23"],
  ] as const)("builds a 42-day %s grid from %s", (system, weekStart, first) => {
    const grid = monthGridDatesForSystem("2026-03-05", weekStart, system);
    expect(grid).toEqual(utcRun(first, 42));
  });

  it("titles Hijri periods", () => {
    expect(calendarViewTitle("2026-03-05", "year", "monday", "hijri")).toBe("1447");
    expect(calendarViewTitle("2026-03-05", "month", "monday", "hijri")).toBe("Ramadan 1447");
    expect(calendarViewTitle(RAMADAN_1447, "day", "monday", "hijri")).toBe("Ramadan 1, 1447 AH");
    expect(calendarViewTitle("2026-03-05", "week", "monday", "hijri", 7)).toBe(
      "Ram. 13 — Ram. 19, 1447 AH",
    );
    // Compact has no Hijri form; the Gregorian title is the period title.
    expect(calendarViewTitle("2026-03-05", "month", "monday", "gregorian")).toBe("March 2026");
  });

  it("builds Kazakh Latin Hijri labels from the month table, never in Cyrillic", () => {
    writeLanguage("kk-Latn");
    const full = { weekday: "long", day: "numeric", month: "long", year: "numeric" } as const;
    expect(formatCalendarLabel(RAMADAN_1447, "hijri", full)).toBe("sarsenbi 1 Ramazan 1447");
    expect(formatCalendarLabel("2026-03-05", "hijri", { day: "numeric", month: "short" })).toBe(
      "16 Ram",
    );
    expect(calendarMonthName(MUHARRAM_1448, "hijri")).toBe("Muharram");
    expect(calendarViewTitle("2026-03-05", "month", "monday", "hijri")).toBe("Ramazan 1447");
    expect(calendarMonthName("2026-03-05", "gregorian")).toBe("Nauriz");
  });
});

// Kazakh wording comes from our own table; where Node has Kazakh locale data, it must agree.
const NODE_HAS_KAZAKH = /[а-я]/.test(
  new Intl.DateTimeFormat("kk-Cyrl-KZ", { month: "long", timeZone: "UTC" }).format(0),
);
const OPTIONS: DateTextOptions[] = [
  { year: "numeric" },
  { month: "long" },
  { day: "numeric" },
  { weekday: "short" },
  { weekday: "long" },
  { day: "numeric", month: "short" },
  { day: "numeric", month: "long" },
  { month: "short", year: "numeric" },
  { month: "long", year: "numeric" },
  { day: "numeric", month: "short", year: "numeric" },
  { day: "numeric", month: "long", year: "numeric" },
  { weekday: "short", day: "numeric" },
  { weekday: "long", day: "numeric", month: "long" },
  { weekday: "long", day: "numeric", month: "long", year: "numeric" },
  { weekday: "short", day: "numeric", month: "short", year: "numeric" },
];

describe.skipIf(!NODE_HAS_KAZAKH)("Kazakh date table", () => {
  // a day in every Gregorian month and, at 29-day steps, in every Hijri month, all weekdays
  const samples = utcRun("2026-01-03", 13).concat(
    Array.from({ length: 13 }, (_, i) => utcRun("2026-01-20", 29 * i + 1).pop()!),
  );

  it.each([false, true])("matches the platform's Kazakh data (Hijri: %s)", (hijri) => {
    for (const value of samples)
      for (const options of OPTIONS) {
        const tag = hijri ? "kk-Cyrl-KZ-u-ca-islamic" : "kk-Cyrl-KZ";
        const platform = new Intl.DateTimeFormat(tag, { ...options, timeZone: "UTC" });
        expect(
          formatDateText(value, options, hijri, "kk-Cyrl"),
          `${value} ${JSON.stringify(options)}`,
        ).toBe(platform.format(new Date(`${value}T12:00:00Z`)));
      }
  });
});
