import * as Y from "yjs";
import { IndexeddbPersistence, PREFERRED_TRIM_SIZE, storeState } from "y-indexeddb";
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

/** A key of the `custom` store that is only ever read: the durability barrier. */
export const BARRIER_KEY = "__mivo_durable_barrier__";
/** A key of the `custom` store: the journal's first record as the last fold found it. */
export const FIRST_RECORD_KEY = "__mivo_first_record__";
/** How long closing waits for a load that has not ended. */
const LOAD_WAIT_MS = 15_000;

/**
 * Runs `create` (which opens one database synchronously) so that a failed open reaches `onError`
 * instead of the package's promise, which nobody catches and which would surface as an unhandled
 * rejection; that promise then simply never settles.
 */
function openQuietly<T>(create: () => T, onError: (error: unknown) => void): T {
  const factory = idbFactory();
  if (!factory) return create();
  const open = factory.open;
  factory.open = function (this: IDBFactory, ...args: Parameters<IDBFactory["open"]>) {
    const request = open.apply(this, args);
    Object.defineProperty(request, "onerror", {
      configurable: true,
      get: () => null,
      set: () => {},
    });
    request.addEventListener("error", () => onError(request.error));
    return request;
  };
  try {
    return create();
  } finally {
    delete (factory as { open?: unknown }).open;
    if (factory.open !== open) factory.open = open;
  }
}

/**
 * The first record a fold stored, or null. Only a hint: a fold checks that the key still leads the
 * journal, and keys are never reused, so a record with that key has that size.
 */
async function storedFirstRecord(db: IDBDatabase): Promise<FirstRecord | null> {
  try {
    const store = db.transaction("custom", "readonly").objectStore("custom");
    const value: unknown = await requestResult(store.get(FIRST_RECORD_KEY));
    if (typeof value !== "object" || value === null) return null;
    const { key, size } = value as { key?: unknown; size?: unknown };
    if (typeof key !== "number" || !Number.isSafeInteger(size) || (size as number) < 0) return null;
    return { key, size: size as number };
  } catch {
    return null;
  }
}

/**
 * The CRDT library's IndexedDB store for spaces without a key, with what it lacks: a durability
 * barrier, writes that count only once committed, a connection that stays open when another
 * window asks to delete or upgrade the database (a deletion stops writing visibly), a load that
 * ends (well or not), and a `destroy` that waits for pending writes.
 */
export class PlainPersistence {
  readonly doc: Y.Doc;
  /** The first failure (open or write), or null. */
  failure: Error | null = null;

  private readonly inner: IndexeddbPersistence;
  private readonly onFailure: ((error: Error) => void) | undefined;
  private closed = false;
  private readonly loadListeners = new LoadListeners();
  private destroying: Promise<void> | null = null;
  private editedBeforeOpen = false;
  private hearAgain: (() => void) | null = null;
  /** The journal's first record as the last fold read it. */
  private first: FirstRecord | null = null;
  private readonly notCommitted = new Unsaved();

  constructor(name: string, doc: Y.Doc, onFailure?: (error: Error) => void) {
    this.doc = doc;
    this.onFailure = onFailure;
    const inner = openQuietly(
      () => new IndexeddbPersistence(name, doc),
      (error) => {
        // A failed open is the start-up's to show (the load rejects), not a lost write.
        this.failure ??= isErrorObject(error) ? error : new Error(tr("storage-did-not-open"));
        this.closed = true;
        this.endLoad();
      },
    );
    this.inner = inner;
    // Our own writer replaces the package's, which never learns whether a write committed.
    doc.off("update", inner._storeUpdate);
    doc.on("update", this.onUpdate);
    doc.on("beforeTransaction", this.onFirstLoad);
    doc.off("destroy", inner.destroy);
    doc.on("destroy", this.onDocDestroy);
    void inner._db.then((db) => {
      // The package closes the connection on a version change, after which every edit in this
      // window throws and is lost, and a strict deletion elsewhere never learns it was blocked.
      // The connection stays; but a deletion asked for elsewhere goes through once it closes,
      // taking every later edit with it, so writing stops here and the page says so.
      db.onversionchange = (event) => {
        if (event.newVersion === null) {
          this.notCommitted.discard();
          this.fail(null, tr("local-storage-changed-in-another-mivo-window"));
        }
      };
    });
    inner.on("synced", () => {
      this.hearAgain?.();
      this.endLoad();
    });
  }

  /** What this store accepted and never saw committed, as one update; null when nothing. */
  unsaved(): Uint8Array | null {
    return this.notCommitted.merged();
  }

