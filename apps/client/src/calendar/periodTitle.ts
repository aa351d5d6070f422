import { tr } from "../i18n";
import { datePart, formatDateText, upperFirst, type DateTextOptions } from "./dateText";
import {
  datesForView,
  daysBetween,
  parseCalendarDate,
  todayCalendarDate,
  type CalendarDate,
  type CalendarView,
  type WeekStart,
} from "./gregorian";

const SHORT: DateTextOptions = { day: "numeric", month: "short" };
const SHORT_WITH_YEAR: DateTextOptions = { day: "numeric", month: "short", year: "numeric" };
const LONG: DateTextOptions = { day: "numeric", month: "long" };

const yearOf = (value: CalendarDate) => String(Number(value.slice(0, 4)));
const dayOf = (value: CalendarDate) => String(Number(value.slice(8, 10)));

/** "today", "tomorrow", "yesterday", or the day and short month; unreadable text comes back as is. */
export function formatShortDate(value: string): string {
  if (Number.isNaN(parseCalendarDate(value).getTime())) return value;
  const distance = daysBetween(todayCalendarDate(), value);
  if (distance === 0) return tr("today-2");
  if (distance === 1) return tr("tomorrow");
  if (distance === -1) return tr("yesterday");
  return formatDateText(value, SHORT);
}

/** The long (standalone) month name of the day in the interface locale, capitalised. */
export function monthName(value: CalendarDate): string {
  return upperFirst(formatDateText(value, { month: "long" }));
}

/** The days a title speaks of: a week view shows only its visible days. */
export function titleDates(
  anchor: CalendarDate,
  view: CalendarView,
  weekStart: WeekStart,
  visibleWeekDays: number,
): CalendarDate[] {
  const dates = datesForView(anchor, view, weekStart);
  return view === "week" ? dates.slice(0, Math.max(1, visibleWeekDays)) : dates;
}

/** The Gregorian title of a calendar period in the interface locale. */
export function calendarPeriodTitle(
  anchor: CalendarDate,
  view: CalendarView,
  weekStart: WeekStart = "monday",
  visibleWeekDays = 14,
  compact = false,
): string {
  if (Number.isNaN(parseCalendarDate(anchor).getTime()))
    throw new RangeError(`Invalid calendar date: "${anchor}"`);
  if (view === "year") return yearOf(anchor);
  if (compact && view !== "month") {
    const dates = titleDates(anchor, view, weekStart, visibleWeekDays);
    const first = dates[0]!;
    const last = dates[dates.length - 1]!;
    const thisYear = yearOf(todayCalendarDate());
    const showYear = yearOf(first) !== thisYear || yearOf(last) !== thisYear;
    const short = (value: CalendarDate) =>
      formatDateText(value, showYear ? SHORT_WITH_YEAR : SHORT);
    if (dates.length === 1) return short(first);
    if (first.slice(0, 7) !== last.slice(0, 7)) return `${short(first)} — ${short(last)}`;
    const range = `${dayOf(first)}–${dayOf(last)} ${datePart(first, SHORT, "month")}`;
    return showYear ? `${range} ${yearOf(first)}` : range;
  }
  if (view === "month")
    return upperFirst(formatDateText(anchor, { month: "long", year: "numeric" }));
  const dates = titleDates(anchor, view, weekStart, visibleWeekDays);
  const first = dates[0]!;
  const last = dates[dates.length - 1]!;
  if (dates.length === 1) return upperFirst(formatDateText(first, { ...LONG, year: "numeric" }));
  if (yearOf(first) !== yearOf(last))
    return `${formatDateText(first, SHORT_WITH_YEAR)} — ${formatDateText(last, SHORT_WITH_YEAR)}`;
  if (first.slice(0, 7) !== last.slice(0, 7))
    return `${formatDateText(first, SHORT)} — ${formatDateText(last, SHORT)}, ${yearOf(first)}`;
  // The month as it reads inside a date: the genitive in Russian ("16–22 августа").
  return `${dayOf(first)}–${dayOf(last)} ${datePart(first, LONG, "month")} ${yearOf(first)}`;
}
