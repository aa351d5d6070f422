import { deviceSetting } from "../../hooks/deviceSetting";
import { CALENDAR_VIEWS } from "../../hooks/deviceSettings";
import type { CalendarView } from "../../calendar";

/** The last chosen scale, as stored; anything but the five scales reads as none. */
export const calendarViewSetting = deviceSetting<CalendarView | null>({
  key: "mivo-calendar-view",
  parse: (text) =>
    (CALENDAR_VIEWS as readonly string[]).includes(text) ? (text as CalendarView) : null,
  format: (view) => view ?? "",
  fallback: () => null,
  durable: true,
});

function shelfFlag(key: string) {
  return deviceSetting<boolean>({
    key,
    // Only "true" opens a shelf; any other text reads as closed.
    parse: (text) => text === "true",
    format: (open) => (open ? "true" : "false"),
    fallback: () => false,
    durable: true,
  });
}

/** Whether the No-date shelf is open. */
export const unscheduledOpenSetting = shelfFlag("mivo-calendar-unscheduled-open");
/** Whether the Overdue shelf is open. */
export const overdueOpenSetting = shelfFlag("mivo-calendar-overdue-open");

/** The scale a newly mounted calendar shows: the stored one if enabled, else the first enabled. */
export function initialCalendarView(
  stored: CalendarView | null,
  enabled: readonly CalendarView[],
): CalendarView {
  if (stored !== null && enabled.includes(stored)) return stored;
  return CALENDAR_VIEWS.find((view) => enabled.includes(view)) ?? "day";
}
