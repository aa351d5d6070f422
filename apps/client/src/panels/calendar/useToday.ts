import { useEffect, useState } from "react";
import { todayCalendarDate, type CalendarDate } from "../../calendar";

/** Today's local day, turning over at local midnight while the view stays open. */
export function useToday(): CalendarDate {
  const [today, setToday] = useState(todayCalendarDate);
  const [wakes, setWakes] = useState(0);
  useEffect(() => {
    const midnight = new Date();
    midnight.setHours(24, 0, 0, 0);
    const timer = setTimeout(
      () => {
        setToday(todayCalendarDate());
        // A timer that fires a little early re-arms rather than waiting for the next redraw.
        setWakes((n) => n + 1);
      },
      Math.max(0, midnight.getTime() - Date.now()),
    );
    return () => clearTimeout(timer);
  }, [today, wakes]);
  return today;
}
