// Small promise helpers over IndexedDB requests and transactions, shared by the stores.

/** The page's IndexedDB factory, read at each call so that tests can swap it; null when absent. */
export function idbFactory(): IDBFactory | null {
  const factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  return factory ?? null;
}

/** Whether a value is an error object; engines' DOMExceptions count, from any realm. */
export function isErrorObject(value: unknown): value is Error {
  if (value instanceof Error) return true;
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { message?: unknown }).message === "string" &&
    typeof (value as { name?: unknown }).name === "string"
  );
}

/** The result of one request; rejects with the engine's error. */
export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
  });
}

/**
 * Settles when the transaction commits. The quota is checked at commit, so a write counts only here;
 * an error or abort rejects with the transaction's error, or with `fallback` when it has none.
 */
export function transactionDone(tx: IDBTransaction, fallback: () => string): Promise<void> {
  return new Promise((resolve, reject) => {
    const failed = () => reject(tx.error ?? new Error(fallback()));
    tx.oncomplete = () => resolve();
    tx.onabort = failed;
    tx.onerror = failed;
  });
}

/** The bytes of a byte-array record (any typed-array view, from any realm), else null. */
export function recordBytes(value: unknown): Uint8Array | null {
  if (!ArrayBuffer.isView(value)) return null;
  return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

/** How many times the size of all records after it the first record of a journal must be. */
export const BASE_SHARE = 4;

/**
 * Whether a journal's fold leaves its first record as it is and merges only the records after
 * it. In a large document that first record, the last fold, outweighs the rest many times, and
 * encoding the whole document again would hold the page up for as long as that takes, every fold.
 */
export function foldsAfterFirst(values: readonly unknown[]): boolean {
  if (values.length <= 2) return false;
  const sizes = values.map((value) => recordBytes(value)?.byteLength);
  if (sizes.some((size) => size === undefined)) return false;
  const after = sizes.slice(1).reduce((sum, size) => sum! + size!, 0)!;
  return sizes[0]! >= BASE_SHARE * after;
}

/** A journal's first record as a store last read or wrote it: its key and its size. */
export interface FirstRecord {
  key: IDBValidKey;
  size: number;
}

/**
 * The records after `first` when it is still the journal's first record and outweighs them (see
 * `foldsAfterFirst`); else null. The first record's own bytes are not read: the page would only
 * take them in again for nothing.
 */
export async function recordsAfterFirst(
  db: IDBDatabase,
  storeName: string,
  first: FirstRecord,
): Promise<{ keys: IDBValidKey[]; values: unknown[] } | null> {
  const store = db.transaction(storeName, "readonly").objectStore(storeName);
  const after = IDBKeyRange.lowerBound(first.key, true);
  const [head, keys, values] = await Promise.all([
    requestResult(store.getAllKeys(null, 1)),
    requestResult(store.getAllKeys(after)),
    requestResult(store.getAll(after)),
  ]);
  if (keys.length < 2 || head.length === 0 || idbFactory()!.cmp(head[0], first.key) !== 0) {
    return null;
  }
  let size = 0;
  for (const value of values) size += recordBytes(value)?.byteLength ?? Infinity;
  return first.size >= BASE_SHARE * size ? { keys, values } : null;
}

/** Every key and value of an object store, read in one read-only transaction. */
export async function readAllRecords(
  db: IDBDatabase,
  storeName: string,
): Promise<{ keys: IDBValidKey[]; values: unknown[] }> {
  const tx = db.transaction(storeName, "readonly");
  const store = tx.objectStore(storeName);
  const [keys, values] = await Promise.all([
    requestResult(store.getAllKeys()),
    requestResult(store.getAll()),
  ]);
  return { keys, values };
}

/** Callers waiting for a store's first load to end; each runs exactly once, late ones at once. */
export class LoadListeners {
  private ended = false;
  private waiting: Array<() => void> = [];

  /** Whether the first load has ended, well or not. */
  get hasEnded(): boolean {
    return this.ended;
  }

  /** Runs `listener` when the load ends, or now if it has. */
  add(listener: () => void): void {
    if (this.ended) listener();
    else this.waiting.push(listener);
  }

  /** Marks the load ended and runs every waiting listener; later calls do nothing. */
  end(): void {
    if (this.ended) return;
    this.ended = true;
    const waiting = this.waiting;
    this.waiting = [];
    for (const listener of waiting) listener();
  }
}
