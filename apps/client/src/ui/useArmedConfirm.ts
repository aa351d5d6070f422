import { useCallback, useEffect, useRef, useState } from "react";

/** How long a first press stays armed. */
export const ARMED_CONFIRM_MS = 5_000;

/**
 * A destructive action that takes a second press: the first press arms it, a second within
 * `timeoutMs` runs it, and otherwise it disarms by itself. With a key, the arming belongs to that
 * key only: a press under another key (another item the same control now acts on) arms afresh.
 */
export function useArmedConfirm(
  timeoutMs = ARMED_CONFIRM_MS,
  key = "",
): {
  armed: boolean;
  press(action: () => void): void;
  disarm(): void;
} {
  const [armedKey, setArmedKey] = useState<string | null>(null);
  const armedRef = useRef<string | null>(null);
  const keyRef = useRef(key);
  keyRef.current = key;
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const set = useCallback((value: string | null) => {
    armedRef.current = value;
    setArmedKey(value);
  }, []);
  const disarm = useCallback(() => {
    clearTimeout(timer.current);
    set(null);
  }, [set]);
  const press = useCallback(
    (action: () => void) => {
      if (armedRef.current === keyRef.current) {
        disarm();
        action();
        return;
      }
      set(keyRef.current);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => set(null), timeoutMs);
    },
    [disarm, set, timeoutMs],
  );
  useEffect(() => () => clearTimeout(timer.current), []);
  return { armed: armedKey === key, press, disarm };
}
