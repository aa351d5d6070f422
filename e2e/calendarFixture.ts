// The calendar harness, served on the test server's origin (see harnessRoute).
import { harnessRoute } from "./buildPageScript";
import type { CalendarHarness } from "./fixtures/calendar/calendarHarness";

export type { CalendarHarness };

declare global {
  interface Window {
    calendarHarness: CalendarHarness;
  }
}

export const CALENDAR_HARNESS_PATH = "/__calendar-harness.html";

/** Serves the harness page at `CALENDAR_HARNESS_PATH`. */
export const routeCalendarHarness = harnessRoute(
  new URL("./fixtures/calendar/calendarHarness.ts", import.meta.url),
  "MivoCalendarHarness",
  CALENDAR_HARNESS_PATH,
);
