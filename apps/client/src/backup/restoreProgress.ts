import { useSyncExternalStore } from "react";
import { createChangeSignal } from "../storage/changeSignal";

/** How far a restore being applied at start has got: note bodies written, of how many. */
export interface RestoreProgress {
  done: number;
  total: number;
}

let current: RestoreProgress | null = null;
const changes = createChangeSignal();

/** Records how far the restore under way has got; the start-up screen shows it. */
export function reportRestoreProgress(done: number, total: number): void {
  current = { done, total };
  changes.notify();
}

/** The progress of the restore under way on this page, or null when none has begun. */
export function useRestoreProgress(): RestoreProgress | null {
  return useSyncExternalStore(changes.subscribe, () => current);
}
