import * as Y from "yjs";
import { hideDocName, type SpaceKeyEnvelope, type Workspace } from "@mivo/core";
import { SYNC_PATH } from "@mivo/protocol";
import { syncClockStorageKey, type KeyValueStore } from "./cursors";
import {
  REMOTE_ORIGIN,
  SyncConnection,
  sameBytes,
  type SyncEnvironment,
  type SyncStatus,
} from "./SyncConnection";

// Where the one live connection goes and as whom, what the server calls each document, which
// documents are followed, and the status the badge shows. One instance per bound space: the page
// has one, tests make several devices in one process.

/** The key of hand-made sync settings in the page's key-value storage. */
export const SYNC_SETTINGS_KEY = "mivo:sync";
/** Prefix of the key, per space, of the notes whose bodies hold edits the server may lack. */
export const UNSENT_KEY_PREFIX = "mivo:syncUnsent:";
/** Prefix of the key, per space, of the sync target that was offered everything the space held. */
export const OFFERED_KEY_PREFIX = "mivo:syncOffered:";
/** The entry of the unsent record that stands for the space's own document (no note id is this). */
export const UNSENT_ROOT = "root";
/** Prefix of the key, per space, of why the server did not take the space the last time. */
export const REFUSAL_KEY_PREFIX = "mivo:syncRefusal:";
/** Note bodies opened at once to offer what only this device holds. */
export const OFFERED_AT_ONCE = 24;
/** Delay before notes the server now holds are taken off the unsent record. */
export const UNSENT_WRITE_DELAY_MS = 250;
/** Delay before the document manifest is written to the keyring. */
export const MANIFEST_DELAY_MS = 250;
/** Quiet time after the last remote change before a note's text is indexed. */
export const INDEX_DELAY_MS = 400;

/** Hand-made settings: an address typed by hand, a token, and whether they are used. */
export interface SyncSettings {
  url: string;
  token: string;
  enabled: boolean;
}

/**
 * Why what is left of a space cannot go up on the current socket: the server's refusal code,
 * and a note whose body does not open here, with its title (blank when it has none) and the
 * store's reason.
 */
export interface UploadRefusal {
  code: string | null;
  unreadable?: { noteId: string; title: string; reason: string };
}

/** A stored account session, as far as choosing the sync target needs it. */
export interface SyncAccount {
  server: string;
  token: string;
}

/** The account calls sync makes. */
export interface AccountSeam {
  readCloudAccount(): SyncAccount | null;
  checkCloudSession(): Promise<unknown>;
  saveSpaceDocsToKeyring(spaceId: string, names: string[]): Promise<unknown>;
}

/** An opened note body as the local store hands it out; `release` lets go of it. */
export interface SyncedBody {
  md: Y.Text;
  loaded: Promise<void>;
  durable: () => Promise<void>;
  release(): unknown;
}

/** What sync needs of the space it is bound to. */
export interface SyncBinding {
  workspace: Workspace;
  activeSpaceId(): string;
  spaceEnvelope(id: string): SpaceKeyEnvelope | null;
  spaceKey(id: string): CryptoKey | null;
  openNoteBody(noteId: string): SyncedBody;
  rootPersistenceBarrier(): Promise<void>;
  putText(noteId: string, text: string): unknown;
  /** Marks a note's indexed text as behind its body until the returned release. */
  holdText(noteId: string): () => void;
  storage?: KeyValueStore;
  env?: SyncEnvironment;
  account: AccountSeam;
}

/** The hand-made settings, trimmed; anything unreadable reads as empty settings. */
export function readSyncSettings(storage: KeyValueStore = globalThis.localStorage): SyncSettings {
  try {
    const value: unknown = JSON.parse(storage.getItem(SYNC_SETTINGS_KEY) ?? "null");
    if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error();
    const { url, token, enabled } = value as Record<string, unknown>;
    return {
      url: typeof url === "string" ? url.trim() : "",
      token: typeof token === "string" ? token.trim() : "",
      enabled: enabled === true,
    };
  } catch {
    return { url: "", token: "", enabled: false };
  }
}

