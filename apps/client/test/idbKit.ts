// Shared helpers of the storage tests: a fresh IndexedDB per test, raw access through a second
// connection, and a commit refused by the engine as a full quota does.
import "fake-indexeddb/auto";
import { IDBFactory, IDBObjectStore } from "fake-indexeddb";
import { sealSpaceWithVault } from "@mivo/core";

/** Installs a fresh, empty IndexedDB as the page's. */
export function freshIndexedDB(): IDBFactory {
  const factory = new IDBFactory();
  (globalThis as { indexedDB: unknown }).indexedDB = factory;
  return factory;
}

/** A new AES-GCM-256 key. */
export function newKey(): Promise<CryptoKey> {
  return crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
}

/** A space key as the page holds one: made by the core, with its bytes kept for sealing at once. */
export async function newHeldKey(): Promise<CryptoKey> {
  const vault = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
    "wrapKey",
    "unwrapKey",
  ]);
  return (await sealSpaceWithVault(vault)).masterKey;
}

/** Opens a database as another window would (no upgrade). */
export function openRaw(name: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(name);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** Every key and value of a store, read through a connection of its own. */
export async function readRaw(
  name: string,
  store = "updates",
): Promise<{ keys: IDBValidKey[]; values: unknown[] }> {
  const db = await openRaw(name);
  try {
    const tx = db.transaction(store, "readonly");
    const os = tx.objectStore(store);
    const keys = await asPromise(os.getAllKeys());
    const values = await asPromise(os.getAll());
    return { keys, values };
  } finally {
    db.close();
  }
}

/** Appends raw values to a store through a connection of its own, creating the database if new. */
export async function writeRaw(name: string, values: unknown[], store = "updates"): Promise<void> {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => {
      request.result.createObjectStore(store, { autoIncrement: true });
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const tx = db.transaction(store, "readwrite");
  for (const value of values) tx.objectStore(store).add(value);
  await new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error);
  });
  db.close();
}

/**
 * Resolves when a deletion through the test IndexedDB is first told that it is blocked: a test
 * lets go of a held connection only then, so that the deletion met it.
 */
export function deletionBlocked(): Promise<void> {
  const real = indexedDB;
  let blocked!: () => void;
  const wasBlocked = new Promise<void>((done) => (blocked = done));
  (globalThis as { indexedDB: unknown }).indexedDB = {
    open: real.open.bind(real),
    databases: real.databases.bind(real),
    cmp: real.cmp.bind(real),
    deleteDatabase: (name: string) => {
      const request = real.deleteDatabase(name);
      request.addEventListener("blocked", () => blocked());
      return request;
    },
  };
  return wasBlocked;
}

export function asPromise<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export const QUOTA_MESSAGE = "The quota has been exceeded.";

/**
 * Makes the engine refuse the commit of transactions that add or put to `storeName` (of the
 * database `dbName` only, when given), after the request itself succeeded, as Chromium does when
 * the quota is full. Returns the undo.
 */
export function refuseCommits(storeName: string, dbName?: string): () => void {
  const proto = IDBObjectStore.prototype as unknown as Record<string, unknown>;
  const originals = { add: proto.add, put: proto.put } as Record<
    string,
    (...a: unknown[]) => IDBRequest
  >;
  for (const method of ["add", "put"] as const) {
    proto[method] = function (this: IDBObjectStore, ...args: unknown[]) {
      const request = originals[method]!.apply(this, args);
      if (
        this.name === storeName &&
        (dbName === undefined || this.transaction.db.name === dbName)
      ) {
        const tx = this.transaction as unknown as {
          _abort(name: string): void;
          error: DOMException | null;
        };
        request.addEventListener("success", () => {
          tx._abort("QuotaExceededError");
          tx.error = new DOMException(QUOTA_MESSAGE, "QuotaExceededError");
        });
      }
      return request;
    };
  }
  return () => {
    proto.add = originals.add;
    proto.put = originals.put;
  };
}

/** Lets pending IndexedDB tasks and timers run. */
export function settle(ms = 0): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
