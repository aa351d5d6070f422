import type * as Y from "yjs";
import {
  caseMarks,
  decryptPayload,
  encryptPayload,
  foldCase,
  prepareSearchDoc,
  unfoldCase,
  type NoteMeta,
  type SearchDoc,
  type Workspace,
} from "@mivo/core";
import { tr } from "../i18n";
import { insertionPlace, listedChanges, listedNotes } from "./listedNotes";
import { createChangeSignal } from "./changeSignal";
import { searchDbName } from "./databaseNames";
import { idbFactory, recordBytes, requestResult } from "./idb";
import { markStart } from "./startMarks";

/** The object store of note texts: key the note id, value the text or its sealed UTF-8 bytes. */
export const SEARCH_STORE = "text";
/** The message of a failed index transaction that carries no error of its own. */
export const SEARCH_WRITE_FAILED = "search-index-write-failed";
/**
 * Records read and opened together while the index loads: few enough that a key pressed meanwhile
 * waits for no more than one chunk's worth of work.
 */
const LOAD_CHUNK = 100;
/** How often readers are told of texts opened while the index loads. */
const LOAD_NOTIFY_MS = 150;

/** What the index of one space needs from the page. */
export interface SearchIndexBinding {
  spaceId: string;
  workspace: Workspace;
  spaceKey(spaceId: string): CryptoKey | null;
  /** Whether the space has a key envelope, whether or not its key is in memory. */
  isSpaceLocked(spaceId: string): boolean;
  withNoteBody<T>(noteId: string, reader: (md: Y.Text) => T | Promise<T>): Promise<T>;
}

const utf8 = new TextEncoder();
const strictUtf8 = new TextDecoder("utf-8", { fatal: true });
const noop = () => {};

// A note's search document: matched against its folded text, its text given back only when a
// snippet is made of it.
class NoteSearchDoc implements SearchDoc {
  readonly tags: readonly string[];
  constructor(
    readonly id: string,
    readonly title: string,
    tags: readonly string[],
    readonly foldedText: string,
    readonly marks: string,
  ) {
    this.tags = Object.freeze([...tags]);
    Object.freeze(this);
  }

  get text(): string {
    return unfoldCase(this.foldedText, this.marks);
  }
}

