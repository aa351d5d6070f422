import { deleteDatabase } from "./databases";
import { idbFactory, requestResult, transactionDone } from "./idb";
import { tr } from "../i18n";

/** The restore request that survives a reload: a backup's whole text and the notes it replaces. */
export interface PendingRestore {
  backup: string;
  previousNoteIds: string[];
}

export const RESTORE_DB = "mivo:restore";
const RESTORE_STORE = "pending";
const RESTORE_KEY = "backup";

/** Opens the restore database; `created` tells whether this open made it. */
function openRestoreDb(factory: IDBFactory): Promise<{ db: IDBDatabase; created: boolean }> {
  return new Promise((resolve, reject) => {
    let created = false;
    const request = factory.open(RESTORE_DB, 1);
    request.onupgradeneeded = () => {
      created = true;
      request.result.createObjectStore(RESTORE_STORE);
    };
    request.onsuccess = () => resolve({ db: request.result, created });
    request.onerror = () => reject(request.error ?? new Error(tr("storage-did-not-open")));
  });
}

/**
 * Stores the restore request, replacing any earlier one. Resolves only when the transaction has
 * committed: the quota is checked at commit, and a request lost there would silently skip a restore.
 */
export async function writePendingRestore(request: PendingRestore): Promise<void> {
  const factory = idbFactory();
  if (!factory) throw new Error(tr("local-storage-is-not-available-in-this-browser"));
  const { db } = await openRestoreDb(factory);
  try {
    const tx = db.transaction(RESTORE_STORE, "readwrite");
    const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
    tx.objectStore(RESTORE_STORE).put(
      { backup: request.backup, previousNoteIds: [...request.previousNoteIds] },
      RESTORE_KEY,
    );
    await done;
  } finally {
    db.close();
  }
}

function isPendingRestore(value: unknown): value is PendingRestore {
  if (typeof value !== "object" || value === null) return false;
  const { backup, previousNoteIds } = value as Record<string, unknown>;
  return (
    typeof backup === "string" &&
    Array.isArray(previousNoteIds) &&
    previousNoteIds.every((id) => typeof id === "string")
  );
}

/**
 * The stored restore request, or null. It is not deleted here: it must survive a failed wipe or
 * apply, so that the next start tries again. A start without one leaves no database behind.
 */
export async function takePendingRestore(): Promise<PendingRestore | null> {
  const factory = idbFactory();
  if (!factory) return null;
  const { db, created } = await openRestoreDb(factory);
  if (created) {
    db.close();
    await deleteDatabase(RESTORE_DB, false);
    return null;
  }
  try {
    const tx = db.transaction(RESTORE_STORE, "readonly");
    const value: unknown = await requestResult(tx.objectStore(RESTORE_STORE).get(RESTORE_KEY));
    return isPendingRestore(value) ? value : null;
  } catch {
    return null;
  } finally {
    db.close();
  }
}

/** Removes the restore request, after a fully successful restore. */
export function clearPendingRestore(): Promise<void> {
  return deleteDatabase(RESTORE_DB, false);
}