/** The sync socket of an account's server: "wss:" for "https:", "ws:" otherwise, path "/sync". */
export function websocketEndpoint(server: string): string {
  const url = new URL(server);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.pathname = SYNC_PATH;
  url.search = "";
  url.hash = "";
  return url.toString();
}

/** Where sync goes and as whom, or null; an account session wins and clears hand-made settings. */
export function syncTarget(
  storage: KeyValueStore,
  account: AccountSeam,
): { url: string; token: string } | null {
  const session = account.readCloudAccount();
  const settings = readSyncSettings(storage);
  if (session) {
    if (settings.enabled || settings.url || settings.token) {
      try {
        storage.removeItem(SYNC_SETTINGS_KEY);
      } catch {
        // Removed next time.
      }
    }
    try {
      return { url: websocketEndpoint(session.server), token: session.token };
    } catch {
      return null;
    }
  }
  if (settings.enabled && settings.url && settings.token)
    return { url: settings.url, token: settings.token };
  return null;
}

/** The notes of a space whose bodies hold edits the server may lack; empty when unreadable. */
export function readUnsentNotes(storage: KeyValueStore, spaceId: string): Set<string> {
  try {
    const value: unknown = JSON.parse(storage.getItem(UNSENT_KEY_PREFIX + spaceId) ?? "[]");
    if (!Array.isArray(value)) return new Set();
    return new Set(value.filter((id): id is string => typeof id === "string"));
  } catch {
    return new Set();
  }
}

/** The target a space offered everything it held to, or null. */
function readOffered(storage: KeyValueStore, spaceId: string): string | null {
  try {
    return storage.getItem(OFFERED_KEY_PREFIX + spaceId);
  } catch {
    return null;
  }
}

