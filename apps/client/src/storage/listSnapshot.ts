import { decryptPayload, encryptPayload } from "@mivo/core";
import { searchDbName } from "./databaseNames";
import { idbFactory, recordBytes, requestResult, transactionDone } from "./idb";
import { SEARCH_STORE } from "./searchIndex";

// What the notes list's first screen showed last time, so that a start can draw those rows while
// the space's root document is still being applied (seconds, with thousands of notes). It is
// derived and disposable: the live list always replaces it, and one that does not read is ignored.
// It sits in the search index's store under an array key, which no note text has and the index's
// load passes over, so no database needs a new version; it is sealed like the texts beside it.

/** The record's key in the search index's store. */
export const LIST_SNAPSHOT_KEY: IDBValidKey = ["list"];
/** Rows kept: a tall window's worth and a margin. */
export const SNAPSHOT_ROWS = 60;
const FORMAT = 1;

/** One row as the list drew it. */
export interface SnapshotRow {
  id: string;
  title: string;
  preview: string;
  pinned: boolean;
  published: boolean;
}

/** The first rows of the list of every note, in the order `sort` gave them, with no query typed. */
export interface ListSnapshot {
  sort: string;
  rows: SnapshotRow[];
}

export interface ListSnapshotBinding {
  spaceId: string;
  spaceKey(spaceId: string): CryptoKey | null;
  /** Whether the space has a key envelope, whether or not its key is in memory. */
  isSpaceLocked(spaceId: string): boolean;
}

const utf8 = new TextEncoder();
const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

function isRow(value: unknown): value is SnapshotRow {
  if (typeof value !== "object" || value === null) return false;
  const r = value as Record<string, unknown>;
  return (
    typeof r.id === "string" &&
    typeof r.title === "string" &&
    typeof r.preview === "string" &&
    typeof r.pinned === "boolean" &&
    typeof r.published === "boolean"
  );
}

/** The snapshot a stored text holds, or null for anything else. */
export function parseListSnapshot(text: string): ListSnapshot | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { v, sort, filter, rows } = value as Record<string, unknown>;
  if (v !== FORMAT || filter !== "all" || typeof sort !== "string") return null;
  if (!Array.isArray(rows) || rows.length > SNAPSHOT_ROWS || !rows.every(isRow)) return null;
  return {
    sort,
    rows: rows.map(({ id, title, preview, pinned, published }) => ({
      id,
      title,
      preview,
      pinned,
      published,
    })),
  };
}

function serialize(snapshot: ListSnapshot): string {
  return JSON.stringify({
    v: FORMAT,
    filter: "all",
    sort: snapshot.sort,
    rows: snapshot.rows.slice(0, SNAPSHOT_ROWS),
  });
}

/** The snapshot record of one space: read at start, written once the list has settled. */
export function createListSnapshots(binding: ListSnapshotBinding) {
  const dbName = searchDbName(binding.spaceId);

  /** A short-lived connection; null where the index's database does not exist yet. */
  function open(create: boolean): Promise<IDBDatabase | null> {
    return new Promise((resolve, reject) => {
      const factory = idbFactory();
      if (!factory) {
        resolve(null);
        return;
      }
      const request = factory.open(dbName, 1);
      let made = false;
      request.onupgradeneeded = () => {
        if (!create) {
          // A read never makes the database: a start that has none has no snapshot either.
          made = true;
          request.transaction?.abort();
          return;
        }
        const db = request.result;
        if (!db.objectStoreNames.contains(SEARCH_STORE)) db.createObjectStore(SEARCH_STORE);
      };
      request.onsuccess = () => {
        const db = request.result;
        // Never holds up another window deleting the space.
        db.onversionchange = () => db.close();
        resolve(db);
      };
      request.onerror = () => (made ? resolve(null) : reject(request.error));
    });
  }

  /** The stored snapshot, or null when there is none or it does not read: never an error. */
  async function readListSnapshot(): Promise<ListSnapshot | null> {
    try {
      const locked = binding.isSpaceLocked(binding.spaceId);
      const key = binding.spaceKey(binding.spaceId);
      if (locked && !key) return null;
      const db = await open(false);
      if (!db) return null;
      let value: unknown;
      try {
        const tx = db.transaction(SEARCH_STORE, "readonly");
        value = await requestResult(tx.objectStore(SEARCH_STORE).get(LIST_SNAPSHOT_KEY));
      } finally {
        db.close();
      }
      if (typeof value === "string") return locked ? null : parseListSnapshot(value);
      const bytes = recordBytes(value);
      if (!bytes || !key) return null;
      const plain = await decryptPayload(key, bytes);
      return plain ? parseListSnapshot(strictUtf8.decode(plain)) : null;
    } catch {
      return null;
    }
  }

  /** Stores the snapshot: sealed whenever the space has an envelope, never in the clear then. */
  async function writeListSnapshot(snapshot: ListSnapshot): Promise<void> {
    const text = serialize(snapshot);
    const key = binding.spaceKey(binding.spaceId);
    if (!key && binding.isSpaceLocked(binding.spaceId)) {
      throw new Error("the space's key is not held: its list snapshot cannot be sealed");
    }
    const value = key ? await encryptPayload(key, utf8.encode(text)) : text;
    const db = await open(true);
    if (!db) return;
    try {
      const tx = db.transaction(SEARCH_STORE, "readwrite");
      const done = transactionDone(tx, () => "the list snapshot was not written");
      tx.objectStore(SEARCH_STORE).put(value, LIST_SNAPSHOT_KEY);
      await done;
    } finally {
      db.close();
    }
  }

  return { readListSnapshot, writeListSnapshot };
}
