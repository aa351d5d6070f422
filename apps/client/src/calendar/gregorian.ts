// Gregorian days in the local time zone. Every date is taken at local noon, so a daylight-saving
// change (which happens at night) can never move arithmetic onto another day.

/** A local day written `YYYY-MM-DD`. */
export type CalendarDate = string;

export type CalendarView = "day" | "3day" | "week" | "month" | "year";

export type WeekStart = "monday" | "sunday";

const SHAPE = /^(\d{4})-(\d{2})-(\d{2})$/;

function localNoon(year: number, monthIndex: number, day: number): Date {
  const date = new Date(2000, 0, 1, 12);
  // setFullYear keeps years below 100 literal, where the Date constructor would add 1900.
  date.setFullYear(year, monthIndex, day);
  return date;
}

/** The local date at 12:00 of the day; an invalid date unless the text names a real day. */
export function parseCalendarDate(value: string): Date {
  const match = SHAPE.exec(value);
  if (!match) return new Date(NaN);
  const date = localNoon(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return formatCalendarDate(date) === value ? date : new Date(NaN);
}

/** The local day of a date as `YYYY-MM-DD`. */
export function formatCalendarDate(date: Date): CalendarDate {
  if (Number.isNaN(date.getTime())) throw new RangeError("Cannot format an invalid date");
  const pad = (n: number, width: number) => String(n).padStart(width, "0");
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}

function parseStrict(value: CalendarDate): Date {
  const date = parseCalendarDate(value);
  if (Number.isNaN(date.getTime())) throw new RangeError(`Invalid calendar date: "${value}"`);
  return date;
}

/** Today's local day. */
export function todayCalendarDate(): CalendarDate {
  return formatCalendarDate(new Date());
}

/** The day n days later (earlier for negative n). */
export function addDays(value: CalendarDate, n: number): CalendarDate {
  const date = parseStrict(value);
  date.setDate(date.getDate() + n);
  return formatCalendarDate(date);
}

function daysInMonth(year: number, monthIndex: number): number {
  return localNoon(year, monthIndex + 1, 0).getDate();
}

/** The same day of the month n months later, clamped to the target month's last day. */
export function addMonths(value: CalendarDate, n: number): CalendarDate {
  const date = parseStrict(value);
  const target = date.getFullYear() * 12 + date.getMonth() + n;
  const year = Math.floor(target / 12);
  const monthIndex = target - year * 12;
  const day = Math.min(date.getDate(), daysInMonth(year, monthIndex));
  return formatCalendarDate(localNoon(year, monthIndex, day));
}

/** The first day of the value's month. */
export function startOfMonth(value: CalendarDate): CalendarDate {
  parseStrict(value);
  return `${value.slice(0, 7)}-01`;
}

/** How many days lie between the week start on or before a day and that day. */
export function daysSinceWeekStart(weekday: number, weekStart: WeekStart): number {
  return weekStart === "sunday" ? weekday : (weekday + 6) % 7;
}

/** The last Monday (or Sunday) on or before the value. */
export function startOfWeek(value: CalendarDate, weekStart: WeekStart = "monday"): CalendarDate {
  return addDays(value, -daysSinceWeekStart(parseStrict(value).getDay(), weekStart));
}

function run(first: CalendarDate, count: number): CalendarDate[] {
  const date = parseStrict(first);
  const out: CalendarDate[] = [];
  for (let i = 0; i < count; i++) {
    out.push(formatCalendarDate(date));
    date.setDate(date.getDate() + 1);
  }
  return out;
}

/** Six weeks of days from the week start on or before the first of the month. */
export function monthGridDates(
  month: CalendarDate,
  weekStart: WeekStart = "monday",
): CalendarDate[] {
  return run(startOfWeek(startOfMonth(month), weekStart), 42);
}

/** The days a view shows around its anchor; the year view has no day list. */
export function datesForView(
  anchor: CalendarDate,
  view: CalendarView,
  weekStart: WeekStart = "monday",
): CalendarDate[] {
  switch (view) {
    case "day":
      return [addDays(anchor, 0)];
    case "3day":
      return run(addDays(anchor, -1), 3);
    case "week":
      return run(startOfWeek(anchor, weekStart), 14);
    case "month":
      return monthGridDates(anchor, weekStart);
    default:
      throw new RangeError(`The ${view} view has no list of days`);
  }
}

/** The anchor one step of the view forward (direction 1) or back (-1). */
export function shiftCalendarAnchor(
  anchor: CalendarDate,
  view: CalendarView,
  direction: 1 | -1,
): CalendarDate {
  switch (view) {
    case "day":
    case "3day":
      return addDays(anchor, direction);
    case "week":
      return addDays(anchor, 7 * direction);
    case "month":
      return addMonths(anchor, direction);
    case "year": {
      const date = parseStrict(anchor);
      // No clamping here: 29 February rolls over to 1 March in a year without it.
      return formatCalendarDate(
        localNoon(date.getFullYear() + direction, date.getMonth(), date.getDate()),
      );
    }
  }
}

/** True when both days lie in the same Gregorian year and month. */
export function sameMonth(a: CalendarDate, b: CalendarDate): boolean {
  parseStrict(a);
  parseStrict(b);
  return a.slice(0, 7) === b.slice(0, 7);
}

/** Whole days from a to b, counted between noons. */
export function daysBetween(a: CalendarDate, b: CalendarDate): number {
  return Math.round((parseStrict(b).getTime() - parseStrict(a).getTime()) / 86_400_000);
}
