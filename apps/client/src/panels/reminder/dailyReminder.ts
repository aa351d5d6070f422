// When the daily reminder is due: once per space per day, a day beginning at 06:00 local time.
// Whether it was shown is a fact of this device, kept in the page's local storage and, through a
// crash, in its copy.
import { writeRecord } from "../../storage/durableRecords";

/** The hour at which a new reminder day begins. */
export const DAY_STARTS_AT_HOUR = 6;

const SHOWN_KEY = "mivo-daily-reminder-shown:";
// Written by earlier versions: still read, never written or removed.
const OLDER_SHOWN_KEY = "mivo-ostrevel-shown:";

export interface ReminderReader {
  getItem(key: string): string | null;
}
export interface ReminderWriter {
  setItem(key: string, value: string): void;
}

// Days marked on this page when storage refused the write, so a refusing storage does not bring
// the dialog back on every focus.
const shownInMemory = new Map<string, string>();

function pageStorage(): Storage {
  return globalThis.localStorage;
}

const durableWriter: ReminderWriter = { setItem: writeRecord };

/**
 * The reminder day of a moment as `YYYY-MM-DD`. The local clock's hour is set back, not the
 * instant: on a daylight-saving day six hours of clock time are not six hours of real time.
 */
export function reminderDayKey(moment: Date = new Date()): string {
  const copy = new Date(moment.getTime());
  copy.setHours(copy.getHours() - DAY_STARTS_AT_HOUR);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${String(copy.getFullYear()).padStart(4, "0")}-${pad(copy.getMonth() + 1)}-${pad(copy.getDate())}`;
}

function readKey(storage: ReminderReader, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** Whether the space's reminder is still due on the moment's reminder day. */
export function shouldShowDailyReminder(
  spaceId: string,
  storage: ReminderReader = pageStorage(),
  moment: Date = new Date(),
): boolean {
  const today = reminderDayKey(moment);
  if (shownInMemory.get(spaceId) === today) return false;
  return (
    readKey(storage, SHOWN_KEY + spaceId) !== today &&
    readKey(storage, OLDER_SHOWN_KEY + spaceId) !== today
  );
}

/**
 * Records the moment's reminder day as shown for the space. A storage that refuses the write
 * leaves the day remembered for this page only; the caller is never stopped from closing.
 */
export function markDailyReminderShown(
  spaceId: string,
  storage: ReminderWriter = durableWriter,
  moment: Date = new Date(),
): void {
  const today = reminderDayKey(moment);
  try {
    storage.setItem(SHOWN_KEY + spaceId, today);
  } catch {
    shownInMemory.set(spaceId, today);
  }
}
