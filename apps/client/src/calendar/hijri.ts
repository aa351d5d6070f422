import type { CalendarDate } from "./gregorian";
import { utcNoon } from "./utcDays";

export interface HijriParts {
  year: number;
  month: number;
  day: number;
}

// The platform's own "islamic" calendar, not one of its variants; one formatter serves every call.
let numeric: Intl.DateTimeFormat | undefined;
// Month walks ask for the same days again and again; a bounded cache keeps them cheap.
const cache = new Map<CalendarDate, HijriParts>();
const CACHE_LIMIT = 4096;

/** The day's year, month and day in the platform's islamic calendar; a missing part is 0. */
export function hijriParts(value: CalendarDate): HijriParts {
  const known = cache.get(value);
  if (known) return { ...known };
  numeric ??= new Intl.DateTimeFormat("en-US-u-ca-islamic", {
    timeZone: "UTC",
    year: "numeric",
    month: "numeric",
    day: "numeric",
  });
  const out: HijriParts = { year: 0, month: 0, day: 0 };
  for (const part of numeric.formatToParts(utcNoon(value))) {
    if (part.type === "year" || part.type === "month" || part.type === "day") {
      const n = Number.parseInt(part.value, 10);
      out[part.type] = Number.isFinite(n) ? n : 0;
    }
  }
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(value, out);
  return { ...out };
}
