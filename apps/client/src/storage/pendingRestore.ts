import { deleteDatabase } from "./databases";
import { idbFactory, requestResult, transactionDone } from "./idb";
import { tr } from "../i18n";

/** The restore request that survives a reload: a backup's whole text and the notes it replaces. */
export interface PendingRestore {
  backup: string;
  previousNoteIds: string[];
  /**
   * The space it replaces. Requests filed before it was kept have none and go to whichever space
   * starts next, as they always did.
   */
  spaceId?: string;
}

export const RESTORE_DB = "mivo:restore";
const RESTORE_STORE = "pending";
const RESTORE_KEY = "backup";

/** Opens the restore database, making it when there is none. */
function openRestoreDb(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(RESTORE_DB, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(RESTORE_STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(tr("storage-did-not-open")));
  });
}

/** Stores one entry of the restore database; resolves only once the transaction committed. */
async function writeRestoreEntry(key: string, value: unknown): Promise<void> {
  const factory = idbFactory();
  if (!factory) throw new Error(tr("local-storage-is-not-available-in-this-browser"));
  const db = await openRestoreDb(factory);
  try {
    const tx = db.transaction(RESTORE_STORE, "readwrite");
    const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
    tx.objectStore(RESTORE_STORE).put(value, key);
    await done;
  } finally {
    db.close();
  }
}

/**
 * The restore database when it exists, else null: an open that would create it is undone. Making
 * and deleting an empty database at every start cost Chromium hundreds of milliseconds.
 */
function openExistingRestoreDb(factory: IDBFactory): Promise<IDBDatabase | null> {
  return new Promise((resolve, reject) => {
    let absent = false;
    const request = factory.open(RESTORE_DB, 1);
    request.onupgradeneeded = () => {
      absent = true;
      request.transaction?.abort();
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = (event) => {
      if (!absent) return reject(request.error ?? new Error(tr("storage-did-not-open")));
      event.preventDefault();
      resolve(null);
    };
  });
}

/** One entry of the restore database, or undefined; a start without one leaves no database. */
async function readRestoreEntry(key: string): Promise<unknown> {
  const factory = idbFactory();
  if (!factory) return undefined;
  const db = await openExistingRestoreDb(factory);
  if (!db) return undefined;
  try {
    const tx = db.transaction(RESTORE_STORE, "readonly");
    return await requestResult(tx.objectStore(RESTORE_STORE).get(key));
  } catch {
    return undefined;
  } finally {
    db.close();
  }
}

/** Removes one entry; the database goes with its last entry. */
async function removeRestoreEntry(key: string): Promise<void> {
  const factory = idbFactory();
  if (!factory) return;
  let left = 0;
  try {
    const db = await openRestoreDb(factory);
    try {
      const tx = db.transaction(RESTORE_STORE, "readwrite");
      const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
      const store = tx.objectStore(RESTORE_STORE);
      store.delete(key);
      const counted = requestResult(store.count());
      await done;
      left = await counted;
    } finally {
      db.close();
    }
  } catch {
    // Deleting the whole database below still removes the entry.
  }
  if (left === 0) await deleteDatabase(RESTORE_DB, false);
}

/**
 * Stores the restore request, replacing any earlier one. Resolves only when the transaction has
 * committed: the quota is checked at commit, and a request lost there would silently skip a restore.
 */
export function writePendingRestore(request: PendingRestore): Promise<void> {
  return writeRestoreEntry(RESTORE_KEY, {
    backup: request.backup,
    previousNoteIds: [...request.previousNoteIds],
    ...(request.spaceId === undefined ? {} : { spaceId: request.spaceId }),
  });
}

function isPendingRestore(value: unknown): value is PendingRestore {
  if (typeof value !== "object" || value === null) return false;
  const { backup, previousNoteIds, spaceId } = value as Record<string, unknown>;
  return (
    typeof backup === "string" &&
    (spaceId === undefined || typeof spaceId === "string") &&
    Array.isArray(previousNoteIds) &&
    previousNoteIds.every((id) => typeof id === "string")
  );
}

/**
 * The stored restore request for the space `spaceId` starts, or null. It is not deleted here: it
 * must survive a failed wipe or apply, so that the next start tries again. A request filed in
 * another space waits for that space: applied here, it would wipe this one.
 */
export async function takePendingRestore(spaceId?: string): Promise<PendingRestore | null> {
  const value = await readRestoreEntry(RESTORE_KEY);
  if (!isPendingRestore(value)) return null;
  if (spaceId !== undefined && value.spaceId !== undefined && value.spaceId !== spaceId)
    return null;
  return value;
}

/** Removes the restore request, after a fully successful restore. */
export function clearPendingRestore(): Promise<void> {
  return removeRestoreEntry(RESTORE_KEY);
}

// A staged snapshot can be tens of megabytes: local storage refuses past about 5 MB.
const STAGED_SNAPSHOT_KEY = "portableSnapshot";

/** Keeps a snapshot's whole text beside the restore request, under its own key. */
export function writeStagedSnapshot(text: string): Promise<void> {
  return writeRestoreEntry(STAGED_SNAPSHOT_KEY, text);
}

/** The staged snapshot's text, or null. */
export async function readStagedSnapshot(): Promise<string | null> {
  const value = await readRestoreEntry(STAGED_SNAPSHOT_KEY);
  return typeof value === "string" ? value : null;
}

/** Removes the staged snapshot. */
export function clearStagedSnapshot(): Promise<void> {
  return removeRestoreEntry(STAGED_SNAPSHOT_KEY);
}
