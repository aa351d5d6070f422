import * as Y from "yjs";
import { canSealNow, decryptPayload, encryptPayload, sealPayloadNow } from "@mivo/core";
import { tr } from "../i18n";
import { REMOTE_ORIGIN } from "../sync/origin";
import {
  LoadListeners,
  idbFactory,
  isErrorObject,
  readAllRecords,
  recordBytes,
  recordsAfterFirst,
  transactionDone,
  type FirstRecord,
} from "./idb";
import type { PageLeaving } from "./pageLeaving";
import { unheard } from "./unheard";
import { Unsaved } from "./unsaved";

/** Records in the journal after which it is folded into one snapshot. */
export const COMPACT_EVERY = 300;
/** The one object store of an encrypted document database. */
export const UPDATES_STORE = "updates";
/**
 * Updates from the server up to this size are sealed and handed to IndexedDB in the task that made
 * them; larger ones go to the engine's cipher, off the page's thread: the server still holds them.
 * What the person made is sealed in its own task whatever its size, as a plain store writes it: a
 * crash right after a change is shown must not take it back, a paste of many MiB included.
 */
export const SEAL_NOW_BYTES = 4 * 1024 * 1024;

type Opened = { ok: true; updates: Uint8Array[]; keys: IDBValidKey[] } | { ok: false };

/** Updates taken for one record; `handed` once a write has given them to IndexedDB. */
interface Batch {
  update: Uint8Array;
  handed: boolean;
  /** How many accepted updates are on disk once this batch is. */
  upTo: number;
}

/**
 * Keeps one document in one IndexedDB database, every record sealed under the space key: a journal
 * of appended updates, folded now and then into one snapshot. The first failure closes it for good.
 */
export class EncryptedPersistence {
  /** True once the journal was read, opened and applied without fault. */
  synced = false;
  /** The first load: rejects with the failure, never hangs on one. */
  readonly ready: Promise<void>;
  /** The first failure of this store, or null. */
  failure: Error | null = null;
  readonly doc: Y.Doc;

  private readonly name: string;
  private readonly key: CryptoKey;
  private readonly compactEvery: number;
  private readonly onFailure: ((error: Error) => void) | undefined;
  private db: IDBDatabase | null = null;
  /** Whether this store's own open created the database: it then holds no record yet. */
  private created = false;
  private closed = false;
  /** Whether `onUpdate` is to hear the document: until destroyed or failed. */
  private listening = true;
  private pending = 0;
  /** The journal's first record as this store last read or wrote it: its key and its size. */
  private snapshot: FirstRecord | null = null;
  private compactAt: number;
  private readonly loadListeners = new LoadListeners();
  private queue: Promise<void>;
  /** Updates not yet handed to a write; they go out together as one record. */
  private unwritten: Uint8Array[] = [];
  /** The batch being sealed by the engine, which a page that goes meanwhile seals itself. */
  private sealing: Batch | null = null;
  private readonly leaving: PageLeaving | undefined;
  private readonly sealNowBytes: number;
  private stopLeaving: (() => void) | null = null;
  private readonly notCommitted = new Unsaved();

  /**
   * With `leaving`, what is pending when the page starts to go is sealed at once and handed to
   * IndexedDB in that same event, for which the key must be one this page holds the bytes of; so
   * is every update made in this page, and every one from the server of up to `sealNowBytes`, in
   * the task that made it.
   */
  constructor(
    name: string,
    doc: Y.Doc,
    key: CryptoKey,
    compactEvery: number = COMPACT_EVERY,
    onFailure?: (error: Error) => void,
    leaving?: PageLeaving,
    sealNowBytes: number = SEAL_NOW_BYTES,
  ) {
    if (leaving && !canSealNow(key)) {
      throw new Error(`EncryptedPersistence ${name}: no bytes held for the key (sealPayloadNow)`);
    }
    this.name = name;
    this.doc = doc;
    this.key = key;
    this.compactEvery = compactEvery;
    this.compactAt = compactEvery;
    this.onFailure = onFailure;
    this.leaving = leaving;
    this.sealNowBytes = leaving ? sealNowBytes : 0;
    this.stopLeaving = leaving?.onLeave(() => this.handOverNow()) ?? null;
    doc.on("update", this.onUpdate);
    this.ready = this.load();
    this.ready.catch(() => {});
    this.queue = this.ready;
  }

