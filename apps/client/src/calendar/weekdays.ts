import type { CalendarSystem } from "./calendarSystem";
import { formatCalendarLabel } from "./calendarSystem";
import type { CalendarDate, WeekStart } from "./gregorian";

// A known Sunday; the heads are that week's days from the week start on. Formatted at noon, so
// the weekday is the same in every zone.
const KNOWN_SUNDAY = 7;

/** One weekday head: the shown name and the full name for its tooltip. */
export interface WeekdayHead {
  name: string;
  full: string;
}

function knownDay(offset: number): CalendarDate {
  return `2024-01-${String(KNOWN_SUNDAY + offset).padStart(2, "0")}`;
}

/** The seven weekday heads from the week start, short (or single letters), first full stop removed. */
export function weekdayHeads(
  weekStart: WeekStart,
  system: CalendarSystem = "gregorian",
  letters = false,
): WeekdayHead[] {
  const first = weekStart === "sunday" ? 0 : 1;
  return Array.from({ length: 7 }, (_, i) => {
    const day = knownDay(first + i);
    const name = formatCalendarLabel(day, system, { weekday: letters ? "narrow" : "short" });
    const full = formatCalendarLabel(day, system, { weekday: "long" });
    return { name: name.replace(".", ""), full };
  });
}
