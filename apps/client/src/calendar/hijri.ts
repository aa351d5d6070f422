import type { CalendarDate } from "./gregorian";
import { utcNoon } from "./utcDays";

export interface HijriParts {
  year: number;
  month: number;
  day: number;
}

// The platform's own "islamic" calendar, not one of its variants; one formatter serves every call.
let numeric: Intl.DateTimeFormat | undefined;

/** The day's year, month and day in the platform's islamic calendar; a missing part is 0. */
export function hijriParts(value: CalendarDate): HijriParts {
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
  return out;
}