  /** Runs `listener` once when the first load has ended, well or not (see `failure`). */
  once(event: string, listener: () => void): void {
    if (event === "synced") this.loadListeners.add(listener);
  }

  /** What this store accepted and never saw committed, as one update; null when nothing. */
  unsaved(): Uint8Array | null {
    return this.notCommitted.merged();
  }

  /** Resolves when every update accepted so far is on disk; rejects when a write failed. */
  whenIdle(): Promise<void> {
    // Updates that arrive after a failure are dropped, so a failed store can prove nothing.
    if (this.failure) return Promise.reject(this.failure);
    return this.queue;
  }

  /** Stops listening, lets every queued write finish, then closes the database. */
  async destroy(): Promise<void> {
    this.listening = false;
    this.doc.off("update", this.onUpdate);
    // Closing before the wait would make the last queued write drop out: the edit made just before
    // closing would be lost.
    await this.queue.catch(() => {});
    this.closed = true;
    this.stopHandingOver();
    this.closeDb();
  }

  /**
   * Seals every accepted update that no write has handed to IndexedDB yet, with no await, and
   * hands it over now as one record: the page may be gone before the engine's cipher answers.
   * Waits for nothing, so it does nothing before the journal has loaded.
   */
  handOverNow(): void {
    const db = this.db;
    if (this.closed || !this.synced || !db) return;
    const batch = this.sealing && !this.sealing.handed ? this.sealing : null;
    const updates = batch ? [batch.update, ...this.unwritten] : this.unwritten;
    if (updates.length === 0) return;
    const failed = (error: unknown) => this.fail(error, tr("could-not-write-the-changes"));
    const upTo = this.notCommitted.count;
    let written: Promise<void>;
    try {
      written = this.put(db, sealPayloadNow(this.key, merged(updates)));
    } catch (error) {
      failed(error);
      return;
    }
    written = written.then(
      () => this.notCommitted.committedUpTo(upTo),
      (error: unknown) => {
        throw failed(error);
      },
    );
    written.catch(() => {});
    if (batch) batch.handed = true;
    this.unwritten = [];
    // Behind every earlier write, so that `whenIdle` and `destroy` wait for this one too.
    const end = this.queue;
    this.queueUp(end.then(() => written));
  }

  private readonly onUpdate = (update: Uint8Array, origin: unknown): void => {
    if (origin === this || this.closed) return;
    this.notCommitted.add(update);
    // Keys typed while a write is under way join one record instead of a queue of their own: a
    // queue one key long per write falls behind fast typing, and a reload drops what waits in it.
    this.unwritten.push(update);
    if (this.sealsNow(origin)) {
      this.handOverNow();
      if (this.unwritten.length === 0) return this.compactWhenDue();
    }
    if (this.unwritten.length > 1) return;
    // Behind `ready` too: nothing is written beside a journal that has not yet proved sound.
    this.queueUp(this.queue.then(() => this.appendUnwritten()));
  };

  /** Whether what no write has handed over yet is to be sealed and handed over in this task. */
  private sealsNow(origin: unknown): boolean {
    if (!this.leaving) return false;
    if (this.leaving.leaving || origin !== REMOTE_ORIGIN) return true;
    return this.unhandedBytes() <= this.sealNowBytes;
  }

  /** The size of what no write has handed to IndexedDB yet, the batch with the engine included. */
  private unhandedBytes(): number {
    let bytes = this.sealing && !this.sealing.handed ? this.sealing.update.byteLength : 0;
    for (const update of this.unwritten) bytes += update.byteLength;
    return bytes;
  }

  /** Folds the journal behind the writes handed over at once, as appends do behind theirs. */
  private compactWhenDue(): void {
    if (this.pending < this.compactAt) return;
    this.queueUp(
      this.queue.then(async () => {
        if (this.closed || this.pending < this.compactAt) return;
        try {
          await this.compact();
        } catch (error) {
          throw this.fail(error, tr("could-not-write-the-changes"));
        }
      }),
    );
  }

