import { useCallback, useEffect, useRef, useState } from "react";
import { appPinSet, idleTimeout, subscribeAppLock } from "../storage/appLock";
import {
  idleLockDecision,
  noteActivity,
  noteVisibility,
  startIdleLock,
  type IdleLockState,
} from "../storage/idleLock";

// Whether the PIN has been given since this page loaded. A reload, or a killed app started again,
// must not open decrypted data without the PIN: every page load with a PIN set starts locked.
let passedThisPage = false;

const ACTIVITY = ["pointerdown", "keydown", "wheel"] as const;

function pageHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

/** Covers decrypted data with the PIN screen after the idle time-out; counts only while armed. */
export function useAppLock(armed: boolean): { locked: boolean; unlock: () => void } {
  const [locked, setLockedState] = useState(() => appPinSet() && !passedThisPage);
  const lockedRef = useRef(locked);
  const [generation, setGeneration] = useState(0);

  const setLocked = useCallback((value: boolean) => {
    lockedRef.current = value;
    if (value) passedThisPage = false;
    setLockedState(value);
  }, []);

  useEffect(() => {
    let stopWatching = () => {};

    const watch = (): (() => void) => {
      let idle: IdleLockState = startIdleLock(Date.now(), pageHidden());
      let timer: ReturnType<typeof setTimeout> | undefined;
      // A fired timer decides again rather than locking: a mobile system wakes overdue timers
      // before it reports that the page is visible again.
      const decide = () => {
        clearTimeout(timer);
        const decision = idleLockDecision(idle, Date.now(), idleTimeout());
        if (decision.kind === "lock") setLocked(true);
        else if (decision.kind === "wait") timer = setTimeout(decide, decision.ms);
      };
      const onActivity = () => {
        // Touching the PIN screen itself is not activity that keeps the data open.
        if (lockedRef.current) return;
        idle = noteActivity(idle, Date.now());
        decide();
      };
      // Coming back is not activity, or the lock would never fire.
      const onVisibility = () => {
        idle = noteVisibility(idle, pageHidden());
        decide();
      };
      for (const type of ACTIVITY) window.addEventListener(type, onActivity, { passive: true });
      document.addEventListener("visibilitychange", onVisibility);
      decide();
      return () => {
        clearTimeout(timer);
        for (const type of ACTIVITY) window.removeEventListener(type, onActivity);
        document.removeEventListener("visibilitychange", onVisibility);
      };
    };

    const restart = () => {
      stopWatching();
      stopWatching = () => {};
      if (!appPinSet()) {
        // Removing the PIN lifts a lock already on screen.
        setLocked(false);
        return;
      }
      if (armed && !lockedRef.current) stopWatching = watch();
    };

    restart();
    const unsubscribe = subscribeAppLock(restart);
    return () => {
      unsubscribe();
      stopWatching();
    };
  }, [armed, generation, setLocked]);

  const unlock = useCallback(() => {
    passedThisPage = true;
    lockedRef.current = false;
    setLockedState(false);
    // A fresh count; without it the lock would fire only once per page.
    setGeneration((n) => n + 1);
  }, []);

  return { locked, unlock };
}
