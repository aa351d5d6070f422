import type { CalendarDate } from "./gregorian";

// The calendar-system steps take each day at 12:00 UTC: Hijri conversion and labels then never
// depend on the local time zone. Kept apart from the local-noon Gregorian helpers on purpose.

const SHAPE = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAY_MS = 86_400_000;

function noonUtc(year: number, monthIndex: number, day: number): Date {
  const date = new Date(Date.UTC(2000, 0, 1, 12));
  date.setUTCFullYear(year, monthIndex, day);
  return date;
}

/** A calendar day as the instant 12:00 UTC of that day; throws on a day that does not exist. */
export function utcNoon(value: CalendarDate): Date {
  const match = SHAPE.exec(value);
  const date = match ? noonUtc(Number(match[1]), Number(match[2]) - 1, Number(match[3])) : null;
  if (!date || utcCalendarDate(date) !== value)
    throw new RangeError(`Invalid calendar date: "${value}"`);
  return date;
}

/** The UTC day of an instant as `YYYY-MM-DD`. */
export function utcCalendarDate(date: Date): CalendarDate {
  const pad = (n: number, width: number) => String(n).padStart(width, "0");
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}

/** The day n days later, stepped at 12:00 UTC. */
export function utcAddDays(value: CalendarDate, n: number): CalendarDate {
  return utcCalendarDate(new Date(utcNoon(value).getTime() + n * DAY_MS));
}

/** The same day n months later, clamped to the target month's last day, in UTC. */
export function utcAddMonths(value: CalendarDate, n: number): CalendarDate {
  const date = utcNoon(value);
  const target = date.getUTCFullYear() * 12 + date.getUTCMonth() + n;
  const year = Math.floor(target / 12);
  const monthIndex = target - year * 12;
  const last = noonUtc(year, monthIndex + 1, 0).getUTCDate();
  return utcCalendarDate(noonUtc(year, monthIndex, Math.min(date.getUTCDate(), last)));
}
