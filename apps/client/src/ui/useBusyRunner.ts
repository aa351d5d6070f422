import { useCallback, useEffect, useRef, useState } from "react";

/**
 * Runs one slow task at a time (a key derivation): `busy` disables the screen's button, and a run
 * asked for while one is going (Enter pressed again) is ignored.
 */
export function useBusyRunner(): {
  busy: boolean;
  run<T>(task: () => Promise<T>): Promise<T | undefined>;
} {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const run = useCallback(async <T>(task: () => Promise<T>): Promise<T | undefined> => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(true);
    try {
      return await task();
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  }, []);
  return { busy, run };
}