/** Sync bound to one space. */
export function createSyncSetup(binding: SyncBinding) {
  const storage = (): KeyValueStore => binding.storage ?? globalThis.localStorage;
  const { account } = binding;
  if (!account) throw new Error("Sync needs the account seam (account)");
  const { workspace } = binding;
  let current: SyncConnection | null = null;
  let manifestTimer: ReturnType<typeof setTimeout> | null = null;
  const changeListeners = new Set<() => void>();
  const unsentListeners = new Set<() => void>();
  const watchedTexts = new WeakSet<Y.Text>();
  const openBodies = new Map<
    string,
    { doc: Y.Doc; loaded: Promise<void>; durable: () => Promise<void> }
  >();
  // Hashing every note's name at every root transaction would be wasted work: names are fixed
  // per space and salt.
  const names = new Map<string, Promise<string>>();
  const noteOfName = new Map<string, string>();
  const watchedBodies = new WeakSet<Y.Doc>();
  // Bodies whose note is recorded as unsent since their last edit: a key need not write storage.
  const recordedBodies = new WeakSet<Y.Doc>();
  // Bodies opened to offer what only this device holds, each held until the server holds it:
  // one that closed before its state went up would wait for the next socket.
  const offering = new Map<string, SyncedBody>();
  let offerQueue: string[] = [];
  // Caught up on this socket since the queue was made: a body a view holds may be one of them,
  // and offering it again would hold a place that no acknowledgement ever frees.
  const settled = new Set<string>();
  // Bodies closed with edits on the record, until the server acknowledges their last state.
  const closedUnsent = new Map<string, Y.Doc>();
  // The server's name for the space's own document on the current connection.
  let rootName: string | null = null;
  let rootCaughtUp!: () => void;
  const spaceCaughtUp = new Promise<void>((resolve) => (rootCaughtUp = resolve));
  // What the server refused on the current socket, by entry of the unsent record, and the code
  // of a refusal that named no document (it holds back every one): only a new socket offers them
  // again.
  const refusedEntries = new Map<string, string>();
  let refusedAll: string | null = null;
  // Notes whose body did not open on this socket, with why: they wait for the next one, and
  // hold back nothing meanwhile.
  const unreadable = new Map<string, string>();
  const refusalListeners = new Set<() => void>();

  /** The server's name for a document of the active space ("root", or "note:" + id). */
  function docName(suffix: string): Promise<string> {
    const spaceId = binding.activeSpaceId();
    const salt = binding.spaceEnvelope(spaceId)?.nameSalt ?? "";
    const cacheKey = `${spaceId}\u0000${salt}\u0000${suffix}`;
    let name = names.get(cacheKey);
    if (!name) {
      const plain = suffix === "root" ? `${spaceId}/root` : `${spaceId}/${suffix}`;
      name = salt ? hideDocName(salt, plain) : Promise.resolve(plain);
      names.set(cacheKey, name);
      if (suffix.startsWith("note:"))
        void name.then((resolved) => noteOfName.set(resolved, suffix.slice("note:".length)));
    }
    return name;
  }

  function notifyChange(): void {
    for (const listener of [...changeListeners]) listener();
  }

  /** Indexes a note's text 400 ms after its last change, never before its database has loaded. */
  function indexIncoming(noteId: string, text: Y.Text, loaded: Promise<void>): void {
    if (watchedTexts.has(text)) return;
    watchedTexts.add(text);
    let timer: ReturnType<typeof setTimeout> | null = null;
    let ready = false;
    // Held from a change to its text's write: a page stopped between them leaves the note marked.
    let release: (() => void) | null = null;
    const schedule = () => {
      if (!ready) return;
      if (timer) clearTimeout(timer);
      release ??= binding.holdText(noteId);
      timer = setTimeout(() => {
        timer = null;
        const held = release;
        release = null;
        void Promise.resolve()
          .then(() => binding.putText(noteId, text.toString()))
          .catch(() => {})
          .finally(() => held?.());
      }, INDEX_DELAY_MS);
    };
    text.observe(schedule);
    loaded.then(
      () => {
        ready = true;
        schedule();
      },
      () => {},
    );
  }

  /**
   * Follows every note not yet followed on this connection. Runs at every transaction of the
   * space's document, so a note already followed costs one set lookup, not a name and a promise.
   */
  function followNotes(connection: SyncConnection, followed: Set<string>): void {
    const fresh: string[] = [];
    for (const noteId of workspace.notes.keys()) if (!followed.has(noteId)) fresh.push(noteId);
    // Newest first, as the notes list shows them: their bodies arrive first.
    fresh.sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
    for (const noteId of fresh) {
      followed.add(noteId);
      void docName(`note:${noteId}`).then((name) => {
        if (current !== connection) return;
        connection.attachLazy(name, () => {
          const body = binding.openNoteBody(noteId);
          indexIncoming(noteId, body.md, body.loaded);
          return {
            doc: body.md.doc!,
            ready: body.loaded,
            durable: body.durable,
            release: body.release,
          };
        });
      });
    }
  }

  function watchNoteDocs(connection: SyncConnection): void {
    const followed = new Set<string>();
    followNotes(connection, followed);
    const onRootChange = () => {
      if (current !== connection) return;
      followNotes(connection, followed);
      scheduleDocumentManifest();
    };
    workspace.doc.on("afterTransaction", onRootChange);
    connection.onClose(() => workspace.doc.off("afterTransaction", onRootChange));
  }

  // A body edited with no socket open and closed before one opened (the page left, the editor
  // moved on) is on no server, and no answer for a note that is only followed ever opens it
  // again: the notes whose bodies hold such edits are recorded until the server holds their
  // whole state, and their bodies are opened whenever a socket opens.
  function writeUnsent(change: (unsent: Set<string>) => boolean): boolean {
    const spaceId = binding.activeSpaceId();
    const unsent = readUnsentNotes(storage(), spaceId);
    if (!change(unsent)) return true;
    try {
      storage().setItem(UNSENT_KEY_PREFIX + spaceId, JSON.stringify([...unsent]));
    } catch {
      // Full storage: such a body then waits for its note's next opening, as before.
      return false;
    }
    notifyUnsent();
    return true;
  }

  function notifyUnsent(): void {
    for (const listener of [...unsentListeners]) listener();
  }

  // Taking an entry off the record waits a little: a first upload takes thousands off, and the
  // record is rewritten whole each time. A local edit meanwhile keeps it on; one left on only
  // gets offered once more.
  const heldSince = new Map<string, Y.Doc>();
  let heldTimer: ReturnType<typeof setTimeout> | null = null;

  function flushHeld(): void {
    if (heldTimer) clearTimeout(heldTimer);
    heldTimer = null;
    if (heldSince.size === 0) return;
    const held = [...heldSince];
    heldSince.clear();
    writeUnsent((unsent) => held.filter(([entry]) => unsent.delete(entry)).length > 0);
    // The next edit records them again.
    for (const [, doc] of held) recordedBodies.delete(doc);
  }

  function markHeld(entry: string, doc: Y.Doc): void {
    heldSince.set(entry, doc);
    heldTimer ??= setTimeout(flushHeld, UNSENT_WRITE_DELAY_MS);
  }

  function recordUnsent(entry: string): void {
    heldSince.delete(entry);
    settled.delete(entry);
    writeUnsent((unsent) => !unsent.has(entry) && Boolean(unsent.add(entry)));
  }

  /**
   * The first socket to a target offers it everything the space holds: notes written without
   * sync, or for another server or account, are on no server, and an empty answer never opens a
   * body that is only followed.
   */
  function offerEverythingOnce(targetKey: string): void {
    const spaceId = binding.activeSpaceId();
    if (readOffered(storage(), spaceId) === targetKey) return;
    const recorded = writeUnsent((unsent) => {
      unsent.add(UNSENT_ROOT);
      for (const noteId of workspace.notes.keys()) unsent.add(noteId);
      return true;
    });
    if (!recorded) return;
    try {
      storage().setItem(OFFERED_KEY_PREFIX + spaceId, targetKey);
    } catch {
      // Offered again at the next socket.
      return;
    }
    notifyUnsent();
  }

  /** Records the document's entry as unsent at its first local edit since the server held it. */
  function watchLocalEdits(entry: string, doc: Y.Doc, loaded: Promise<void>): void {
    if (watchedBodies.has(doc)) return;
    watchedBodies.add(doc);
    // What the store loads is no edit; everything after it but the server's own is one.
    let ready = false;
    loaded.then(
      () => (ready = true),
      () => {},
    );
    doc.on("update", (_update: Uint8Array, origin: unknown) => {
      if (!ready || origin === REMOTE_ORIGIN) return;
      if (heldSince.get(entry) === doc) heldSince.delete(entry);
      if (recordedBodies.has(doc)) return;
      recordedBodies.add(doc);
      recordUnsent(entry);
    });
  }

  /** The entry of the unsent record a server name stands for, with its live document. */
  function entryOf(name: string): { entry: string; doc: Y.Doc } | null {
    if (name === rootName) return { entry: UNSENT_ROOT, doc: workspace.doc };
    const noteId = noteOfName.get(name);
    const doc = noteId === undefined ? undefined : openBodies.get(noteId)?.doc;
    return noteId === undefined || !doc ? null : { entry: noteId, doc };
  }

  function whenStateHeld(name: string, state: Uint8Array | null): void {
    const noteId = noteOfName.get(name);
    if (state !== null) {
      // A live body is held once caught up; a closed one once its last state is.
      const closed = noteId === undefined ? undefined : closedUnsent.get(noteId);
      if (!closed || openBodies.has(noteId!)) return;
      closedUnsent.delete(noteId!);
      if (sameBytes(Y.encodeStateAsUpdate(closed), state)) markHeld(noteId!, closed);
      return;
    }
    // Lost by the server: what this device holds of it may be nowhere else, and with its cursor
    // back at 0 only this record still says that the body is to be offered.
    if (name === rootName) recordUnsent(UNSENT_ROOT);
    if (noteId !== undefined) recordUnsent(noteId);
  }

  function whenCaughtUp(name: string): void {
    // Its answer was applied before its whole state went up: this device has what the server had.
    if (name === rootName) rootCaughtUp();
    const held = entryOf(name);
    if (!held || current?.attachedDoc(name) !== held.doc) return;
    refusedEntries.delete(held.entry);
    markHeld(held.entry, held.doc);
    settled.add(held.entry);
    stopOffering(held.entry);
  }

  function whenRefused(code: string, name?: string): void {
    if (name === undefined) refusedAll = code;
    else {
      const entry = name === rootName ? UNSENT_ROOT : noteOfName.get(name);
      if (entry === undefined) return;
      refusedEntries.set(entry, code);
      // The server refuses the same body again on this socket: its place goes to the next one,
      // or a space whose newest notes are all too large would send none of its others.
      stopOffering(entry);
    }
    notifyRefusal();
  }

  function notifyRefusal(): void {
    for (const listener of [...refusalListeners]) listener();
  }

  /** A body offered that does not open: it stays on the record, and its place goes on. */
  function whenUnreadable(noteId: string, error: unknown): void {
    unreadable.set(noteId, error instanceof Error && error.message ? error.message : String(error));
    stopOffering(noteId);
    notifyRefusal();
  }

  function forgetRefusals(): void {
    refusedEntries.clear();
    refusedAll = null;
    unreadable.clear();
  }

  /**
   * What holds the space back for the rest of this socket, or null while anything the record
   * lists may still go up on it: every entry left was refused by the server or does not open.
   */
  function uploadRefusal(): UploadRefusal | null {
    const status = current?.status;
    if (status !== "online" && status !== "refused") return null;
    // The server's refusals count while it still refuses: an acknowledgement since ends them.
    const serverRefuses = status === "refused";
    if (serverRefuses && refusedAll !== null) return { code: refusedAll };
    let code: string | null = null;
    let first: string | null = null;
    for (const entry of readUnsentNotes(storage(), binding.activeSpaceId())) {
      const refused = serverRefuses ? refusedEntries.get(entry) : undefined;
      if (refused === undefined && !unreadable.has(entry)) return null;
      code ??= refused ?? null;
      if (refused === undefined) first ??= entry;
    }
    if (code === null && first === null) return null;
    if (first === null) return { code };
    const title = workspace.getNote(first)?.title ?? "";
    return { code, unreadable: { noteId: first, title, reason: unreadable.get(first)! } };
  }

  /** Calls `listener` after every refusal the server sends; returns the function that stops it. */
  function onRefusal(listener: () => void): () => void {
    refusalListeners.add(listener);
    return () => refusalListeners.delete(listener);
  }

  function stopOffering(noteId: string): void {
    const body = offering.get(noteId);
    if (!body) return;
    offering.delete(noteId);
    void body.release();
    offerNext();
  }

  function openUnsentBodies(): void {
    flushHeld();
    const unsent = readUnsentNotes(storage(), binding.activeSpaceId());
    const gone = [...unsent].filter((id) => id !== UNSENT_ROOT && !workspace.getNote(id));
    if (gone.length > 0) writeUnsent((all) => gone.filter((id) => all.delete(id)).length > 0);
    for (const noteId of [...offering.keys()]) {
      if (unsent.has(noteId)) continue;
      void offering.get(noteId)!.release();
      offering.delete(noteId);
    }
    settled.clear();
    // Newest last, so that popping offers them first, as the notes list shows them.
    offerQueue = [...unsent]
      .filter((id) => id !== UNSENT_ROOT && workspace.getNote(id) && !offering.has(id))
      .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    offerNext();
  }

  /** Opens unsent bodies until a bounded number are on offer: a space can hold thousands. */
  function offerNext(): void {
    while (offering.size < OFFERED_AT_ONCE && offerQueue.length > 0) {
      const noteId = offerQueue.pop()!;
      // Held even when a view has it open: the view may let it go before the server holds it.
      if (offering.has(noteId) || settled.has(noteId) || !workspace.getNote(noteId)) continue;
      let body: SyncedBody;
      try {
        body = binding.openNoteBody(noteId);
      } catch (error) {
        // Tried again at the next socket; what is stored of it stays as it is.
        whenUnreadable(noteId, error);
        continue;
      }
      offering.set(noteId, body);
      body.loaded.catch((error: unknown) => {
        if (offering.get(noteId) === body) whenUnreadable(noteId, error);
      });
    }
  }

  /** Records every document name of the space in the keyring, 250 ms after the last call. */
  function scheduleDocumentManifest(): void {
    if (manifestTimer) clearTimeout(manifestTimer);
    manifestTimer = setTimeout(() => {
      manifestTimer = null;
      const spaceId = binding.activeSpaceId();
      const suffixes = ["root", ...workspace.listNotes().map((n) => `note:${n.id}`)];
      void Promise.all(suffixes.map(docName))
        .then((all) => account.saveSpaceDocsToKeyring(spaceId, all))
        .catch(() => {});
    }, MANIFEST_DELAY_MS);
  }

  function attachBody(connection: SyncConnection, noteId: string): void {
    void docName(`note:${noteId}`).then((name) => {
      const body = openBodies.get(noteId);
      if (current !== connection || !body) return;
      connection.attach(body.doc, name, body.loaded, body.durable);
    });
  }

  /** Replaces the connection according to the current target. */
  function restartSync(): void {
    current?.close();
    current = null;
    const target = syncTarget(storage(), account);
    if (!target) return void notifyChange();
    const spaceId = binding.activeSpaceId();
    const connection = new SyncConnection(target.url, target.token, binding.spaceKey(spaceId), {
      storage: storage(),
      ...binding.env,
    });
    current = connection;
    rootName = null;
    offerQueue = [];
    forgetRefusals();
    const targetKey = syncClockStorageKey(target.url, target.token);
    connection.onStateHeld(whenStateHeld);
    connection.onCaughtUp(whenCaughtUp);
    connection.onRefusal((code, name) => {
      if (current === connection) whenRefused(code, name);
    });
    // What the root held before its first socket went up with that socket's first push; from
    // then on its edits are watched as a body's are.
    watchLocalEdits(UNSENT_ROOT, workspace.doc, Promise.resolve());
    connection.subscribe((status) => {
      if (status !== "online" || current !== connection) return;
      forgetRefusals();
      offerEverythingOnce(targetKey);
      openUnsentBodies();
    });
    void docName("root").then((name) => {
      if (current !== connection) return;
      rootName = name;
      connection.attach(workspace.doc, name, undefined, binding.rootPersistenceBarrier);
      for (const noteId of openBodies.keys()) attachBody(connection, noteId);
    });
    watchNoteDocs(connection);
    scheduleDocumentManifest();
    if (account.readCloudAccount()) {
      connection.subscribe((status) => {
        if (status === "denied") void account.checkCloudSession().catch(() => {});
      });
    }
    connection.connect();
    notifyChange();
  }

  /** Closes the connection and opens none. */
  function stopSync(): void {
    current?.close();
    current = null;
    offerQueue = [];
    forgetRefusals();
    closedUnsent.clear();
    flushHeld();
    if (manifestTimer) clearTimeout(manifestTimer);
    manifestTimer = null;
    notifyChange();
  }

  /** Attaches an opened note body to the current connection once its name is ready. */
  function attachNoteToSync(
    noteId: string,
    doc: Y.Doc,
    loaded: Promise<void>,
    durable: () => Promise<void>,
  ): void {
    const known = openBodies.get(noteId);
    if (known && known.doc === doc) return;
    openBodies.set(noteId, { doc, loaded, durable });
    closedUnsent.delete(noteId);
    watchLocalEdits(noteId, doc, loaded);
    if (current) {
      const connection = current;
      void docName(`note:${noteId}`).then((name) => {
        if (current !== connection || openBodies.get(noteId)?.doc !== doc) return;
        if (connection.attachedDoc(name) === doc) return;
        // A recreated sub-document replaces the old one under the same name.
        connection.detach(name);
        connection.attach(doc, name, loaded, durable);
      });
    }
  }

  /**
   * A body closed: its store no longer writes, so its barrier proves nothing. The live document
   * leaves the connection; the note stays followed and the next data reopens the body.
   */
  function detachNoteFromSync(noteId: string): void {
    const body = openBodies.get(noteId);
    openBodies.delete(noteId);
    const connection = current;
    if (!connection || !body) return;
    if (recordedBodies.has(body.doc)) closedUnsent.set(noteId, body.doc);
    void docName(`note:${noteId}`).then((name) => {
      if (current !== connection || openBodies.has(noteId)) return;
      // One the server refused on this socket would only be refused again.
      if (connection.attachedDoc(name) === body.doc)
        connection.detach(name, !refusedEntries.has(noteId));
    });
  }

  /** The current connection's status; `off` without one. */
  function syncStatus(): SyncStatus {
    return current?.status ?? "off";
  }

  /** Follows whichever connection is current; returns the function that stops following. */
  function subscribeSyncStatus(listener: (status: SyncStatus) => void): () => void {
    let dropInner = current?.subscribe(listener) ?? (() => {});
    const onChange = () => {
      dropInner();
      dropInner = current?.subscribe(listener) ?? (() => {});
      listener(syncStatus());
    };
    changeListeners.add(onChange);
    return () => {
      dropInner();
      changeListeners.delete(onChange);
    };
  }

  /**
   * Whether the current target holds everything of a space that this device held when it first
   * reached that target, with no edit made here since still on its way.
   */
  function spaceUploaded(spaceId: string): boolean {
    const target = syncTarget(storage(), account);
    if (!target) return false;
    if (spaceId === binding.activeSpaceId()) flushHeld();
    return (
      readOffered(storage(), spaceId) === syncClockStorageKey(target.url, target.token) &&
      readUnsentNotes(storage(), spaceId).size === 0
    );
  }

  /**
   * Calls `listener` after every change of what the record says the server may lack of the bound
   * space (see `spaceUploaded`); returns the function that stops it.
   */
  function onUnsentChange(listener: () => void): () => void {
    unsentListeners.add(listener);
    return () => unsentListeners.delete(listener);
  }

  /** Whether sync counts as on: an account session, or enabled hand-made settings. */
  function syncEnabled(): boolean {
    return account.readCloudAccount() !== null || readSyncSettings(storage()).enabled;
  }

  return {
    readSyncSettings: () => readSyncSettings(storage()),
    restartSync,
    stopSync,
    attachNoteToSync,
    detachNoteFromSync,
    syncStatus,
    subscribeSyncStatus,
    syncEnabled,
    spaceUploaded,
    onUnsentChange,
    uploadRefusal,
    onRefusal,
    /** Settles the first time the space's document has caught up with the server both ways. */
    whenSpaceCaughtUp: () => spaceCaughtUp,
    docName,
    /** The current connection, for tests and diagnostics. */
    connection: () => current,
  };
}

/** Sync bound to one space. */
export type SyncSetup = ReturnType<typeof createSyncSetup>;
