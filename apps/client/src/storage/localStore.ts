import * as Y from "yjs";
import { NOTE_BODY_GUID_PREFIX, type Workspace } from "@mivo/core";
import { tr } from "../i18n";
import { EncryptedPersistence } from "./EncryptedPersistence";
import { PlainPersistence } from "./PlainPersistence";
import { noteDbNameIn, rootDbName, searchDbName } from "./databaseNames";
import type { PageLeaving } from "./pageLeaving";
import { BLOCKED_DELETION_WAIT_MS, databaseExists, deleteDatabase } from "./databases";
import { reportStorageFailure, type StorageFailureScope } from "./storageFailure";
import { dropUnsaved, restoreUnsaved, stashUnsaved, windowSession } from "./unsavedStash";

/** How long a document may take to load before it counts as failed. */
export const LOAD_TIMEOUT_MS = 15_000;

/** The origin of what a start writes back from a failed page's stash. */
export const UNSAVED_ORIGIN = "unsaved";

/** The one shape of both stores. */
export type DocumentStore = EncryptedPersistence | PlainPersistence;

/** The calls into synchronisation that the stores make. */
export interface SyncHooks {
  stopSync(): void;
  attachNoteToSync(
    noteId: string,
    doc: Y.Doc,
    loaded: Promise<void>,
    durable: () => Promise<void>,
  ): void;
  detachNoteFromSync(noteId: string): void;
}

// A store bound without sync (tests, harnesses) synchronises nothing; the page injects its own.
const NO_SYNC: SyncHooks = {
  stopSync: () => {},
  attachNoteToSync: () => {},
  detachNoteFromSync: () => {},
};

/** What a local store binds to: the space, its document, its key and where failures go. */
export interface LocalStoreBinding {
  spaceId: string;
  workspace: Workspace;
  spaceKey(spaceId: string): CryptoKey | null;
  isSpaceLocked(spaceId: string): boolean;
  sync?: SyncHooks;
  reportFailure?(scope: StorageFailureScope, error: unknown): void;
  /** The page's going away: sealed stores hand over what they hold at once. */
  leaving?: PageLeaving;
  /** Load time-out of note bodies. */
  loadTimeoutMs?: number;
  /** Keeps what a failed store never wrote for the next start; the window's session storage. */
  stashUnsaved?(scope: StorageFailureScope, update: Uint8Array): Promise<void>;
}

/** An opened note body: its text, its load and its durability barrier. */
export interface OpenedNoteBody {
  md: Y.Text;
  loaded: Promise<void>;
  durable: () => Promise<void>;
  /**
   * Settles when a merge replaced this body's document: the text lives on in the replacement
   * (what is typed here meanwhile follows it), and a view opens the body again to stay live.
   */
  replaced: Promise<void>;
}

/** A body a view opened: `release` lets go of it (once; later calls do nothing). */
export interface HeldNoteBody extends OpenedNoteBody {
  release(): Promise<void>;
}

/** How a body is borrowed: `readOnly` reads without writing the root or creating a database. */
export interface BorrowOptions {
  readOnly?: boolean;
}

/**
 * Who holds a body's store: the views (and sync, while it handles data for it) that opened it and
 * have not let go, and borrows while they run. Nobody holding it, it rests, then closes.
 */
interface BodyHolders {
  store: DocumentStore;
  views: number;
  borrows: number;
  /** Settles the `replaced` of the bodies handed out for the current store. */
  replace: () => void;
  replaced: Promise<void>;
}

/** A promise and the function that settles it. */
function replacement(): Pick<BodyHolders, "replace" | "replaced"> {
  let replace!: () => void;
  const replaced = new Promise<void>((resolve) => (replace = resolve));
  return { replace, replaced };
}

// A body read without a store (a note never opened here) is never replaced under its reader.
const NEVER = new Promise<void>(() => {});

/**
 * How many bodies that nobody holds stay open: going back to a note just left reopens nothing,
 * and a session that visits hundreds of notes holds a handful of databases, not hundreds.
 */
export const RESTING_BODIES = 4;

/** Settles when the store's first load ends, or rejects after `timeoutMs` without an answer. */
function whenLoaded(store: DocumentStore, timeoutMs: number): Promise<void> {
  if (store.synced && !store.failure) return Promise.resolve();
  return new Promise<void>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(tr("local-storage-did-not-answer-in-time-data-not-loaded"))),
      timeoutMs,
    );
    store.once("synced", () => {
      clearTimeout(timer);
      if (store.failure) reject(store.failure);
      else resolve();
    });
  });
}

