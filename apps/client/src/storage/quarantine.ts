import { writeRecord } from "./durableRecords";
import { isRecord, readStoredJson } from "./pageStorage";
import { adoptSpace, forgetSpace, listSpaces } from "./spaces";

/** A space removed on another device, kept here for a while. */
export interface QuarantinedSpace {
  id: string;
  name: string;
  /** ISO time of the removal. */
  removedAt: string;
}

export const QUARANTINE_KEY = "mivo:spaceQuarantine";
/** How long a removed space's data stays on this device: 30 days. */
export const QUARANTINE_MS = 2_592_000_000;
const DAY_MS = 86_400_000;

/** The valid quarantine records. */
export function quarantinedSpaces(): QuarantinedSpace[] {
  const value = readStoredJson(QUARANTINE_KEY);
  if (!Array.isArray(value)) return [];
  return value
    .filter(
      (entry): entry is QuarantinedSpace =>
        isRecord(entry) &&
        typeof entry.id === "string" &&
        entry.id !== "" &&
        typeof entry.name === "string" &&
        typeof entry.removedAt === "string",
    )
    .map(({ id, name, removedAt }) => ({ id, name, removedAt }));
}

function writeQuarantine(records: QuarantinedSpace[]): void {
  writeRecord(QUARANTINE_KEY, JSON.stringify(records));
}

// A damaged or future time never expires: deleting on a wrong clock would be for good.
function elapsedMs(record: QuarantinedSpace, now: number): number | null {
  const removedAt = Date.parse(record.removedAt);
  if (Number.isNaN(removedAt) || removedAt > now) return null;
  return now - removedAt;
}

/** Whether the record's 30 days are over. */
export function quarantineHasExpired(record: QuarantinedSpace, now: number = Date.now()): boolean {
  const elapsed = elapsedMs(record, now);
  return elapsed !== null && elapsed >= QUARANTINE_MS;
}

/** Whole days left, rounded up, never below 0; 30 for a damaged or future time. */
export function quarantineDaysLeft(record: QuarantinedSpace, now: number = Date.now()): number {
  const elapsed = elapsedMs(record, now);
  if (elapsed === null) return QUARANTINE_MS / DAY_MS;
  return Math.max(0, Math.ceil((QUARANTINE_MS - elapsed) / DAY_MS));
}

/** Moves a listed space off the list into quarantine; false when unlisted or the last space. */
export function quarantineSpace(id: string): boolean {
  const space = listSpaces().find((entry) => entry.id === id);
  if (space === undefined || !forgetSpace(id)) return false;
  const records = quarantinedSpaces().filter((record) => record.id !== id);
  writeQuarantine([...records, { id, name: space.name, removedAt: new Date().toISOString() }]);
  return true;
}

/** Lists the space again as a space of this device and drops its record; false without a record. */
export function restoreQuarantinedSpace(id: string): boolean {
  const record = quarantinedSpaces().find((entry) => entry.id === id);
  if (record === undefined) return false;
  adoptSpace(record.id, record.name);
  dropQuarantineRecord(id);
  return true;
}

/** Removes the space's quarantine record. */
export function dropQuarantineRecord(id: string): void {
  const records = quarantinedSpaces();
  if (!records.some((record) => record.id === id)) return;
  writeQuarantine(records.filter((record) => record.id !== id));
}
