import { tr } from "../i18n";
import { idbFactory, transactionDone } from "./idb";
import { RECORDS_DB } from "./warmStorage";

// The installation's own facts kept in IndexedDB beside local storage, which the browser may write
// to disk seconds late: copies of the key-value records and the space erasures under way.

export { RECORDS_DB };
export const RECORD_COPIES = "copies";
export const SPACE_ERASURES = "erasures";
type StoreName = typeof RECORD_COPIES | typeof SPACE_ERASURES;

/** Asks to open the records database, making it and its stores when there is none. */
export function openRecordsRequest(factory: IDBFactory): IDBOpenDBRequest {
  const request = factory.open(RECORDS_DB, 1);
  request.onupgradeneeded = () => {
    request.result.createObjectStore(RECORD_COPIES);
    request.result.createObjectStore(SPACE_ERASURES);
  };
  return request;
}

function openRecordsDb(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = openRecordsRequest(factory);
    request.onsuccess = () => {
      const db = request.result;
      // A short-lived connection never holds up another window's deletion or upgrade.
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error(tr("storage-did-not-open")));
  });
}

/**
 * Runs `work` in one read-write transaction and resolves once it has committed: then it survives
 * the browser's end, as the documents' writes do. Without IndexedDB nothing is done.
 */
export async function changeRecords(
  store: StoreName,
  work: (store: IDBObjectStore) => void,
): Promise<void> {
  const factory = idbFactory();
  if (!factory) return;
  const db = await openRecordsDb(factory);
  try {
    const tx = db.transaction(store, "readwrite");
    const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
    work(tx.objectStore(store));
    await done;
  } finally {
    db.close();
  }
}

/** A store's records, in key order. */
export type StoredRecords = Array<{ key: IDBValidKey; value: unknown }>;

/** Every key and value of a store; none without IndexedDB. */
export async function readRecords(store: StoreName): Promise<StoredRecords> {
  return (await readRecordStores([store]))[store];
}

/**
 * Every key and value of each store, read in one transaction of one connection; none without
 * IndexedDB. A start reads both stores: on a busy machine each opening costs it a noticeable wait.
 */
export async function readRecordStores<S extends StoreName>(
  stores: readonly S[],
): Promise<Record<S, StoredRecords>> {
  const read = {} as Record<S, StoredRecords>;
  const factory = idbFactory();
  if (!factory) {
    for (const store of stores) read[store] = [];
    return read;
  }
  // An empty database made by this look stays: deleting it could take a copy that another
  // window is writing at this moment with it.
  const db = await openRecordsDb(factory);
  try {
    const tx = db.transaction(stores, "readonly");
    const requests = stores.map((store) => {
      const os = tx.objectStore(store);
      return { store, keys: os.getAllKeys(), values: os.getAll() };
    });
    await transactionDone(tx, () => tr("storage-did-not-open"));
    for (const { store, keys, values } of requests)
      read[store] = keys.result.map((key, i) => ({ key, value: values.result[i] }));
    return read;
  } finally {
    db.close();
  }
}