  /** True once the journal was read and applied. */
  get synced(): boolean {
    return this.inner.synced;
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
    this.doc.off("beforeTransaction", this.onFirstLoad);
    this.doc.off("destroy", this.onDocDestroy);
    // Edits made before the database opened are written by the load itself; closing earlier
    // would drop them.
    const load = this.editedBeforeOpen ? this.loadSettled() : Promise.resolve();
    this.destroying = load.then(async () => {
      if (this.inner.db && !this.failure) await this.barrier().catch(() => {});
      this.closed = true;
      if (!this.loadListeners.hasEnded) {
        this.failure ??= new Error(tr("storage-closed"));
        this.endLoad();
      }
      // When the open has not answered, the package closes the connection whenever it arrives.
      const closing = this.inner.destroy().catch(() => {});
      if (this.inner.db) await closing;
    });
    return this.destroying;
  }

  private barrier(): Promise<void> {
    const db = this.inner.db;
    if (!db) return Promise.reject(new Error(tr("storage-did-not-open")));
    try {
      const tx = db.transaction(["updates", "custom"], "readonly");
      const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
      tx.objectStore("custom").get(BARRIER_KEY);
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
      this.once("synced", () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  /**
   * The package's first load applies the journal in a transaction of its own origin, which
   * `onUpdate` skips: unheard, it is not encoded again. Back by the end of the load's task, when
   * the load has ended well or thrown.
   */
  private readonly onFirstLoad = (transaction: Y.Transaction): void => {
    if (transaction.origin !== this.inner) return;
    this.doc.off("beforeTransaction", this.onFirstLoad);
    this.hearAgain = unheard(
      this.doc,
      this.onUpdate,
      this.inner,
      () => this.destroying === null && this.failure === null,
    );
    queueMicrotask(() => this.hearAgain?.());
  };

  private readonly onDocDestroy = (): void => {
    void this.destroy();
  };

  private readonly onUpdate = (update: Uint8Array, origin: unknown): void => {
    const inner = this.inner;
    if (this.closed || this.failure || origin === inner) return;
    const upTo = this.notCommitted.add(update);
    // Before the database is open, the first load writes the document's whole state, this update
    // included.
    const db = inner.db;
    if (!db) {
      this.editedBeforeOpen = true;
      return;
    }
    try {
      const tx = db.transaction("updates", "readwrite");
      transactionDone(tx, () => tr("could-not-write-the-changes")).then(
        () => this.notCommitted.committedUpTo(upTo),
        (error: unknown) => this.fail(error, tr("could-not-write-the-changes")),
      );
      tx.objectStore("updates").add(update);
      // Committed at once: a transaction still waiting for its auto-commit when the page unloads
      // (a reload right after typing) is aborted, and the last keys are lost.
      tx.commit?.();
    } catch (error) {
      this.fail(error, tr("could-not-write-the-changes"));
      return;
    }
    inner._dbsize += 1;
    if (inner._dbsize >= PREFERRED_TRIM_SIZE) this.scheduleFold();
  };

  /** Folds the journal one quiet second after the last write, as the package does. */
  private scheduleFold(): void {
    const inner = this.inner;
    if (inner._storeTimeoutId !== null) clearTimeout(inner._storeTimeoutId);
    inner._storeTimeoutId = setTimeout(() => {
      inner._storeTimeoutId = null;
      if (this.closed || this.failure) return;
      // A fold that fails leaves the journal whole: it writes in one transaction.
      this.fold().catch(() => {});
    }, inner._storeTimeout);
  }

  /**
   * The package's fold encodes the whole document again; where the journal's first record
   * outweighs the rest, only the records after it are merged, as they are on disk (another
   * window's among them), and only the keys read are deleted.
   */
  private async fold(): Promise<void> {
    const inner = this.inner;
    const db = inner.db;
    if (!db) return;
    // A session's first fold would otherwise read the whole first record only to learn its size.
    this.first ??= await storedFirstRecord(db);
    let tail = this.first && (await recordsAfterFirst(db, "updates", this.first));
    let learned = false;
    if (!tail) {
      const { keys, values } = await readAllRecords(db, "updates");
      this.first = null;
      if (!foldsAfterFirst(values)) return storeState(inner, false);
      this.first = { key: keys[0]!, size: recordBytes(values[0])!.byteLength };
      tail = { keys: keys.slice(1), values: values.slice(1) };
      learned = true;
    }
    const merged = Y.mergeUpdates(tail.values.map((value) => recordBytes(value)!));
    const tx = db.transaction(learned ? ["updates", "custom"] : "updates", "readwrite");
    const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
    const store = tx.objectStore("updates");
    if (learned) tx.objectStore("custom").put(this.first, FIRST_RECORD_KEY);
    store.add(merged);
    // One range: the keys read run in order, and a later append's key comes after them all.
    if (tail.keys.length > 0) store.delete(IDBKeyRange.bound(tail.keys[0], tail.keys.at(-1)));
    await done;
    // Counted again, as the package does after its own fold: edits meanwhile are counted too.
    const counting = db.transaction("updates", "readonly").objectStore("updates").count();
    inner._dbsize = await requestResult(counting);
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
