import { useEffect, useRef } from "react";
import { pageSpace } from "../../hooks/pageSpace";
import { activeSpaceId } from "../../storage/spaces";
import { shouldShowDailyReminder } from "./dailyReminder";

/**
 * While enabled, checks at once and on every focus and visibility change whether the active
 * space's reminder is due, and calls `open` when it is.
 */
export function useDailyReminderCheck(enabled: boolean, open: () => void): void {
  const latest = useRef(open);
  latest.current = open;
  useEffect(() => {
    if (!enabled) return;
    const check = () => {
      if (document.visibilityState !== "visible") return;
      if (pageSpace().workspace.dailyReminder().trim() === "") return;
      if (shouldShowDailyReminder(activeSpaceId())) latest.current();
    };
    check();
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", check);
    return () => {
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", check);
    };
  }, [enabled]);
}
