import * as Y from "yjs";
import { tr } from "../i18n";
import {
  LoadListeners,
  foldsAfterFirst,
  idbFactory,
  isErrorObject,
  readAllRecords,
  recordBytes,
  recordsAfterFirst,
  requestResult,
  transactionDone,
  type FirstRecord,
} from "./idb";
import { unheard } from "./unheard";
import { Unsaved } from "./unsaved";

/** The journal of updates, keyed by a number the engine counts up. */
const UPDATES = "updates";
/** Keys and values beside the journal. */
const CUSTOM = "custom";
/** A key of the `custom` store that is only ever read: the durability barrier. */
export const BARRIER_KEY = "__mivo_durable_barrier__";
/** A key of the `custom` store: the journal's first record as the last fold found it. */
export const FIRST_RECORD_KEY = "__mivo_first_record__";
/** Records in the journal after which it is folded. */
const FOLD_AFTER = 500;
/** How long the journal must be quiet before a fold. */
const FOLD_QUIET_MS = 1000;
/** How long closing waits for a load that has not ended. */
const LOAD_WAIT_MS = 15_000;

/**
 * The first record a fold stored, or null. Only a hint: a fold checks that the key still leads the
 * journal, and keys are never reused, so a record with that key has that size.
 */
async function storedFirstRecord(db: IDBDatabase): Promise<FirstRecord | null> {
  try {
    const store = db.transaction(CUSTOM, "readonly").objectStore(CUSTOM);
    const value: unknown = await requestResult(store.get(FIRST_RECORD_KEY));
    if (typeof value !== "object" || value === null) return null;
    const { key, size } = value as { key?: unknown; size?: unknown };
    if (typeof key !== "number" || !Number.isSafeInteger(size) || (size as number) < 0) return null;
    return { key, size: size as number };
  } catch {
    return null;
  }
}

/** Whether a document holds nothing at all, not even updates waiting for what they build on. */
function isEmpty(doc: Y.Doc): boolean {
  const { clients, pendingStructs, pendingDs } = doc.store;
  return clients.size === 0 && pendingStructs === null && pendingDs === null;
}

/**
 * Keeps one document of a space without a key in one IndexedDB database: a journal of updates
 * (`updates`, one record per write, folded now and then) and a few keys beside it (`custom`).
 * A write counts only once committed; a load reads the journal in one read-only transaction; the
 * connection stays open when another window asks to delete or upgrade the database (a deletion
 * stops writing visibly); the first failure stops writing; `destroy` waits for pending writes.
 */
export class PlainPersistence {
  readonly doc: Y.Doc;
  /** The first failure (open or write), or null. */
  failure: Error | null = null;
  /** True once the journal was read and applied. */
  synced = false;

  private readonly name: string;
  private readonly onFailure: ((error: Error) => void) | undefined;
  /** Set in the task that starts the load, so that no write can come before what it holds. */
  private db: IDBDatabase | null = null;
  private closed = false;
  private readonly loadListeners = new LoadListeners();
  private readonly loading: Promise<void>;
  private destroying: Promise<void> | null = null;
  /** Records in the journal as far as this store knows: its own writes and what it read. */
  private size = 0;
  /** Whether this store has written anything, which its close must then see committed. */
  private wrote = false;
  private foldTimer: ReturnType<typeof setTimeout> | null = null;
  /** The journal's first record as the last fold read it. */
  private first: FirstRecord | null = null;
  private readonly notCommitted = new Unsaved();
  /**
   * The load's transaction until it ends: a connection closed while it runs stays open that long,
   * and a deletion asked for meanwhile is told it is blocked, as if another window held it.
   */
  private loadDone: Promise<void> = Promise.resolve();

  constructor(name: string, doc: Y.Doc, onFailure?: (error: Error) => void) {
    this.name = name;
    this.doc = doc;
    this.onFailure = onFailure;
    doc.on("update", this.onUpdate);
    doc.on("destroy", this.onDocDestroy);
    this.loading = this.load();
  }

  /** What this store accepted and never saw committed, as one update; null when nothing. */
  unsaved(): Uint8Array | null {
    return this.notCommitted.merged();
  }

  /** Runs `listener` once when the first load has ended, well or not (see `failure`). */
  once(event: string, listener: () => void): void {
    if (event === "synced") this.loadListeners.add(listener);
  }

  /**
   * Settles once every write accepted so far has committed. A read-only transaction over both
   * stores starts only after every earlier read-write transaction on `updates` has finished.
   */
  whenIdle(): Promise<void> {
    if (this.failure) return Promise.reject(this.failure);
    if (this.destroying) return this.destroying;
    return this.barrier();
  }

