import { idbFactory } from "./idb";
import { readStored, removeStored, writeStored } from "./pageStorage";
import { changeRecords, readRecords, RECORD_COPIES, type StoredRecords } from "./recordsDb";

// The records that say which spaces exist and how they open (registry, key envelopes, vault) live
// in local storage, which the browser writes to disk seconds after the page; a crash in between
// leaves encrypted databases that nothing can open. So each such write also keeps a copy in
// IndexedDB, committed within milliseconds, and a start puts back whatever local storage lost.

/**
 * The stamp of the last record write local storage holds. It is written after the record, and the
 * browser keeps local storage's writes in order, so a copy with a later stamp is a write that local
 * storage lost.
 */
export const RECORD_STAMP_KEY = "mivo:recordStamp";

interface RecordCopy {
  /** The record's text; null for a removal. */
  value: string | null;
  stamp: number;
}

let copying: Promise<void> = Promise.resolve();
let copyFailure: unknown = null;

function storedStamp(): number {
  const stamp = Number(readStored(RECORD_STAMP_KEY));
  return Number.isFinite(stamp) && stamp > 0 ? stamp : 0;
}

function keepCopy(key: string, copy: RecordCopy): void {
  copying = copying
    .then(() =>
      changeRecords(RECORD_COPIES, (store) => {
        const earlier = store.get(key);
        // Another window may have kept a later write of the same record first.
        earlier.onsuccess = () => {
          const stamp = (earlier.result as Partial<RecordCopy> | undefined)?.stamp;
          if (typeof stamp !== "number" || stamp < copy.stamp) store.put(copy, key);
        };
      }),
    )
    .catch((error: unknown) => {
      copyFailure ??= error;
    });
}

function keep(key: string, value: string | null): void {
  if (value === null) removeStored(key);
  else writeStored(key, value);
  // Without IndexedDB there is no copy for a stamp to be compared with.
  if (!idbFactory()) return;
  // Never below the stored stamp, so that a clock set back still orders the writes.
  const stamp = Math.max(storedStamp() + 1, Date.now());
  writeStored(RECORD_STAMP_KEY, String(stamp));
  keepCopy(key, { value, stamp });
}

/** Stores a record that must survive a crash: in local storage, and a copy in IndexedDB. */
export function writeRecord(key: string, value: string): void {
  keep(key, value);
}

/** Removes a record that must stay removed after a crash, in local storage and in its copy. */
export function removeRecord(key: string): void {
  keep(key, null);
}

/**
 * Removes records from local storage and drops their copies outright, leaving no removal to be put
 * back: only for records that a later start removes again should a crash bring them back.
 */
export function forgetRecords(keys: readonly string[]): void {
  if (keys.length === 0) return;
  for (const key of keys) removeStored(key);
  if (!idbFactory()) return;
  // After the copies already under way, so that none of them lands after its deletion.
  copying = copying
    .then(() =>
      changeRecords(RECORD_COPIES, (store) => {
        for (const key of keys) store.delete(key);
      }),
    )
    .catch(() => {
      // A copy left behind is dropped by a later sweep; nothing that reports success waits on it.
    });
}

/**
 * Settles once every record written so far has its copy committed; rejects with the first copy
 * that failed since the last call. A step that reports success waits for it.
 */
export async function recordsKept(): Promise<void> {
  await copying;
  const failure = copyFailure;
  copyFailure = null;
  if (failure !== null) throw failure;
}

function isCopy(value: unknown): value is RecordCopy {
  if (typeof value !== "object" || value === null) return false;
  const { value: text, stamp } = value as Record<string, unknown>;
  return (typeof text === "string" || text === null) && typeof stamp === "number";
}

/** Record writes local storage lost, known from their copies, that it refused to take back. */
export class LostRecordsError extends Error {
  override name = "LostRecordsError";
}

/**
 * Puts back into local storage every record write it lost, in the order they were made; answers
 * how many. Run at start, before anything reads the records. Raises `LostRecordsError` when local
 * storage refuses them.
 */
export async function restoreLostRecords(
  copies: () => Promise<StoredRecords> = () => readRecords(RECORD_COPIES),
): Promise<number> {
  const since = storedStamp();
  const lost = (await copies())
    .flatMap(({ key, value }) =>
      typeof key === "string" && isCopy(value) && value.stamp > since ? [{ key, ...value }] : [],
    )
    .sort((a, b) => a.stamp - b.stamp);
  try {
    for (const { key, value } of lost) {
      if (value === null) removeStored(key);
      else writeStored(key, value);
    }
    const last = lost.at(-1);
    if (last) writeStored(RECORD_STAMP_KEY, String(last.stamp));
  } catch (error) {
    throw new LostRecordsError(error instanceof Error ? error.message : String(error));
  }
  return lost.length;
}
