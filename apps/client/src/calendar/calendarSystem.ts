import { readLanguage, qslText } from "../i18n";
import { formatDateText, upperFirst, type DateTextOptions } from "./dateText";
import { calendarPeriodTitle, titleDates } from "./periodTitle";
import {
  daysSinceWeekStart,
  shiftCalendarAnchor,
  type CalendarDate,
  type CalendarView,
  type WeekStart,
} from "./gregorian";
import { hijriParts } from "./hijri";
import { writeRecord } from "../storage/durableRecords";
import { utcAddDays, utcAddMonths, utcNoon } from "./utcDays";

export type CalendarSystem = "gregorian" | "hijri";

const STORAGE_KEY = "mivo:calendar-system";
const EVENT = "mivo:calendar-system";
// Without a window (tests, pre-rendering) listeners still hear changes made in this process.
const events: EventTarget = typeof window !== "undefined" ? window : new EventTarget();

/** The calendar system chosen on this device; anything but "hijri" reads as Gregorian. */
export function readCalendarSystem(): CalendarSystem {
  try {
    return globalThis.localStorage?.getItem(STORAGE_KEY) === "hijri" ? "hijri" : "gregorian";
  } catch {
    return "gregorian";
  }
}

/** Stores the calendar system and announces it with the window event "mivo:calendar-system". */
export function writeCalendarSystem(system: CalendarSystem): void {
  if (system !== "gregorian" && system !== "hijri")
    throw new Error(`Unknown calendar system: ${String(system)}`);
  try {
    writeRecord(STORAGE_KEY, system);
  } catch {
    // the choice still applies to this window until it reloads
  }
  events.dispatchEvent(new CustomEvent<CalendarSystem>(EVENT, { detail: system }));
}

/** Calls the listener with each newly written calendar system; returns its removal. */
export function subscribeCalendarSystem(listener: (system: CalendarSystem) => void): () => void {
  const handler = (event: Event) => listener((event as CustomEvent<CalendarSystem>).detail);
  events.addEventListener(EVENT, handler);
  return () => events.removeEventListener(EVENT, handler);
}

// Hijri month names for the Kazakh Latin interface, where no engine formats them.
const HIJRI_LATIN: ReadonlyArray<readonly [string, string]> = [
  ["Muharram", "Muh"],
  ["Safar", "Saf"],
  ["Rabi al-aual", "Rabi I"],
  ["Rabi as-sani", "Rabi II"],
  ["Jumada al-aual", "Jum I"],
  ["Jumada as-sani", "Jum II"],
  ["Rajab", "Raj"],
  ["Shaghban", "Shagh"],
  ["Ramazan", "Ram"],
  ["Shaual", "Shau"],
  ["Zulqaghda", "Zulq"],
  ["Zulhijja", "Zulh"],
];

/** A day's label with the requested parts, in the chosen calendar system. */
export function formatCalendarLabel(
  value: CalendarDate,
  system: CalendarSystem,
  options: DateTextOptions,
): string {
  if (system === "hijri" && readLanguage() === "kk-Latn") {
    const h = hijriParts(value);
    const words: string[] = [];
    if (options.weekday)
      words.push(qslText(formatDateText(value, { weekday: options.weekday }, false, "kk-Cyrl")));
    if (options.day) words.push(String(h.day));
    if (options.month) {
      const names = HIJRI_LATIN[h.month - 1];
      words.push(names ? names[options.month === "short" ? 1 : 0] : String(h.month));
    }
    if (options.year) words.push(String(h.year));
    return words.join(" ");
  }
  return formatDateText(value, options, system === "hijri");
}

/** True when both days lie in the same month of the chosen system. */
export function sameCalendarMonth(
  a: CalendarDate,
  b: CalendarDate,
  system: CalendarSystem,
): boolean {
  if (system === "gregorian") return a.slice(0, 7) === b.slice(0, 7);
  const x = hijriParts(a);
  const y = hijriParts(b);
  return x.year === y.year && x.month === y.month;
}

// A Hijri month has 29 or 30 days, so 35 steps always reach a month boundary.
const MAX_WALK = 35;

