import { beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import {
  IDBDatabase as FakeIDBDatabase,
  IDBObjectStore as FakeIDBObjectStore,
} from "fake-indexeddb";
import { FIRST_RECORD_KEY, PlainPersistence } from "../src/storage/PlainPersistence";
import { deleteDatabase } from "../src/storage/databases";
import { tr } from "../src/i18n";
import { QUOTA_MESSAGE, freshIndexedDB, openRaw, readRaw, refuseCommits, settle } from "./idbKit";

const DB = "mivo:note:01HZZZZZZZZZZZZZZZZZZZZZZZ";

beforeEach(() => {
  freshIndexedDB();
});

async function loaded(store: PlainPersistence): Promise<void> {
  await new Promise<void>((resolve) => store.once("synced", resolve));
  if (store.failure) throw store.failure;
}

/** Loads the database into a fresh document, as the next page load would. */
async function reload(): Promise<string> {
  const doc = new Y.Doc();
  const store = new PlainPersistence(DB, doc);
  await loaded(store);
  await store.destroy();
  return doc.getText("md").toString();
}

/** Counts read-write transactions on `updates` that were created and that have committed. */
function watchWrites(): { created: () => number; committed: () => number; stop: () => void } {
  const original = FakeIDBDatabase.prototype.transaction;
  let created = 0;
  let committed = 0;
  const spy = vi.spyOn(FakeIDBDatabase.prototype, "transaction").mockImplementation(function (
    this: IDBDatabase,
    ...args
  ) {
    const tx = original.apply(this, args);
    const scope = [args[0]].flat();
    if (args[1] === "readwrite" && scope.includes("updates")) {
      created += 1;
      tx.addEventListener("complete", () => (committed += 1));
    }
    return tx;
  });
  return { created: () => created, committed: () => committed, stop: () => spy.mockRestore() };
}

describe("the plain store's adapter", () => {
  it("resolves the barrier only after every earlier write has committed", async () => {
    const doc = new Y.Doc();
    const store = new PlainPersistence(DB, doc);
    await loaded(store);
    const writes = watchWrites();
    for (let i = 0; i < 25; i++) doc.getText("md").insert(i, "w");
    await store.whenIdle();
    const seen = writes.committed();
    writes.stop();
    expect(writes.created()).toBe(25);
    expect(seen).toBe(25);
    await store.destroy();
    expect(await reload()).toBe("w".repeat(25));
  });

  it("rejects the barrier before the database is open", () => {
    const store = new PlainPersistence(DB, new Y.Doc());
    return expect(store.whenIdle()).rejects.toThrow(tr("storage-did-not-open"));
  });

  it("keeps its connection when another window deletes the database, so a strict deletion is refused, and stops writing visibly", async () => {
    const doc = new Y.Doc();
    const onFailure = vi.fn();
    const store = new PlainPersistence(DB, doc, onFailure);
    await loaded(store);
    await expect(deleteDatabase(DB, true)).rejects.toThrow(
      tr("close-other-mivo-tabs-and-press-try-again"),
    );
    // The deletion waits for this window and then takes everything: an edit must not look saved.
    const changed = tr("local-storage-changed-in-another-mivo-window");
    expect(onFailure.mock.calls).toEqual([[new Error(changed)]]);
    doc.getText("md").insert(0, "would be lost");
    await expect(store.whenIdle()).rejects.toThrow(changed);
    // Once this window closes, the engine completes the deletion it was asked for.
    await store.destroy();
    await settle(10);
    expect((await indexedDB.databases()).map((d) => d.name)).not.toContain(DB);
  });

  it("a commit refused by the engine stops writing and reports the engine's error once", async () => {
    const doc = new Y.Doc();
    const onFailure = vi.fn();
    const store = new PlainPersistence(DB, doc, onFailure);
    await loaded(store);
    doc.getText("md").insert(0, "kept");
    await store.whenIdle();
    const undo = refuseCommits("updates");
    doc.getText("md").insert(4, " refused");
    await expect(store.whenIdle()).rejects.toThrow(QUOTA_MESSAGE);
    undo();
    doc.getText("md").insert(0, "after");
    await settle(10);
    expect(onFailure).toHaveBeenCalledTimes(1);
    expect(store.failure?.name).toBe("QuotaExceededError");
    await store.destroy();
    expect(await reload()).toBe("kept");
  });

  it("destroy right after an edit, even before the database opened, keeps the edit", async () => {
    const doc = new Y.Doc();
    const store = new PlainPersistence(DB, doc);
    doc.getText("md").insert(0, "typed at once");
    await store.destroy();
    expect(await reload()).toBe("typed at once");

    const again = new Y.Doc();
    const second = new PlainPersistence(DB, again);
    await loaded(second);
    again.getText("md").insert(0, "more: ");
    await second.destroy();
    expect(await reload()).toBe("more: typed at once");
  });
});

describe("the plain store's close", () => {
  const writers: [string, (doc: Y.Doc, store: () => PlainPersistence) => Promise<void>][] = [
    ["what the document held before its store", async () => {}],
    [
      "an edit after the load",
      async (doc, store) => {
        await loaded(store());
        doc.getText("md").insert(0, "typed");
      },
    ],
  ];

  it.each(writers)("settles only once %s has committed", async (_, write) => {
    const doc = new Y.Doc();
    doc.getText("md").insert(0, "held ");
    const writes = watchWrites();
    try {
      const store = new PlainPersistence(DB, doc);
      await write(doc, () => store);
      await store.destroy();
      expect(writes.created()).toBeGreaterThan(0);
      expect(writes.committed()).toBe(writes.created());
    } finally {
      writes.stop();
    }
  });
});

describe("the plain store's load", () => {
  it("reads a stored document without writing anything", async () => {
    const doc = new Y.Doc();
    const first = new PlainPersistence(DB, doc);
    await loaded(first);
    doc.getText("md").insert(0, "stored");
    await first.destroy();
    const writes = watchWrites();
    try {
      expect(await reload()).toBe("stored");
      expect(writes.created()).toBe(0);
    } finally {
      writes.stop();
    }
    expect((await readRaw(DB)).values).toHaveLength(1);
  });

  it("writes what the document held before its store was made", async () => {
    const doc = new Y.Doc();
    doc.getText("md").insert(0, "made before");
    const store = new PlainPersistence(DB, doc);
    await loaded(store);
    await store.destroy();
    expect(await reload()).toBe("made before");
  });

  it("ends with the failure, and reports no lost write, when a record cannot be read", async () => {
    await reload();
    const db = await openRaw(DB);
    const tx = db.transaction("updates", "readwrite");
    tx.objectStore("updates").add("not an update");
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();
    const onFailure = vi.fn();
    const store = new PlainPersistence(DB, new Y.Doc(), onFailure);
    await expect(loaded(store)).rejects.toThrow(tr("storage-did-not-open"));
    expect(store.synced).toBe(false);
    expect(onFailure).not.toHaveBeenCalled();
    await store.destroy();
  });
});

describe("folding the journal", () => {
  /** A journal as the package lays it out, holding `records`. */
  async function journal(records: Uint8Array[]): Promise<void> {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(DB, 1);
      request.onupgradeneeded = () => {
        request.result.createObjectStore("updates", { autoIncrement: true });
        request.result.createObjectStore("custom");
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const tx = db.transaction("updates", "readwrite");
    for (const record of records) tx.objectStore("updates").add(record);
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();
  }

  it.each([
    ["leaves a large first record as it is and merges the records after it", 200_000, 2],
    ["folds a small document's whole journal into one record", 50, 1],
  ])("%s", async (_, size, records) => {
    const base = new Y.Doc();
    base.getText("md").insert(0, "b".repeat(size));
    const first = Y.encodeStateAsUpdate(base);
    await journal([first]);
    const doc = new Y.Doc();
    const store = new PlainPersistence(DB, doc);
    await loaded(store);
    // Twice: the second fold knows the first record from the first one.
    for (const _ of [1, 2]) {
      for (let i = 0; i < 500; i++) doc.getText("md").insert(0, "k");
      await store.whenIdle();
      // The fold runs once the journal has been quiet for a second.
      while ((await readRaw(DB)).keys.length > records) await settle(50);
      const { values } = await readRaw(DB);
      expect(values).toHaveLength(records);
      if (records === 2) expect(values[0]).toEqual(first);
    }
    await store.destroy();
    expect(await reload()).toBe("k".repeat(1000) + "b".repeat(size));
  });

  it("folds a long journal a session left unfolded, though nothing is written after the load", async () => {
    const source = new Y.Doc();
    const records: Uint8Array[] = [];
    source.on("update", (update: Uint8Array) => records.push(update));
    for (let i = 0; i < 600; i++) source.getText("md").insert(i, "n");
    await journal(records);
    const doc = new Y.Doc();
    const store = new PlainPersistence(DB, doc);
    await loaded(store);
    while ((await readRaw(DB)).keys.length > 1) await settle(50);
    await store.destroy();
    expect(await reload()).toBe("n".repeat(600));
  });

  it("a later session's first fold leaves a large first record unread, and a stale note of it costs one whole read", async () => {
    const base = new Y.Doc();
    base.getText("md").insert(0, "b".repeat(200_000));
    const first = Y.encodeStateAsUpdate(base);
    await journal([first]);
    // Whole reads of the journal by the store: the load's own reads name a range. The test
    // itself only counts records while the store may fold.
    const original = FakeIDBObjectStore.prototype.getAll;
    let wholeReads = 0;
    let looking = false;
    const count = async () => {
      const db = await openRaw(DB);
      const request = db.transaction("updates", "readonly").objectStore("updates").count();
      const n = await new Promise<number>(
        (resolve) => (request.onsuccess = () => resolve(request.result)),
      );
      db.close();
      return n;
    };
    const spy = vi.spyOn(FakeIDBObjectStore.prototype, "getAll").mockImplementation(function (
      this: IDBObjectStore,
      ...args
    ) {
      if (args[0] == null && this.name === "updates" && !looking) wholeReads++;
      return original.apply(this, args);
    });
    const session = async (letter: string) => {
      const doc = new Y.Doc();
      const store = new PlainPersistence(DB, doc);
      await loaded(store);
      const before = wholeReads;
      for (let i = 0; i < 500; i++) doc.getText("md").insert(0, letter);
      await store.whenIdle();
      while ((await count()) > 2) await settle(50);
      await store.destroy();
      looking = true;
      expect((await readRaw(DB)).values[0]).toEqual(first);
      looking = false;
      return wholeReads - before;
    };
    try {
      expect(await session("x")).toBe(1);
      expect(await session("y")).toBe(0);
      // A note whose key no longer leads the journal, as after another version's whole fold.
      const db = await openRaw(DB);
      const tx = db.transaction("custom", "readwrite");
      tx.objectStore("custom").put({ key: 0, size: 1 }, FIRST_RECORD_KEY);
      await new Promise((resolve) => (tx.oncomplete = resolve));
      db.close();
      expect(await session("z")).toBe(1);
      expect(await session("w")).toBe(0);
    } finally {
      spy.mockRestore();
    }
    expect(await reload()).toBe(
      ["w", "z", "y", "x"].map((c) => c.repeat(500)).join("") + "b".repeat(200_000),
    );
  });
});
