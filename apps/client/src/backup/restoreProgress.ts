import { useSyncExternalStore } from "react";
import { createChangeSignal } from "../storage/changeSignal";

/** How far a restore being applied at start has got: note bodies written, of how many. */
export interface RestoreProgress {
  done: number;
  total: number;
}

let current: RestoreProgress | null = null;
let told = true;
const changes = createChangeSignal();

/**
 * Records how far the restore under way has got; the start-up screen shows it. Bodies are written
 * faster than frames are painted: the screen is told once a frame, of the latest count, rather
 * than drawn again for every body while the restore waits on it.
 */
export function reportRestoreProgress(done: number, total: number): void {
  current = { done, total };
  if (!told) return;
  told = false;
  requestAnimationFrame(() => {
    told = true;
    changes.notify();
  });
}

/** The progress of the restore under way on this page, or null when none has begun. */
export function useRestoreProgress(): RestoreProgress | null {
  return useSyncExternalStore(changes.subscribe, () => current);
}