/** Binds storage to one space: its stores, note bodies and databases. */
export function createLocalStore(binding: LocalStoreBinding) {
  const { spaceId, workspace } = binding;
  const sync: SyncHooks = binding.sync ?? NO_SYNC;
  const report = binding.reportFailure ?? reportStorageFailure;
  const stash =
    binding.stashUnsaved ??
    (async (scope: StorageFailureScope, update: Uint8Array) =>
      stashUnsaved(windowSession(), spaceId, binding.spaceKey(spaceId), scope, update));
  const bodyTimeoutMs = binding.loadTimeoutMs ?? LOAD_TIMEOUT_MS;
  const ROOT_DB = rootDbName(spaceId);
  const noteDbName = (noteId: string): string => noteDbNameIn(spaceId, noteId);
  const bodies = new Map<string, BodyHolders>();
  // Bodies nobody holds, oldest first; their stores are still open.
  const resting: string[] = [];
  let root: DocumentStore | null = null;

  /** Encrypted when the key is in memory; refused when the space is locked; plain otherwise. */
  /**
   * A store of the space. A failure of a store the page writes through stops the page's saving;
   * a `detached` one (a copy read for a backup or an export) only fails its own reader.
   */
  function createStore(
    name: string,
    doc: Y.Doc,
    scope: StorageFailureScope,
    detached = false,
  ): DocumentStore {
    // What the store never wrote is kept for the page that the failure asks the person to start.
    let store: DocumentStore | null = null;
    // Synchronisation stops in the same call stack, before any remote update reaches a document
    // that can no longer be written and before any view re-renders.
    const onFailure = detached
      ? undefined
      : (error: Error) => {
          sync.stopSync();
          report(scope, error);
          const unsaved = store?.unsaved();
          if (unsaved) stash(scope, unsaved).catch((failure: unknown) => console.error(failure));
        };
    const key = binding.spaceKey(spaceId);
    if (key) {
      store = new EncryptedPersistence(name, doc, key, undefined, onFailure, binding.leaving);
      return store;
    }
    // An envelope without its key is an error of order: never write plain text over ciphertext.
    if (binding.isSpaceLocked(spaceId)) {
      throw new Error(tr("the-space-is-locked-storage-cannot-be-opened-without-a-key"));
    }
    store = new PlainPersistence(name, doc, onFailure);
    return store;
  }

  /** Connects the root document to its store and resolves when its content is in memory. */
  function initRootPersistence(timeoutMs = LOAD_TIMEOUT_MS): Promise<void> {
    root ??= createStore(ROOT_DB, workspace.doc, { kind: "root" });
    return whenLoaded(root, timeoutMs);
  }

  /**
   * The plain root document's state as its database holds it now, read apart from this page's
   * copy: another window may have written to the space since this page loaded it.
   */
  async function storedRootState(): Promise<Uint8Array> {
    const doc = new Y.Doc({ gc: false });
    const reader = new PlainPersistence(ROOT_DB, doc);
    try {
      await whenLoaded(reader, LOAD_TIMEOUT_MS);
      return Y.encodeStateAsUpdate(doc);
    } finally {
      await reader.destroy();
      doc.destroy();
    }
  }

  /** Settles after everything accepted so far for the root document is on disk. */
  function rootPersistenceBarrier(): Promise<void> {
    if (!root) return Promise.reject(new Error(tr("storage-did-not-open")));
    return root.whenIdle();
  }

  /**
   * Writes what a failed store of an earlier page in this window kept (`stashUnsaved`), once the
   * root has loaded; a stash that cannot be written stays for the next start. After a restore
   * (`restored`), which replaced what those changes were made to, it is forgotten instead.
   */
  async function restoreUnsavedChanges(restored = false): Promise<void> {
    if (restored) return dropUnsaved(windowSession(), spaceId);
    await restoreUnsaved(windowSession(), spaceId, binding.spaceKey(spaceId), {
      applyToRoot: (update) => Y.applyUpdate(workspace.doc, update, UNSAVED_ORIGIN),
      applyToBody: async (noteId, update) => {
        // A note purged meanwhile in another window: its body is not brought back.
        if (!workspace.notes.has(noteId) && !workspace.bodies.has(noteId)) return;
        await withNoteBody(noteId, async (md, body) => {
          Y.applyUpdate(md.doc!, update, UNSAVED_ORIGIN);
          await body.durable();
        });
      },
      durable: rootPersistenceBarrier,
    });
  }

  /** The body as its current store holds it, attached to sync. */
  function bound(noteId: string, holders: BodyHolders): OpenedNoteBody {
    const store = holders.store;
    const loaded = whenLoaded(store, bodyTimeoutMs);
    loaded.catch(() => {});
    const { doc } = store;
    // Sync may apply an update after the body closed or was replaced, and a store that no longer
    // holds this document writes nothing more: only the one holding it now can vouch (a reopened
    // one once its load has written what memory holds).
    const durable = async (): Promise<void> => {
      const current = bodies.get(noteId)?.store;
      if (current?.doc !== doc) throw new Error(tr("storage-did-not-open"));
      await whenLoaded(current, bodyTimeoutMs);
      await current.whenIdle();
    };
    sync.attachNoteToSync(noteId, doc, loaded, durable);
    return { md: doc.getText("md"), loaded, durable, replaced: holders.replaced };
  }

  /**
   * Moves the holders of a body to another sub-document: the old store goes (after its pending
   * writes), a store on the same database takes the new one, and every holder hears of it.
   */
  function rebind(noteId: string, holders: BodyHolders, doc: Y.Doc): void {
    const { replace } = holders;
    Object.assign(holders, replacement());
    void holders.store.destroy();
    try {
      holders.store = createStore(noteDbName(noteId), doc, { kind: "note", noteId });
    } catch (error) {
      // Nothing writes this body now; the next opening asks again and shows why.
      forget(noteId);
      sync.detachNoteFromSync(noteId);
      replace();
      throw error;
    }
    bound(noteId, holders);
    replace();
  }

  // A merge (or an import) that replaces a body's sub-document would leave its store and sync
  // writing into a destroyed document and its views typing into nothing. The workspace carries
  // the text over right after this.
  workspace.onBodyReplaced((noteId, body, previous) => {
    const holders = bodies.get(noteId);
    if (holders && holders.store.doc === previous) rebind(noteId, holders, body);
  });

  /** Binds the body's store to the live sub-document, creating it when there is none. */
  function attachBody(noteId: string): { holders: BodyHolders; opened: OpenedNoteBody } {
    const doc = workspace.noteBody(noteId);
    let holders = bodies.get(noteId);
    if (!holders) {
      holders = {
        store: createStore(noteDbName(noteId), doc, { kind: "note", noteId }),
        views: 0,
        borrows: 0,
        ...replacement(),
      };
      bodies.set(noteId, holders);
    } else if (holders.store.doc !== doc) {
      rebind(noteId, holders, doc);
    }
    wake(noteId);
    return { holders, opened: bound(noteId, holders) };
  }

  /** Opens a note body for a view, which releases it when it leaves; attaches it to sync. */
  function openNoteBody(noteId: string): HeldNoteBody {
    const { holders, opened } = attachBody(noteId);
    holders.views += 1;
    let released = false;
    return {
      ...opened,
      release: () => {
        if (released) return Promise.resolve();
        released = true;
        return releaseNoteBody(noteId, holders);
      },
    };
  }

  /**
   * A view let go of a body. When nobody holds it any more it rests; the oldest resting bodies
   * close, and sync reopens a closed one when data arrives for it.
   */
  async function releaseNoteBody(noteId: string, holders: BodyHolders): Promise<void> {
    // A body closed since (deleted, or the space closed) and opened again is other holders' now.
    if (bodies.get(noteId) !== holders || holders.views === 0) return;
    holders.views -= 1;
    if (!unheld(holders) || resting.includes(noteId)) return;
    resting.push(noteId);
    const closing: Promise<void>[] = [];
    while (resting.length > RESTING_BODIES) {
      const oldest = resting.shift()!;
      const rested = bodies.get(oldest);
      if (rested && unheld(rested)) closing.push(closeNoteBody(oldest));
    }
    await Promise.all(closing);
  }

  /** Drops a body from the open ones; its store is the caller's to close. */
  function forget(noteId: string): void {
    bodies.delete(noteId);
    wake(noteId);
  }

  /** Takes a body off the resting list. */
  function wake(noteId: string): void {
    const at = resting.indexOf(noteId);
    if (at >= 0) resting.splice(at, 1);
  }

  function unheld(holders: BodyHolders): boolean {
    return holders.views === 0 && holders.borrows === 0;
  }

  /** Whether the body's text can be trusted right now (loaded, sound, bound to the live doc). */
  function noteBodyLoaded(noteId: string): boolean {
    const store = bodies.get(noteId)?.store;
    if (!store || !store.synced || store.failure) return false;
    return store.doc === workspace.bodies.get(noteId);
  }

  /** Detaches a body from sync and closes its store after its pending writes. */
  async function closeNoteBody(noteId: string): Promise<void> {
    const holders = bodies.get(noteId);
    if (!holders) return;
    forget(noteId);
    sync.detachNoteFromSync(noteId);
    await holders.store.destroy();
  }

  /**
   * Lends a body to `reader` (its text, and the opened body for its barrier). Afterwards the body is
   * closed only when nobody opened it and no other borrow holds it: a view that opened it meanwhile
   * was handed this very store, and closing it would write every later keystroke nowhere.
   */
  async function withNoteBody<T>(
    noteId: string,
    reader: (md: Y.Text, body: OpenedNoteBody) => T | Promise<T>,
    options: BorrowOptions = {},
  ): Promise<T> {
    // A body nobody holds open would get a root entry (pushed by sync) when the root has none,
    // and an empty database when it was never stored; a read needs neither.
    if (options.readOnly && !bodies.has(noteId)) return readClosedBody(noteId, reader);
    const wasResting = resting.includes(noteId);
    const { holders, opened: first } = attachBody(noteId);
    holders.borrows += 1;
    try {
      let opened = first;
      // A merge that replaces the body while it loads closes that load's store: the borrow goes
      // on with the replacement.
      for (;;) {
        const settled = await opened.loaded.then(
          () => null,
          (error: unknown) => ({ error }),
        );
        if (!settled) break;
        if (bodies.get(noteId) !== holders || holders.store.doc === opened.md.doc) {
          throw settled.error;
        }
        opened = bound(noteId, holders);
      }
      return await reader(opened.md, opened);
    } finally {
      holders.borrows -= 1;
      // A store replaced or closed while the borrow ran is no longer this borrow's to close; one
      // that was resting rests again.
      if (bodies.get(noteId) === holders && unheld(holders)) {
        if (wasResting) resting.push(noteId);
        else await closeNoteBody(noteId);
      }
    }
  }

  /** Lends a detached copy of a body nobody holds open: what memory and its database hold. */
  async function readClosedBody<T>(
    noteId: string,
    reader: (md: Y.Text, body: OpenedNoteBody) => T | Promise<T>,
  ): Promise<T> {
    const doc = new Y.Doc({ guid: `${NOTE_BODY_GUID_PREFIX}${noteId}`, gc: false });
    const md = doc.getText("md");
    const done = Promise.resolve();
    const recorded = workspace.bodies.get(noteId);
    if (recorded) Y.applyUpdate(doc, Y.encodeStateAsUpdate(recorded));
    try {
      if (!(await databaseExists(noteDbName(noteId)))) {
        return await reader(md, { md, loaded: done, durable: () => done, replaced: NEVER });
      }
      const store = createStore(noteDbName(noteId), doc, { kind: "note", noteId }, true);
      try {
        const loaded = whenLoaded(store, bodyTimeoutMs);
        await loaded;
        return await reader(md, { md, loaded, durable: () => store.whenIdle(), replaced: NEVER });
      } finally {
        await store.destroy();
      }
    } finally {
      doc.destroy();
    }
  }

  /** Closes the body's store, then deletes its database (an open connection would block it). */
  async function deleteNoteBodyData(noteId: string): Promise<void> {
    const holders = bodies.get(noteId);
    forget(noteId);
    if (holders) {
      sync.detachNoteFromSync(noteId);
      await holders.store.destroy();
    }
    await deleteDatabase(noteDbName(noteId), false);
  }

  /** Closes every store of the page, bodies and root. */
  async function closeAllPersistence(): Promise<void> {
    const stores = [...bodies.values()].map((holders) => holders.store);
    if (root) stores.push(root);
    bodies.clear();
    resting.length = 0;
    root = null;
    await Promise.all(stores.map((store) => store.destroy()));
  }

  /**
   * Strictly deletes the root, search and listed body databases; only before any store connects.
   * A page that holds the space `alone` waits out a deletion held up by an open connection: no
   * live page holds the space, so that connection is a page's going away, and closes with it.
   * Otherwise the person is asked to close the other window.
   */
  async function wipeLocalData(noteIds: readonly string[], alone = false): Promise<void> {
    const names = [ROOT_DB, searchDbName(spaceId), ...noteIds.map(noteDbName)];
    const wait = alone ? BLOCKED_DELETION_WAIT_MS : 0;
    await Promise.all(names.map((name) => deleteDatabase(name, true, wait)));
  }

  return {
    SPACE_ID: spaceId,
    workspace,
    ROOT_DB,
    noteDbName,
    initRootPersistence,
    storedRootState,
    rootPersistenceBarrier,
    restoreUnsavedChanges,
    openNoteBody,
    noteBodyLoaded,
    closeNoteBody,
    withNoteBody,
    deleteNoteBodyData,
    closeAllPersistence,
    wipeLocalData,
  };
}

/** The storage of one bound space. */
export type LocalStore = ReturnType<typeof createLocalStore>;
