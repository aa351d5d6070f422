import { useCallback, useEffect, useRef, useState } from "react";

/** How long a first press stays armed. */
export const ARMED_CONFIRM_MS = 5_000;

/**
 * A destructive action that takes a second press: the first press arms it, a second within
 * `timeoutMs` runs it, and otherwise it disarms by itself.
 */
export function useArmedConfirm(timeoutMs = ARMED_CONFIRM_MS): {
  armed: boolean;
  press(action: () => void): void;
  disarm(): void;
} {
  const [armed, setArmed] = useState(false);
  const armedRef = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const set = useCallback((value: boolean) => {
    armedRef.current = value;
    setArmed(value);
  }, []);
  const disarm = useCallback(() => {
    clearTimeout(timer.current);
    set(false);
  }, [set]);
  const press = useCallback(
    (action: () => void) => {
      if (armedRef.current) {
        disarm();
        action();
        return;
      }
      set(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => set(false), timeoutMs);
    },
    [disarm, set, timeoutMs],
  );
  useEffect(() => () => clearTimeout(timer.current), []);
  return { armed, press, disarm };
}