/** The note-text index of one space: texts in memory, mirrored in IndexedDB, sealed for encrypted spaces. */
export function createSearchIndex(binding: SearchIndexBinding) {
  const { spaceId, workspace } = binding;
  const dbName = searchDbName(spaceId);
  // Each text is held once, case-folded as the search matches it, with what folding changed in it
  // beside (only for texts that have capitals): the first query after start folds nothing, and
  // the texts cost memory once, not twice.
  const texts = new Map<string, string>();
  const marks = new Map<string, string>();
  // The search documents as last listed, and the notes whose text changed since.
  let listed: { root: number; notes: readonly NoteMeta[]; docs: SearchDoc[] } | null = null;
  const retexted = new Set<string>();
  // The notes whose text changed lately, each with the version it changed under, oldest first:
  // every change under versions from `loggedFrom` on is here.
  let changeLog: { id: string; version: number }[] = [];
  let loggedFrom = 0;
  const logChange = (noteId: string) => {
    changeLog.push({ id: noteId, version });
    if (changeLog.length > CHANGES_LOGGED * 2) {
      const cut = changeLog.length - CHANGES_LOGGED;
      loggedFrom = changeLog[cut - 1]!.version + 1;
      changeLog = changeLog.slice(cut);
    }
  };
  /** Keeps `text` for the note; false when it is what the index already holds. */
  const keepText = (noteId: string, text: string): boolean => {
    const folded = foldCase(text);
    const marked = caseMarks(text, folded);
    if (texts.get(noteId) === folded && (marks.get(noteId) ?? "") === marked) return false;
    texts.set(noteId, folded);
    if (marked) marks.set(noteId, marked);
    else marks.delete(noteId);
    if (listed) retexted.add(noteId);
    logChange(noteId);
    return true;
  };
  const changes = createChangeSignal();
  // Per note, the tail of its writes: sealing is asynchronous, so without a queue an older text
  // could commit after a newer one and stay on disk.
  const queues = new Map<string, Promise<void>>();
  // Ids written while a load reads the store: the load's snapshot is older than what they hold.
  const loads = new Set<Set<string>>();
  // Raised by every close: a load under way stops before its next read, so that it never opens
  // the database again under a deletion.
  let closings = 0;
  let connection: Promise<IDBDatabase> | null = null;
  let version = 0;

  function open(): Promise<IDBDatabase> {
    if (connection) return connection;
    const opening = new Promise<IDBDatabase>((resolve, reject) => {
      const factory = idbFactory();
      if (!factory) {
        reject(new Error(tr("local-storage-is-unavailable")));
        return;
      }
      let request: IDBOpenDBRequest;
      try {
        request = factory.open(dbName, 1);
      } catch (error) {
        reject(error);
        return;
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(SEARCH_STORE)) db.createObjectStore(SEARCH_STORE);
      };
      // The connection is kept on a version change: another window deleting this space is then
      // blocked and told so, instead of this page recreating the database as an orphan.
      request.onsuccess = () => {
        const db = request.result;
        // Closed under us (storage cleared, engine shut down): the next operation opens it again.
        db.onclose = () => {
          if (connection === opening) connection = null;
        };
        resolve(db);
      };
      request.onerror = () => reject(request.error ?? new Error(tr("storage-did-not-open")));
    });
    connection = opening;
    // A database that did not open is tried again by the next operation.
    opening.catch(() => {
      if (connection === opening) connection = null;
    });
    return opening;
  }

  /** One transaction; resolves with `run`'s value only once the transaction has committed. */
  async function transaction<T>(
    mode: IDBTransactionMode,
    run: (store: IDBObjectStore) => Promise<T>,
  ): Promise<T> {
    const db = await open();
    const tx = db.transaction(SEARCH_STORE, mode);
    const committed = new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      // A failed request aborts the transaction, which then carries its error.
      tx.onabort = () => reject(tx.error ?? new Error(SEARCH_WRITE_FAILED));
    });
    const result = run(tx.objectStore(SEARCH_STORE));
    result.catch(noop);
    await committed;
    return result;
  }

  function notify(): void {
    version++;
    changes.notify();
  }

  function enqueue(noteId: string, job: () => Promise<void>): Promise<void> {
    const tail = queues.get(noteId) ?? Promise.resolve();
    const result = tail.then(job);
    const settled = result.then(noop, noop);
    queues.set(noteId, settled);
    void settled.then(() => {
      if (queues.get(noteId) === settled) queues.delete(noteId);
    });
    return result;
  }

  function touch(noteId: string): void {
    for (const touched of loads) touched.add(noteId);
  }

  /** The stored form of a text: sealed whenever the space has an envelope; never plain then. */
  async function storedValue(text: string): Promise<string | Uint8Array> {
    const key = binding.spaceKey(spaceId);
    if (key) return encryptPayload(key, utf8.encode(text));
    if (binding.isSpaceLocked(spaceId)) {
      throw new Error(tr("the-space-is-locked-storage-cannot-be-opened-without-a-key"));
    }
    return text;
  }

  /** A stored value as text, or null when it is unreadable (wrong key, damage, unknown shape). */
  async function readValue(value: unknown, key: CryptoKey | null): Promise<string | null> {
    if (typeof value === "string") return value;
    const bytes = recordBytes(value);
    if (!bytes || !key) return null;
    const plain = await decryptPayload(key, bytes);
    if (!plain) return null;
    try {
      return strictUtf8.decode(plain);
    } catch {
      return null;
    }
  }

  /** Records a note's text in memory and in the store. */
  function putText(noteId: string, text: string): Promise<void> {
    const changed = keepText(noteId, text);
    touch(noteId);
    if (changed) notify();
    return enqueue(noteId, async () => {
      const value = await storedValue(text);
      await transaction("readwrite", (store) => requestResult(store.put(value, noteId)));
    });
  }

  // Notes shown for editing on this page: their bodies may be ahead of their indexed text until
  // the last refresh after they close. The mark stays on disk while any view holds the note, so a
  // page stopped meanwhile leaves it for the next start to catch up (`pendingTexts`).
  const holds = new Map<string, number>();

  // Marks go in one transaction per turn: a first sync marks thousands of notes as their texts
  // arrive. Transactions on one store run in the order they were made, so a mark set before one
  // is taken off is never undone by it.
  const markWrites = new Map<string, boolean>();
  let marksWritten: Promise<void> | null = null;
  function writeMark(noteId: string, on: boolean): void {
    markWrites.set(noteId, on);
    marksWritten ??= Promise.resolve()
      .then(() => {
        const writes = [...markWrites];
        markWrites.clear();
        marksWritten = null;
        return transaction("readwrite", (store) =>
          Promise.all(
            writes.map(([id, set]) =>
              set
                ? requestResult(store.put(1, pendingKey(id)))
                : requestResult(store.delete(pendingKey(id))),
            ),
          ),
        );
      })
      .then(noop, noop);
  }

  const clearing = new Set<Promise<void>>();
  /** Takes a note's mark off once the writes of its text asked for so far have committed. */
  function clearMark(noteId: string): void {
    const cleared = (queues.get(noteId) ?? Promise.resolve()).then(() => {
      if (!holds.has(noteId)) writeMark(noteId, false);
    });
    clearing.add(cleared);
    void cleared.then(() => clearing.delete(cleared));
  }

  /**
   * Marks the note's text as possibly behind its body until the returned release; the mark is
   * taken off after every write of its text asked for before the release.
   */
  function holdText(noteId: string): () => void {
    const held = holds.get(noteId) ?? 0;
    holds.set(noteId, held + 1);
    if (held === 0) writeMark(noteId, true);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const left = (holds.get(noteId) ?? 1) - 1;
      if (left > 0) {
        holds.set(noteId, left);
        return;
      }
      holds.delete(noteId);
      clearMark(noteId);
    };
  }

  /** The notes a page marked and never released: their texts may be behind their bodies. */
  async function pendingTexts(): Promise<string[]> {
    const keys = await transaction("readonly", (store) =>
      requestResult(store.getAllKeys(PENDING_RANGE())),
    );
    return keys.flatMap((key) =>
      Array.isArray(key) && typeof key[1] === "string" ? [key[1]] : [],
    );
  }

  /** Takes off a mark left by a stopped page, after the writes already asked for; not one held here. */
  function settlePendingText(noteId: string): void {
    if (!holds.has(noteId)) clearMark(noteId);
  }

  // Texts read at load whose note the space no longer has: purged elsewhere, and the purge
  // arrived while this page was not open.
  const orphans = new Set<string>();

  /**
   * Forgets the texts of notes the space no longer has. Only for a page alone with the space:
   * another page's new notes are missing from this page's document.
   */
  async function removeOrphanTexts(): Promise<void> {
    const gone = [...orphans].filter((id) => !workspace.notes.has(id));
    orphans.clear();
    await Promise.all(gone.map((id) => removeText(id)));
  }

  /** Forgets a note, in memory and in the store. */
  function removeText(noteId: string): Promise<void> {
    touch(noteId);
    marks.delete(noteId);
    if (listed) retexted.add(noteId);
    if (texts.delete(noteId)) {
      logChange(noteId);
      notify();
    }
    return enqueue(noteId, () =>
      transaction("readwrite", (store) => requestResult(store.delete(noteId))),
    );
  }

  /** The note's text as indexed, or the empty text. */
  function indexedText(noteId: string): string {
    const folded = texts.get(noteId);
    return folded === undefined ? "" : unfoldCase(folded, marks.get(noteId) ?? "");
  }

  /** Whether the note's text has been indexed or opened from the index's store. */
  function hasIndexedText(noteId: string): boolean {
    return texts.has(noteId);
  }

  /** The note's text as indexed, case-folded as the search matches it, or the empty text. */
  function indexedFoldedText(noteId: string): string {
    return texts.get(noteId) ?? "";
  }

  /** A counter that rises whenever an indexed text changes. */
  function indexedTextVersion(): number {
    return version;
  }

  /**
   * The notes whose indexed text may have changed since `indexedTextVersion` gave `since`, or
   * null when that is too long ago to say.
   */
  function indexedTextsChangedSince(since: number): string[] | null {
    if (since < loggedFrom) return null;
    const ids: string[] = [];
    for (let i = changeLog.length - 1; i >= 0 && changeLog[i]!.version >= since; i--)
      ids.push(changeLog[i]!.id);
    return ids;
  }

  /** Calls `listener` after every change of an indexed text; returns the unsubscribe. */
  function subscribeIndexedText(listener: () => void): () => void {
    return changes.subscribe(listener);
  }

  /**
   * Reads the store into memory, newest records first, a chunk at a time, then fills every note
   * without a text from its body. Readers see each chunk's texts as soon as they are opened.
   */
  async function loadSearchIndex(): Promise<void> {
    const touched = new Set<string>();
    const closedAt = closings;
    const stopped = () => closings !== closedAt;
    loads.add(touched);
    try {
      const keys = await transaction("readonly", (store) => requestResult(store.getAllKeys()));
      const unread = new Set(keys.filter((id): id is string => typeof id === "string"));
      const key = binding.spaceKey(spaceId);
      const sealed = key !== null || binding.isSpaceLocked(spaceId);
      const told = throttledNotify();
      // Note ids grow with time and the list shows the newest first: read from the end.
      for (let end = keys.length; end > 0 && !stopped();) {
        const start = Math.max(0, end - LOAD_CHUNK);
        const range = IDBKeyRange.bound(keys[start]!, keys[end - 1]!);
        end = start;
        // Keys and values come from one read-only transaction, so no write can fall between them.
        const [ids, values] = await transaction("readonly", (store) =>
          Promise.all([requestResult(store.getAllKeys(range)), requestResult(store.getAll(range))]),
        );
        // All of a chunk at once: one await per record would cost a round trip to the crypto
        // thread each.
        const opened = await Promise.all(values.map((value) => readValue(value, key)));
        let changed = false;
        ids.forEach((id, i) => {
          const text = opened[i];
          if (typeof id !== "string" || !unread.delete(id) || touched.has(id)) return;
          if (!workspace.notes.has(id)) orphans.add(id);
          if (text == null) return;
          // A text stored in the clear before the space got its key is written again, sealed.
          if (sealed && typeof values[i] === "string") void putText(id, text).catch(noop);
          if (keepText(id, text)) changed = true;
        });
        if (changed) told.changed();
      }
      told.end();
      if (stopped()) return;
      markStart("texts");
      await backfill(stopped);
    } finally {
      loads.delete(touched);
    }
  }

  // While a load opens chunk after chunk, readers (the list's previews, the links, an open search)
  // are told at the first chunk and then now and then, not once per chunk.
  function throttledNotify() {
    let last = -Infinity;
    let owed = false;
    return {
      changed() {
        const now = performance.now();
        if (now - last < LOAD_NOTIFY_MS) {
          owed = true;
          return;
        }
        last = now;
        owed = false;
        notify();
      },
      end() {
        if (owed) notify();
      },
    };
  }

  let background: Promise<void> | null = null;

  /**
   * Opens the index's database, then reads it in the background: the list and the editor need not
   * wait for every text. A database that does not open fails here; a load that fails later leaves
   * the texts it opened, and the next start refills the rest.
   */
  async function beginLoadingSearchIndex(): Promise<void> {
    await open();
    background ??= loadSearchIndex();
    background.catch(noop);
  }

  /** Settles when the load begun by `beginLoadingSearchIndex` has ended. */
  function searchIndexLoaded(): Promise<void> {
    return background ?? Promise.resolve();
  }

  // One body at a time, borrowed and closed again, so that a first start after a large sync keeps
  // no connections or texts open. A body that cannot be read now is refilled at the next load.
  async function backfill(stopped: () => boolean): Promise<void> {
    for (const note of workspace.listNotes()) {
      if (stopped()) return;
      if (texts.has(note.id)) continue;
      try {
        const text = await binding.withNoteBody(note.id, (md) => md.toString());
        if (!texts.has(note.id)) await putText(note.id, text);
      } catch {
        // The memory copy is what search reads; a failed write is refilled at the next load.
      }
    }
  }

  // Documents are kept while their fields stay the same, so that the search reuses the folded
  // copies it made of them for the previous query; the list is rebuilt only after the root document
  // changed, since reading every note's fields costs more than the search itself, and a changed
  // text replaces its own document alone.
  const docs = new Map<string, NoteSearchDoc>();
  let rootVersion = 0;
  workspace.doc.on("afterTransaction", () => {
    rootVersion++;
  });
  // A purge from another device deletes the entry here too: the text must not outlive it.
  workspace.notes.observe((event) => {
    event.changes.keys.forEach((change, id) => {
      if (change.action === "delete" && !workspace.notes.has(id)) removeText(id).catch(noop);
    });
  });

  function searchDoc(id: string, title: string, tags: readonly string[]): SearchDoc {
    const folded = texts.get(id) ?? "";
    const marked = marks.get(id) ?? "";
    const kept = docs.get(id);
    if (
      kept &&
      kept.foldedText === folded &&
      kept.marks === marked &&
      kept.title === title &&
      kept.tags.length === tags.length &&
      kept.tags.every((tag, i) => tag === tags[i])
    ) {
      return kept;
    }
    const doc = new NoteSearchDoc(id, title, tags, folded, marked);
    // Its title and tags are folded now, not by the first query.
    prepareSearchDoc(doc);
    docs.set(id, doc);
    return doc;
  }

  /** A document for every note, archived and trashed included, in list order, texts from memory. */
  function searchDocs(): SearchDoc[] {
    if (listed && listed.root !== rootVersion) {
      const notes = listedNotes(workspace);
      const changes = listedChanges(listed.notes, notes);
      listed =
        changes && changes.gone.length + changes.added.length <= DOCS_PLACED_ONE_BY_ONE
          ? { root: rootVersion, notes, docs: placeDocs(listed.docs, changes) }
          : null;
    }
    if (listed) {
      // Only texts changed (the index opening, a note edited): only their documents are made anew.
      for (const id of retexted) {
        const i = docIndex(listed.docs, id);
        if (i < 0) continue;
        const { title, tags } = listed.docs[i]!;
        listed.docs[i] = searchDoc(id, title, tags);
      }
    } else {
      const notes = listedNotes(workspace);
      const out = notes.map((note) => searchDoc(note.id, note.title, note.tags));
      if (docs.size > notes.length) {
        const live = new Set(notes.map((n) => n.id));
        for (const id of docs.keys()) if (!live.has(id)) docs.delete(id);
      }
      listed = { root: rootVersion, notes, docs: out };
    }
    retexted.clear();
    return listed.docs.slice();
  }

  /** The documents of the last reading with the notes that differ since placed again, in order. */
  function placeDocs(
    was: readonly SearchDoc[],
    changes: { gone: readonly NoteMeta[]; added: readonly NoteMeta[] },
  ): SearchDoc[] {
    const out = was.slice();
    for (const note of changes.gone) {
      const i = docIndex(out, note.id);
      if (i >= 0) out.splice(i, 1);
    }
    const back = new Set(changes.added.map((note) => note.id));
    for (const note of changes.gone) if (!back.has(note.id)) docs.delete(note.id);
    for (const note of changes.added)
      out.splice(insertionPlace(out, note.id), 0, searchDoc(note.id, note.title, note.tags));
    return out;
  }

  /** Waits for the pending writes, then closes the connection; the next use opens it again. */
  async function closeSearchIndex(): Promise<void> {
    closings++;
    await Promise.all([...queues.values()]);
    await Promise.all([...clearing]);
    await marksWritten;
    const current = connection;
    connection = null;
    if (!current) return;
    try {
      (await current).close();
    } catch {
      // It never opened: nothing to close.
    }
  }

  return {
    loadSearchIndex,
    beginLoadingSearchIndex,
    searchIndexLoaded,
    putText,
    removeText,
    holdText,
    pendingTexts,
    settlePendingText,
    removeOrphanTexts,
    indexedText,
    hasIndexedText,
    indexedFoldedText,
    indexedTextVersion,
    indexedTextsChangedSince,
    subscribeIndexedText,
    searchDocs,
    closeSearchIndex,
  };
}

/**
 * A note's mark beside the texts: an array key, which no text has (their keys are note ids, and a
 * load reads only string keys).
 */
const pendingKey = (noteId: string) => ["pending", noteId];
/** Every mark's key: arrays sort after strings, and `[]` after every string in second place. */
const PENDING_RANGE = () => IDBKeyRange.bound(["pending"], ["pending", []]);

/** Changes of texts kept for `indexedTextsChangedSince`, at least. */
const CHANGES_LOGGED = 256;

/** Past this many changed notes, making every document again is cheaper than placing each. */
const DOCS_PLACED_ONE_BY_ONE = 64;

/** Where the document of `id` is, or -1; a damaged space's documents may be out of order. */
function docIndex(docs: readonly SearchDoc[], id: string): number {
  const at = insertionPlace(docs, id);
  return docs[at]?.id === id ? at : docs.findIndex((doc) => doc.id === id);
}

/** The note-text index of the open space. */
export type SearchIndex = ReturnType<typeof createSearchIndex>;