/** The Gregorian day on which the value's month of the chosen system begins. */
export function startOfCalendarMonth(value: CalendarDate, system: CalendarSystem): CalendarDate {
  if (system === "gregorian") {
    utcNoon(value);
    return `${value.slice(0, 7)}-01`;
  }
  let day = value;
  for (let step = 0; step <= MAX_WALK; step++) {
    if (hijriParts(day).day === 1) return day;
    day = utcAddDays(day, -1);
  }
  return value;
}

/** The first day of the year of the chosen system that contains the value. */
export function startOfCalendarYear(value: CalendarDate, system: CalendarSystem): CalendarDate {
  if (system === "gregorian") {
    utcNoon(value);
    return `${value.slice(0, 4)}-01-01`;
  }
  const start = startOfCalendarMonth(value, "hijri");
  return shiftCalendarMonth(start, -(hijriParts(start).month - 1), "hijri");
}

/** Gregorian: addMonths in UTC. Hijri: the first day of the Hijri month n months away. */
export function shiftCalendarMonth(
  value: CalendarDate,
  n: number,
  system: CalendarSystem,
): CalendarDate {
  if (system === "gregorian") return utcAddMonths(value, n);
  let day = startOfCalendarMonth(value, "hijri");
  const direction = n < 0 ? -1 : 1;
  for (let i = 0; i < Math.abs(n); i++) {
    const from = hijriParts(day);
    let next = day;
    for (let step = 0; step < MAX_WALK; step++) {
      next = utcAddDays(next, direction);
      const h = hijriParts(next);
      if (h.day === 1 && (h.month !== from.month || h.year !== from.year)) break;
    }
    day = next;
  }
  return day;
}

/** Six weeks of days from the week start on or before the start of the system's month. */
export function monthGridDatesForSystem(
  month: CalendarDate,
  weekStart: WeekStart,
  system: CalendarSystem,
): CalendarDate[] {
  const start = startOfCalendarMonth(month, system);
  const first = utcAddDays(start, -daysSinceWeekStart(utcNoon(start).getUTCDay(), weekStart));
  return Array.from({ length: 42 }, (_, i) => utcAddDays(first, i));
}

/** The long month name of the chosen system, capitalised. */
export function calendarMonthName(value: CalendarDate, system: CalendarSystem): string {
  return upperFirst(formatCalendarLabel(value, system, { month: "long" }));
}

/** The anchor one step of the view forward or back; Hijri months and years land on a month's first day. */
export function shiftCalendarViewAnchor(
  anchor: CalendarDate,
  view: CalendarView,
  direction: 1 | -1,
  system: CalendarSystem,
): CalendarDate {
  if (system === "hijri" && view === "month") return shiftCalendarMonth(anchor, direction, system);
  if (system === "hijri" && view === "year")
    return shiftCalendarMonth(anchor, 12 * direction, system);
  return shiftCalendarAnchor(anchor, view, direction);
}

/** The period title in the chosen system (compact applies to Gregorian only). */
export function calendarViewTitle(
  anchor: CalendarDate,
  view: CalendarView,
  weekStart: WeekStart,
  system: CalendarSystem,
  visibleWeekDays = 14,
  compact = false,
): string {
  if (system === "gregorian")
    return calendarPeriodTitle(anchor, view, weekStart, visibleWeekDays, compact);
  if (view === "year") return String(hijriParts(anchor).year);
  if (view === "month") return `${calendarMonthName(anchor, system)} ${hijriParts(anchor).year}`;
  const dates = titleDates(anchor, view, weekStart, visibleWeekDays);
  const first = dates[0]!;
  const last = dates[dates.length - 1]!;
  if (dates.length === 1)
    return formatCalendarLabel(first, system, { day: "numeric", month: "long", year: "numeric" });
  const from = formatCalendarLabel(first, system, { day: "numeric", month: "short" });
  const to = formatCalendarLabel(last, system, { day: "numeric", month: "short", year: "numeric" });
  return `${from} — ${to}`;
}