  private async appendUnwritten(): Promise<void> {
    if (this.unwritten.length === 0) return;
    const batch: Batch = {
      update: merged(this.unwritten),
      handed: false,
      upTo: this.notCommitted.count,
    };
    this.unwritten = [];
    this.sealing = batch;
    try {
      const db = await this.openDb();
      const sealed = await encryptPayload(this.key, batch.update);
      // Sealed at once meanwhile, as the page started to go.
      if (batch.handed) return;
      batch.handed = true;
      await this.put(db, sealed);
      this.notCommitted.committedUpTo(batch.upTo);
      if (this.pending >= this.compactAt) await this.compact();
    } catch (error) {
      throw this.fail(error, tr("could-not-write-the-changes"));
    } finally {
      if (this.sealing === batch) this.sealing = null;
    }
  }

  /** Adds one sealed record and commits it at once; settles when it is on disk. */
  private put(db: IDBDatabase, sealed: Uint8Array): Promise<void> {
    const tx = db.transaction(UPDATES_STORE, "readwrite");
    const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
    tx.objectStore(UPDATES_STORE).add(sealed);
    // Committed now rather than when the task ends: the page may be leaving.
    tx.commit?.();
    this.pending += 1;
    return done;
  }

  /**
   * Puts a write at the end of the queue. It may wait on the load, a seal or an open before its
   * transaction: a window closed meanwhile waits for it too.
   */
  private queueUp(next: Promise<void>): void {
    this.queue = next;
    next.catch(() => {});
    this.leaving?.hold(next);
  }

  private stopHandingOver(): void {
    this.stopLeaving?.();
    this.stopLeaving = null;
  }

