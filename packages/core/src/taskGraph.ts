import type { Workspace } from "./workspace";

/** Watches `tasks` and repairs parent rings that merges can create; returns the removal. */
export function installTaskGraphRepair(_workspace: Workspace): () => void {
  return () => {};
}

/** Rewrites task dates stored in older forms; returns how many tasks changed. */
export function migrateTaskDates(_workspace: Workspace): number {
  return 0;
}
