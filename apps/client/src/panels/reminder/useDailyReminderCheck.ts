import { useEffect, useRef } from "react";
import { pageSpace } from "../../hooks/pageSpace";
import { shouldShowDailyReminder } from "./dailyReminder";

/**
 * While enabled, checks at once and on every focus and visibility change whether the reminder of
 * `spaceId`, the space this page opened, is due, and calls `open` when it is.
 */
export function useDailyReminderCheck(spaceId: string, enabled: boolean, open: () => void): void {
  const latest = useRef(open);
  latest.current = open;
  useEffect(() => {
    if (!enabled) return;
    const check = () => {
      if (document.visibilityState !== "visible") return;
      if (pageSpace().workspace.dailyReminder().trim() === "") return;
      if (shouldShowDailyReminder(spaceId)) latest.current();
    };
    check();
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", check);
    return () => {
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", check);
    };
  }, [spaceId, enabled]);
}