  /** Opens the database; one this open creates gets `first` as its first record, when given. */
  private async openDb(first?: Uint8Array): Promise<IDBDatabase> {
    if (this.db) return this.db;
    if (this.closed) throw this.failure ?? new Error(tr("storage-closed"));
    const factory = idbFactory();
    if (!factory) throw new Error(tr("storage-did-not-open"));
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = factory.open(this.name, 1);
      request.onupgradeneeded = (event) => {
        const store = request.result.createObjectStore(UPDATES_STORE, { autoIncrement: true });
        if (event.oldVersion !== 0) return;
        this.created = true;
        // Committed with the database itself, before the open succeeds.
        if (first) {
          store.add(first);
          this.pending += 1;
        }
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error ?? new Error(tr("storage-did-not-open")));
      request.onblocked = () => {};
    });
    if (this.closed) {
      // Failed or destroyed while the open was under way.
      db.close();
      throw this.failure ?? new Error(tr("storage-closed"));
    }
    db.onversionchange = () => {
      db.close();
      if (this.db === db) this.db = null;
      this.notCommitted.discard();
      this.fail(new Error(tr("local-storage-changed-in-another-mivo-window")), "");
    };
    this.db = db;
    return db;
  }

  private closeDb(): void {
    this.db?.close();
    this.db = null;
  }

  /** Opens every record under the key, or reports the first that does not open. */
  private async openRecords(db: IDBDatabase, strict: boolean): Promise<Opened> {
    const { keys, values } = await readAllRecords(db, UPDATES_STORE);
    return this.openValues(keys, values, strict);
  }

  private async openValues(
    keys: IDBValidKey[],
    values: unknown[],
    strict: boolean,
  ): Promise<Opened> {
    const records = values.map(recordBytes);
    // All at once: one await per record would cost a round trip to the crypto thread each.
    const opened = await Promise.all(
      records.map((bytes) => (bytes ? decryptPayload(this.key, bytes) : null)),
    );
    const updates: Uint8Array[] = [];
    for (const [i, plain] of opened.entries()) {
      if (!records[i]) {
        if (!strict) return { ok: false };
        throw new Error(tr("encrypted-storage-holds-a-record-of-an-unknown-format"));
      }
      if (!plain) {
        if (!strict) return { ok: false };
        throw new Error(tr("part-of-the-encrypted-data-is-damaged-or-written-with-another-key"));
      }
      updates.push(plain);
    }
    return { ok: true, updates, keys };
  }

  /** Applies updates from disk as one transaction, so that views re-render once. */
  private applyFromDisk(updates: Uint8Array[]): void {
    const hearAgain = unheard(this.doc, this.onUpdate, this, () => this.listening);
    try {
      Y.transact(
        this.doc,
        () => {
          for (const update of updates) Y.applyUpdate(this.doc, update, this);
        },
        this,
      );
    } finally {
      hearAgain();
    }
  }

  private async load(): Promise<void> {
    try {
      // What the document takes in the same task as this store is made (a note's first data from
      // the server, applied as its body opens) is sealed first and goes into the creation of the
      // database: one write transaction fewer per note while a large space arrives.
      await Promise.resolve();
      const taken = this.unwritten;
      const takenUpTo = this.notCommitted.count;
      this.unwritten = [];
      const first = taken.length > 0 ? await encryptPayload(this.key, merged(taken)) : undefined;
      const db = await this.openDb(first);
      // A database this open just made is empty: reading it would cost a transaction per body
      // while a large space arrives, one new database per note.
      const opened: Opened = this.created
        ? { ok: true, updates: [], keys: [] }
        : await this.openRecords(db, true);
      if (!opened.ok) throw new Error(tr("storage-did-not-open"));
      if (this.failure) throw this.failure;
      const { pendingStructs, pendingDs } = this.doc.store;
      const before =
        first !== undefined ||
        this.unwritten.length > 0 ||
        pendingStructs !== null ||
        pendingDs !== null;
      this.applyFromDisk(opened.updates);
      this.pending += opened.keys.length;
      if (opened.keys.length > 0) {
        this.snapshot = { key: opened.keys[0]!, size: opened.updates[0]!.byteLength };
      }
      if (before && opened.updates.length > 0) {
        // What came before the journal may have waited in the document for what the journal
        // held, and was then taken in by the journal's own transaction, which is never written:
        // only the whole state now holds it.
        this.unwritten = [Y.encodeStateAsUpdate(this.doc)];
        this.queueUp(this.queue.then(() => this.appendUnwritten()));
      } else {
        if (first && !this.created) await this.put(db, first);
        // A record made with the database committed with its creation.
        this.notCommitted.committedUpTo(takenUpTo);
      }
      this.synced = true;
    } catch (error) {
      throw this.fail(error, tr("storage-did-not-open"));
    } finally {
      this.loadListeners.end();
    }
  }

  private async compact(): Promise<void> {
    const db = await this.openDb();
    const tail = this.snapshot && (await recordsAfterFirst(db, UPDATES_STORE, this.snapshot));
    const { keys, values } = tail ?? (await readAllRecords(db, UPDATES_STORE));
    const opened = await this.openValues(keys, values, false);
    if (!opened.ok) {
      // A record that is not ours is never deleted. Try again after another full batch rather than
      // re-reading the whole journal on every append.
      this.compactAt = this.pending + this.compactEvery;
      return;
    }
    let folded: Uint8Array;
    if (tail) {
      folded = Y.mergeUpdates(opened.updates);
    } else {
      this.applyFromDisk(opened.updates);
      folded = Y.encodeStateAsUpdate(this.doc);
    }
    const sealed = await encryptPayload(this.key, folded);
    const tx = db.transaction(UPDATES_STORE, "readwrite");
    const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
    const store = tx.objectStore(UPDATES_STORE);
    // The fold first, in the same transaction: there is no moment with the old records gone and
    // the new one missing. Only keys read are deleted; another window's later appends survive.
    const added = store.add(sealed);
    // One range: the keys read run in order, and a later append's key comes after them all.
    if (opened.keys.length > 0) store.delete(IDBKeyRange.bound(opened.keys[0], opened.keys.at(-1)));
    await done;
    if (!tail) this.snapshot = { key: added.result, size: folded.byteLength };
    this.pending = tail ? 2 : 1;
    this.compactAt = this.compactEvery;
  }

  /** Records the first failure and closes the store; later calls return that first failure. */
  private fail(error: unknown, fallback: string): Error {
    if (this.failure) return this.failure;
    const failure = isErrorObject(error) ? error : new Error(fallback);
    this.failure = failure;
    this.listening = false;
    this.doc.off("update", this.onUpdate);
    this.closed = true;
    this.stopHandingOver();
    this.closeDb();
    try {
      this.onFailure?.(failure);
    } catch {
      // The store is closed either way; a faulty listener must not turn into a second failure.
    }
    return failure;
  }
}

function merged(updates: Uint8Array[]): Uint8Array {
  return updates.length === 1 ? updates[0]! : Y.mergeUpdates(updates);
}