  /** Stops listening, waits for the load and the writes already made, then closes the database. */
  destroy(): Promise<void> {
    if (this.destroying) return this.destroying;
    this.doc.off("update", this.onUpdate);
    this.doc.off("destroy", this.onDocDestroy);
    // The load writes what the document held before it: closing earlier would drop that.
    this.destroying = this.loadSettled().then(async () => {
      // A store that only read (a backup reads thousands) has nothing to wait for.
      if (this.db && !this.failure && this.wrote) await this.barrier().catch(() => {});
      this.closed = true;
      if (this.foldTimer !== null) clearTimeout(this.foldTimer);
      this.foldTimer = null;
      if (!this.loadListeners.hasEnded) {
        this.failure ??= new Error(tr("storage-closed"));
        this.endLoad();
      }
      await this.loadDone;
      this.db?.close();
    });
    return this.destroying;
  }

  private open(): Promise<IDBDatabase> {
    const factory = idbFactory();
    if (!factory) return Promise.reject(new Error(tr("storage-did-not-open")));
    return new Promise<IDBDatabase>((resolve, reject) => {
      const request = factory.open(this.name);
      request.addEventListener("upgradeneeded", () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(UPDATES)) {
          db.createObjectStore(UPDATES, { autoIncrement: true });
        }
        if (!db.objectStoreNames.contains(CUSTOM)) db.createObjectStore(CUSTOM);
      });
      request.addEventListener("success", () => resolve(request.result));
      request.addEventListener("error", () =>
        reject(request.error ?? new Error(tr("storage-did-not-open"))),
      );
    });
  }

  /**
   * Reads the journal and applies it as one transaction of this store's own origin. What the
   * document already holds (made before the store, or typed before the open) is written in that
   * same transaction; a document that holds nothing reads without writing.
   */
  private async load(): Promise<void> {
    let db: IDBDatabase;
    try {
      db = await this.open();
    } catch (error) {
      // A failed open is the start-up's to show (the load rejects), not a lost write.
      this.failure ??= isErrorObject(error) ? error : new Error(tr("storage-did-not-open"));
      this.closed = true;
      this.endLoad();
      return;
    }
    // Closed by a failure, or by a close that stopped waiting for this open.
    if (this.closed) {
      db.close();
      this.endLoad();
      return;
    }
    // A version change elsewhere would otherwise close this connection, after which every edit
    // in this window throws and is lost, and a strict deletion elsewhere never learns it was
    // blocked. The connection stays; but a deletion asked for elsewhere goes through once it
    // closes, taking every later edit with it, so writing stops here and the page says so.
    db.onversionchange = (event) => {
      if (event.newVersion === null) {
        this.notCommitted.discard();
        this.fail(null, tr("local-storage-changed-in-another-mivo-window"));
      }
    };
    try {
      const held = !isEmpty(this.doc);
      const tx = db.transaction(UPDATES, held ? "readwrite" : "readonly");
      const store = tx.objectStore(UPDATES);
      this.db = db;
      const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
      this.loadDone = done.catch(() => {});
      if (held) {
        const upTo = this.notCommitted.count;
        store.add(Y.encodeStateAsUpdate(this.doc));
        this.wrote = true;
        this.size += 1;
        done.then(
          () => this.notCommitted.committedUpTo(upTo),
          (error: unknown) => this.fail(error, tr("could-not-write-the-changes")),
        );
      }
      const values = await requestResult(store.getAll());
      if (this.failure) throw this.failure;
      this.size += values.length;
      this.apply(values);
      this.synced = true;
      // A session that closed within a second of its last write (a large import, a first sync)
      // left its journal unfolded, and every start would read it record by record.
      if (this.size >= FOLD_AFTER) this.scheduleFold();
    } catch (error) {
      // A journal that cannot be read is the start-up's to show, as a failed open is.
      if (!this.failure) {
        this.failure = isErrorObject(error) ? error : new Error(tr("storage-did-not-open"));
        this.closed = true;
        this.doc.off("update", this.onUpdate);
      }
    }
    this.endLoad();
  }

  /** Applies records from disk as one transaction, which `onUpdate` does not write again. */
  private apply(values: unknown[]): void {
    const hearAgain = unheard(
      this.doc,
      this.onUpdate,
      this,
      () => this.destroying === null && this.failure === null,
    );
    try {
      Y.transact(
        this.doc,
        () => {
          for (const value of values) {
            const bytes = recordBytes(value);
            if (!bytes) throw new Error(tr("storage-did-not-open"));
            Y.applyUpdate(this.doc, bytes, this);
          }
        },
        this,
        false,
      );
    } finally {
      hearAgain();
    }
  }

  private barrier(): Promise<void> {
    const db = this.db;
    if (!db) return Promise.reject(new Error(tr("storage-did-not-open")));
    try {
      const tx = db.transaction([UPDATES, CUSTOM], "readonly");
      const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
      tx.objectStore(CUSTOM).get(BARRIER_KEY);
      return done.then(() => {
        // An earlier write that aborted has been reported by now.
        if (this.failure) throw this.failure;
      });
    } catch (error) {
      return Promise.reject(this.fail(error, tr("could-not-write-the-changes")));
    }
  }

  /** The end of the first load, or of a bounded wait for it. */
  private loadSettled(): Promise<void> {
    if (this.loadListeners.hasEnded) return Promise.resolve();
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, LOAD_WAIT_MS);
      void this.loading.then(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  private readonly onDocDestroy = (): void => {
    void this.destroy();
  };

  private readonly onUpdate = (update: Uint8Array, origin: unknown): void => {
    if (this.closed || this.failure || origin === this) return;
    const upTo = this.notCommitted.add(update);
    // Before the load starts, the load writes the document's whole state, this update included.
    const db = this.db;
    if (!db) return;
    try {
      const tx = db.transaction(UPDATES, "readwrite");
      transactionDone(tx, () => tr("could-not-write-the-changes")).then(
        () => this.notCommitted.committedUpTo(upTo),
        (error: unknown) => this.fail(error, tr("could-not-write-the-changes")),
      );
      tx.objectStore(UPDATES).add(update);
      this.wrote = true;
      // Committed at once: a transaction still waiting for its auto-commit when the page unloads
      // (a reload right after typing) is aborted, and the last keys are lost.
      tx.commit?.();
    } catch (error) {
      this.fail(error, tr("could-not-write-the-changes"));
      return;
    }
    this.size += 1;
    if (this.size >= FOLD_AFTER) this.scheduleFold();
  };

  /** Folds the journal once it has been quiet for a while. */
  private scheduleFold(): void {
    if (this.foldTimer !== null) clearTimeout(this.foldTimer);
    this.foldTimer = setTimeout(() => {
      this.foldTimer = null;
      if (this.closed || this.failure) return;
      // A fold that fails leaves the journal whole: it writes in one transaction.
      this.fold().catch(() => {});
    }, FOLD_QUIET_MS);
  }

  /**
   * Where the journal's first record outweighs the rest, only the records after it are merged, as
   * they are on disk (another window's among them); else the whole document is encoded again,
   * which also drops what it has collected. Only the keys read are deleted.
   */
  private async fold(): Promise<void> {
    const db = this.db;
    if (!db) return;
    // A session's first fold would otherwise read the whole first record only to learn its size.
    this.first ??= await storedFirstRecord(db);
    let tail = this.first && (await recordsAfterFirst(db, UPDATES, this.first));
    let learned = false;
    let merged: Uint8Array;
    if (tail) {
      merged = Y.mergeUpdates(tail.values.map((value) => recordBytes(value)!));
    } else {
      const { keys, values } = await readAllRecords(db, UPDATES);
      this.first = null;
      if (this.closed || this.failure) return;
      if (foldsAfterFirst(values)) {
        this.first = { key: keys[0]!, size: recordBytes(values[0])!.byteLength };
        tail = { keys: keys.slice(1), values: values.slice(1) };
        merged = Y.mergeUpdates(tail.values.map((value) => recordBytes(value)!));
        learned = true;
      } else {
        // What another window wrote comes in first, or the fold would delete it.
        this.apply(values);
        merged = Y.encodeStateAsUpdate(this.doc);
        tail = { keys, values };
      }
    }
    if (this.closed || this.failure) return;
    const tx = db.transaction(learned ? [UPDATES, CUSTOM] : UPDATES, "readwrite");
    const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
    const store = tx.objectStore(UPDATES);
    if (learned) tx.objectStore(CUSTOM).put(this.first, FIRST_RECORD_KEY);
    store.add(merged);
    // One range: the keys read run in order, and a later append's key comes after them all.
    if (tail.keys.length > 0) store.delete(IDBKeyRange.bound(tail.keys[0], tail.keys.at(-1)));
    await done;
    // Counted again: edits meanwhile are counted too.
    const counting = db.transaction(UPDATES, "readonly").objectStore(UPDATES).count();
    this.size = await requestResult(counting);
  }

  private endLoad(): void {
    this.loadListeners.end();
  }

  /** Records the first failure and stops writing; later calls return that first failure. */
  private fail(error: unknown, fallback: string): Error {
    if (this.failure) return this.failure;
    const failure = isErrorObject(error) ? error : new Error(fallback);
    this.failure = failure;
    this.closed = true;
    this.doc.off("update", this.onUpdate);
    try {
      this.onFailure?.(failure);
    } catch {
      // Writing has stopped either way.
    }
    return failure;
  }
}
