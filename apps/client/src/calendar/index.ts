export {
  addDays,
  addMonths,
  datesForView,
  formatCalendarDate,
  monthGridDates,
  parseCalendarDate,
  sameMonth,
  shiftCalendarAnchor,
  startOfMonth,
  startOfWeek,
  todayCalendarDate,
  type CalendarDate,
  type CalendarView,
  type WeekStart,
} from "./gregorian";
export { calendarPeriodTitle, formatShortDate, monthName } from "./periodTitle";
export { hijriParts, type HijriParts } from "./hijri";
export { formatDateText, type DateTextOptions } from "./dateText";
export {
  calendarMonthName,
  calendarViewTitle,
  formatCalendarLabel,
  monthGridDatesForSystem,
  readCalendarSystem,
  sameCalendarMonth,
  shiftCalendarMonth,
  shiftCalendarViewAnchor,
  startOfCalendarMonth,
  startOfCalendarYear,
  subscribeCalendarSystem,
  writeCalendarSystem,
  type CalendarSystem,
} from "./calendarSystem";
export { weekdayHeads, type WeekdayHead } from "./weekdays";
