// The daily reminder: when it is due, the dialog that shows it, and the shell's check.
export {
  DAY_STARTS_AT_HOUR,
  markDailyReminderShown,
  reminderDayKey,
  shouldShowDailyReminder,
  type ReminderReader,
  type ReminderWriter,
} from "./dailyReminder";
export { DailyReminderDialog } from "./DailyReminderDialog";
export { useDailyReminderCheck } from "./useDailyReminderCheck";
