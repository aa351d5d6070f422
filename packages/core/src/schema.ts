import { hasCalendarDateShape, localDayOf } from "./localDay";
import type { SpaceState } from "./spaceState";
import { entriesOf, updateTask } from "./tasks";
import { ensureVersionArrays } from "./versionMarks";

export const SCHEMA_VERSION = 1;

/** Raised when the stored data was written by a newer schema than this build understands. */
export class SchemaTooNewError extends Error {
  readonly stored: number;
  readonly supported: number;
  constructor(stored: number, supported: number) {
    super(`data schema ${stored} is newer than supported ${supported}`);
    this.name = "SchemaTooNewError";
    this.stored = stored;
    this.supported = supported;
  }
}

export interface MigrationResult {
  from: number;
  to: number;
  changed: number;
}

/** The schema the stored data was written with; 0 before the first migration. */
export function schemaVersion(s: SpaceState): number {
  const v = s.meta.get("schemaVersion");
  return typeof v === "number" ? v : 0;
}

/** Brings stored data up to this build's schema; refuses data from a newer one before writing. */
export function runMigrations(s: SpaceState): MigrationResult {
  const from = schemaVersion(s);
  if (from > SCHEMA_VERSION) throw new SchemaTooNewError(from, SCHEMA_VERSION);
  let changed = 0;
  if (from < 1) changed = migrateTaskDates(s);
  if (from !== SCHEMA_VERSION) s.transact(() => s.meta.set("schemaVersion", SCHEMA_VERSION));
  ensureVersionArrays(s);
  return { from, to: SCHEMA_VERSION, changed };
}

/** Rewrites task dates stored as moments into local days; returns how many tasks changed. */
export function migrateTaskDates(s: SpaceState): number {
  let changed = 0;
  s.transact(() => {
    for (const [id, map] of entriesOf(s.tasks)) {
      const due = map.get("due");
      if (typeof due !== "string" || hasCalendarDateShape(due)) continue;
      const ms = Date.parse(due);
      if (Number.isNaN(ms)) continue;
      updateTask(s, id, { due: localDayOf(ms) });
      changed++;
    }
  });
  return changed;
}
