import { useEffect, useState } from "react";
import { todayCalendarDate, type CalendarDate } from "../../calendar";

// Timers do not run while the machine sleeps: one armed for midnight before a night's sleep would
// go off hours after waking. The day is therefore looked at again at least this often.
const LONGEST_WAIT_MS = 60_000;

/** Today's local day, turning over at local midnight while the view stays open. */
export function useToday(): CalendarDate {
  const [today, setToday] = useState(todayCalendarDate);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const check = () => setToday(todayCalendarDate());
    const arm = () => {
      const midnight = new Date();
      midnight.setHours(24, 0, 0, 0);
      const wait = Math.min(LONGEST_WAIT_MS, Math.max(0, midnight.getTime() - Date.now()));
      timer = setTimeout(() => {
        check();
        arm();
      }, wait);
    };
    arm();
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", check);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", check);
    };
  }, []);
  return today;
}
