import type { ReactNode } from "react";
import {
  formatCalendarLabel,
  hijriParts,
  monthGridDates,
  monthGridDatesForSystem,
  sameCalendarMonth,
  todayCalendarDate,
  weekdayHeads,
  type CalendarDate,
  type CalendarSystem,
  type WeekStart,
} from "../../calendar";
import { CALENDAR_DATE_ATTR } from "../../drag/dropZones";

export interface MonthGridProps {
  /** A day of the month to show. */
  month: CalendarDate;
  value?: CalendarDate | null;
  /** Small grid: two-letter heads, days outside the month not reached by Tab. */
  compact?: boolean;
  className?: string;
  onSelect?: (day: CalendarDate) => void;
  renderDay?: (day: CalendarDate) => ReactNode;
  weekStart?: WeekStart;
  system?: CalendarSystem;
  /** One-letter weekday heads. */
  letters?: boolean;
}

const FULL_DATE = { day: "numeric", month: "long", year: "numeric" } as const;

/** The 6 × 7 grid of one month, shared by the calendar's month and year scales and the date picker. */
export function MonthGrid({
  month,
  value,
  compact = false,
  className,
  onSelect,
  renderDay,
  weekStart = "monday",
  system = "gregorian",
  letters = false,
}: MonthGridProps) {
  const days =
    system === "hijri"
      ? monthGridDatesForSystem(month, weekStart, system)
      : monthGridDates(month, weekStart);
  const heads = weekdayHeads(weekStart, system, letters);
  const today = todayCalendarDate();
  const classes = ["month-grid", compact ? "compact" : null, className].filter(Boolean).join(" ");
  return (
    <div className={classes}>
      <div className="month-grid-heads" aria-hidden="true">
        {heads.map((head) => (
          <div key={head.full} className="month-grid-head" title={head.full}>
            {compact && !letters ? [...head.name].slice(0, 2).join("") : head.name}
          </div>
        ))}
      </div>
      <div className="month-grid-days">
        {days.map((day, place) => {
          const outside = !sameCalendarMonth(day, month, system);
          const selected = value === day;
          const cell = [
            "month-grid-cell",
            outside ? "outside" : null,
            day === today ? "today" : null,
            selected ? "selected" : null,
          ]
            .filter(Boolean)
            .join(" ");
          const number =
            system === "hijri" ? String(hijriParts(day).day) : String(Number(day.slice(8)));
          // By place, so that a new month updates the cells rather than building them again.
          return (
            <div key={place} className={cell} {...{ [CALENDAR_DATE_ATTR]: day }}>
              <button
                type="button"
                className="month-grid-day"
                aria-label={formatCalendarLabel(day, system, FULL_DATE)}
                aria-pressed={selected}
                tabIndex={compact && outside ? -1 : undefined}
                onClick={() => onSelect?.(day)}
              >
                {number}
              </button>
              {renderDay?.(day)}
            </div>
          );
        })}
      </div>
    </div>
  );
}
