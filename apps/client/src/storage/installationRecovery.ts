import { canListDatabases, deleteSpaceDatabases } from "./databases";
import { LostRecordsError, restoreLostRecords } from "./durableRecords";
import { removeSpaceEnvelope } from "./keyStore";
import { dropQuarantineRecord } from "./quarantine";
import { readRecordStores, RECORD_COPIES, SPACE_ERASURES } from "./recordsDb";
import { otherSpaceHolders } from "./spaceClaim";
import { endSpaceErasure, unfinishedSpaceErasures } from "./spaceErasures";
import { forgetSpace, LEGACY_SPACE_ID, listSpaces, needsFirstSpaceSetup } from "./spaces";

// What a crash can leave of the installation's own records, mended before anything reads them:
// the page binds to its space once, from the registry, when it loads.

/**
 * Finishes an erasure cut short: the rest of the databases, then the envelope and the entry.
 * When a database is still held by another window, the space leaves the list at once (it would
 * open half deleted) and keeps its envelope until its data is gone.
 */
async function finishSpaceErasure(spaceId: string): Promise<void> {
  // An engine that cannot list its databases never began one: nothing was deleted.
  if (!canListDatabases()) return;
  const listed = !needsFirstSpaceSetup() && listSpaces().some((space) => space.id === spaceId);
  // With no page holding the space, what holds a database is a page going away: waited for.
  const alone = (await otherSpaceHolders(spaceId, false)) === "none";
  let deleted = true;
  try {
    await deleteSpaceDatabases(spaceId, spaceId === LEGACY_SPACE_ID, alone);
  } catch {
    deleted = false;
  }
  // The last space stays, empty, with its envelope: a vault space without one could never open.
  const kept = listed && !forgetSpace(spaceId);
  if (!deleted) return;
  if (!kept) {
    removeSpaceEnvelope(spaceId);
    dropQuarantineRecord(spaceId);
  }
  await endSpaceErasure(spaceId);
}

let unrestored: LostRecordsError | null = null;

/**
 * Record writes a crash took from local storage that this start could not put back, or null.
 * Without them the installation reads as missing, and a first run would delete its data.
 */
export function unrestoredRecords(): LostRecordsError | null {
  return unrestored;
}

/**
 * Puts back the record writes local storage lost and finishes every space erasure cut short.
 * Never fails: a start goes on with whatever could not be mended.
 */
export async function recoverInstallation(): Promise<void> {
  const read = readRecordStores([RECORD_COPIES, SPACE_ERASURES]);
  read.catch(() => {});
  try {
    await restoreLostRecords(async () => (await read)[RECORD_COPIES]);
  } catch (error) {
    // The records stay as local storage has them; known lost ones must stop the start.
    if (error instanceof LostRecordsError) unrestored = error;
  }
  let erasures: string[] = [];
  try {
    erasures = await unfinishedSpaceErasures(async () => (await read)[SPACE_ERASURES]);
  } catch {
    return;
  }
  for (const spaceId of erasures) await finishSpaceErasure(spaceId).catch(() => {});
}
