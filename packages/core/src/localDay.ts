/** A local calendar day `YYYY-MM-DD`, never a moment. */
export type CalendarDate = string;

const DAY_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

function pad(n: number, width: number): string {
  return String(n).padStart(width, "0");
}

/** The local day (in this device's time zone) of a moment, as `YYYY-MM-DD`. */
export function localDayOf(moment: number | Date): CalendarDate {
  const d = typeof moment === "number" ? new Date(moment) : moment;
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
}

/** True when the text has the shape `YYYY-MM-DD`, whether or not the day exists. */
export function hasCalendarDateShape(value: string): boolean {
  return DAY_SHAPE.test(value);
}

/** True when the text is `YYYY-MM-DD` and names a day that exists (no 2026-02-30). */
export function isCalendarDate(value: unknown): value is CalendarDate {
  if (typeof value !== "string" || !DAY_SHAPE.test(value)) return false;
  const [y, m, d] = value.split("-").map(Number) as [number, number, number];
  // Noon, so that no daylight-saving change can move the day.
  const date = new Date(y, m - 1, d, 12);
  date.setFullYear(y);
  return localDayOf(date) === value;
}
