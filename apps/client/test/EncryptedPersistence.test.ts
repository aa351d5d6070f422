import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { decryptPayload, encryptPayload } from "@mivo/core";
import {
  EncryptedPersistence,
  COMPACT_EVERY,
  SEAL_NOW_BYTES,
} from "../src/storage/EncryptedPersistence";
import { tr } from "../src/i18n";
import {
  QUOTA_MESSAGE,
  freshIndexedDB,
  newHeldKey,
  newKey,
  openRaw,
  readRaw,
  refuseCommits,
  settle,
  writeRaw,
} from "./idbKit";
import { IDBDatabase, IDBObjectStore } from "fake-indexeddb";
import { runInNewContext } from "node:vm";
import { recordBytes } from "../src/storage/idb";
import { REMOTE_ORIGIN } from "../src/sync/origin";
import type { PageLeaving } from "../src/storage/pageLeaving";

const DB = "mivo:01HZZZZZZZZZZZZZZZZZZZZZZZ";

beforeEach(() => {
  freshIndexedDB();
});

/** `count` small updates, each inserting one character, and the text they make. */
function updates(count: number, char = "a"): { list: Uint8Array[]; text: string } {
  const doc = new Y.Doc();
  const list: Uint8Array[] = [];
  doc.on("update", (u: Uint8Array) => list.push(u));
  for (let i = 0; i < count; i++) doc.getText("md").insert(i, char);
  return { list, text: char.repeat(count) };
}

async function sealAll(key: CryptoKey, list: Uint8Array[]): Promise<Uint8Array[]> {
  return Promise.all(list.map((u) => encryptPayload(key, u)));
}

/** Loads the database into a fresh document under `key`, as the next page load would. */
async function reload(key: CryptoKey): Promise<string> {
  const doc = new Y.Doc();
  const store = new EncryptedPersistence(DB, doc, key);
  await store.ready;
  await store.destroy();
  return doc.getText("md").toString();
}

describe("journal and compaction", () => {
  it.each([
    { existing: 0, appends: 3, records: 3 },
    { existing: COMPACT_EVERY - 1, appends: 1, records: 1 },
    { existing: COMPACT_EVERY + 5, appends: 1, records: 1 },
    { existing: COMPACT_EVERY - 1, appends: 2, records: 2 },
  ])(
    "$existing records plus $appends appends leave $records",
    async ({ existing, appends, records }) => {
      const key = await newKey();
      const old = updates(existing, "o");
      await writeRaw(DB, await sealAll(key, old.list));
      const doc = new Y.Doc();
      const store = new EncryptedPersistence(DB, doc, key);
      await store.ready;
      expect(doc.getText("md").toString()).toBe(old.text);
      // One write at a time, so each edit is a record of its own.
      for (let i = 0; i < appends; i++) {
        doc.getText("md").insert(0, "n");
        await store.whenIdle();
      }
      expect((await readRaw(DB)).keys).toHaveLength(records);
      await store.destroy();
      expect(await reload(key)).toBe("n".repeat(appends) + old.text);
    },
    // Hundreds of records sealed and opened: slow on a busy machine, not a measure of anything.
    20_000,
  );

  it("leaves a large snapshot as it is and merges what came after it, another window's too", async () => {
    const key = await newKey();
    const base = new Y.Doc();
    base.getText("md").insert(0, "b".repeat(20_000));
    await writeRaw(DB, [await encryptPayload(key, Y.encodeStateAsUpdate(base))]);
    const snapshot = (await readRaw(DB)).values[0];
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key, 4);
    await store.ready;
    doc.getText("md").insert(0, "one ");
    await store.whenIdle();
    const other = new Y.Doc();
    other.getText("other").insert(0, "theirs");
    await writeRaw(DB, [await encryptPayload(key, Y.encodeStateAsUpdate(other))]);
    for (const word of ["two ", "three "]) {
      doc.getText("md").insert(0, word);
      await store.whenIdle();
    }
    const { values } = await readRaw(DB);
    expect(values).toHaveLength(2);
    expect(values[0]).toEqual(snapshot);
    await store.destroy();
    const check = new Y.Doc();
    await new EncryptedPersistence(DB, check, key).ready;
    expect(check.getText("md").toString()).toBe("three two one " + "b".repeat(20_000));
    expect(check.getText("other").toString()).toBe("theirs");
  });

  it("folds everything into one snapshot once what came after the first record outweighs a quarter of it", async () => {
    const key = await newKey();
    const base = new Y.Doc();
    base.getText("md").insert(0, "b".repeat(400));
    await writeRaw(DB, [await encryptPayload(key, Y.encodeStateAsUpdate(base))]);
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key, 3);
    await store.ready;
    // Two records of some 60 bytes beside some 450: the third record folds them all.
    for (const word of ["a long enough word ", "and another one "]) {
      doc.getText("md").insert(0, word);
      await store.whenIdle();
    }
    expect((await readRaw(DB)).values).toHaveLength(1);
    await store.destroy();
    expect(await reload(key)).toBe("and another one a long enough word " + "b".repeat(400));
  });

  it("folds a record another window appended after the load into the snapshot", async () => {
    const key = await newKey();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key, 3);
    await store.ready;
    doc.getText("md").insert(0, "mine ");
    await store.whenIdle();
    const other = new Y.Doc();
    other.getText("other").insert(0, "theirs");
    await writeRaw(DB, [await encryptPayload(key, Y.encodeStateAsUpdate(other))]);
    doc.getText("md").insert(5, "ag");
    await store.whenIdle();
    doc.getText("md").insert(7, "ain");
    await store.whenIdle();
    expect((await readRaw(DB)).keys).toHaveLength(1);
    expect(doc.getText("other").toString()).toBe("theirs");
    await store.destroy();
    const check = new Y.Doc();
    const again = new EncryptedPersistence(DB, check, key);
    await again.ready;
    expect(check.getText("other").toString()).toBe("theirs");
    expect(check.getText("md").toString()).toBe("mine again");
  });

  it("keeps a record another window appends while compaction decrypts", async () => {
    const key = await newKey();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key, 2);
    await store.ready;
    doc.getText("md").insert(0, "x");
    await store.whenIdle();
    const other = new Y.Doc();
    other.getText("other").insert(0, "late");
    const late = await encryptPayload(key, Y.encodeStateAsUpdate(other));
    // The second read of the journal is compaction's: the other window writes right after it.
    const getAll = IDBObjectStore.prototype.getAll;
    let written: Promise<void> | null = null;
    const spy = vi.spyOn(IDBObjectStore.prototype, "getAll").mockImplementation(function (
      this: IDBObjectStore,
      ...args
    ) {
      const request = getAll.apply(this, args);
      written ??= writeRaw(DB, [late]);
      return request;
    });
    doc.getText("md").insert(1, "y");
    await store.whenIdle();
    spy.mockRestore();
    await written;
    const { values } = await readRaw(DB);
    expect(values).toHaveLength(2);
    await store.destroy();
    const check = new Y.Doc();
    await new EncryptedPersistence(DB, check, key).ready;
    expect(check.getText("other").toString()).toBe("late");
    expect(check.getText("md").toString()).toBe("xy");
  });

  it("after a skipped compaction reads the journal again only after another full batch", async () => {
    const key = await newKey();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key, 3);
    await store.ready;
    await writeRaw(DB, ["not ours"]);
    const reads = vi.spyOn(IDBObjectStore.prototype, "getAll");
    const type = async (n: number) => {
      for (let i = 0; i < n; i++) {
        doc.getText("md").insert(0, "k");
        await store.whenIdle();
      }
    };
    await type(3); // compaction is tried and skipped
    expect(reads).toHaveBeenCalledTimes(1);
    await type(2);
    expect(reads).toHaveBeenCalledTimes(1);
    await type(1);
    expect(reads).toHaveBeenCalledTimes(2);
    reads.mockRestore();
    expect((await readRaw(DB)).values).toContain("not ours");
    expect(store.failure).toBeNull();
    await store.destroy();
  });
});

describe("what the document takes in the task its store is made in", () => {
  it.each([
    { where: "a new database holds it from its creation, with no write of its own", existing: 0 },
    { where: "a database already there takes it beside its journal, in one write", existing: 2 },
  ])("$where", async ({ existing }) => {
    const key = await newKey();
    if (existing) await writeRaw(DB, await sealAll(key, updates(existing, "o").list));
    const transactions = vi.spyOn(IDBDatabase.prototype, "transaction");
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key);
    doc.getText("md").insert(0, "arrived");
    await store.ready;
    await store.whenIdle();
    const writes = transactions.mock.calls.filter(([, mode]) => mode === "readwrite");
    transactions.mockRestore();
    expect(writes).toHaveLength(existing ? 1 : 0);
    expect((await readRaw(DB)).values).toHaveLength(existing + 1);
    const text = doc.getText("md").toString();
    expect(text).toHaveLength(existing + "arrived".length);
    await store.destroy();
    expect(await reload(key)).toBe(text);
  });

  it("keeps what came before the journal and waited for it, once the journal is in", async () => {
    const key = await newKey();
    const writer = new Y.Doc();
    const made: Uint8Array[] = [];
    writer.on("update", (update: Uint8Array) => made.push(update));
    writer.getText("md").insert(0, "journal");
    await writeRaw(DB, await sealAll(key, made));
    writer.getText("md").insert("journal".length, " and after");
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key);
    // Its place is in the journal: it waits in the document until the journal is applied.
    Y.applyUpdate(doc, made[1]!);
    await store.ready;
    await store.whenIdle();
    await store.destroy();
    expect(await reload(key)).toBe("journal and after");
  });
});

describe("a load never half-opens", () => {
  it.each([
    {
      name: "a last record under another key",
      text: () => tr("part-of-the-encrypted-data-is-damaged-or-written-with-another-key"),
      records: async (key: CryptoKey) => [
        ...(await sealAll(key, updates(3).list)),
        await encryptPayload(await newKey(), updates(1, "z").list[0]!),
      ],
    },
    {
      name: "a plain store's database",
      text: () => tr("part-of-the-encrypted-data-is-damaged-or-written-with-another-key"),
      records: async () => updates(3).list,
    },
    {
      name: "a string value",
      text: () => tr("encrypted-storage-holds-a-record-of-an-unknown-format"),
      records: async (key: CryptoKey) => [...(await sealAll(key, updates(2).list)), "hello"],
    },
  ])("$name fails the store with its text and applies nothing", async ({ text, records }) => {
    const key = await newKey();
    await writeRaw(DB, await records(key));
    const before = await readRaw(DB);
    const doc = new Y.Doc();
    const onFailure = vi.fn();
    const store = new EncryptedPersistence(DB, doc, key, COMPACT_EVERY, onFailure);
    await expect(store.ready).rejects.toThrow(text());
    expect(store.failure?.message).toBe(text());
    expect(store.synced).toBe(false);
    expect(doc.getText("md").toString()).toBe("");
    doc.getText("md").insert(0, "lost?");
    await expect(store.whenIdle()).rejects.toThrow(text());
    await settle(10);
    expect(await readRaw(DB)).toEqual(before);
    expect(onFailure).toHaveBeenCalledTimes(1);
    const late = vi.fn();
    store.once("synced", late);
    expect(late).toHaveBeenCalledTimes(1);
  });

  it("runs `once` listeners registered before the load when it ends", async () => {
    const key = await newKey();
    const store = new EncryptedPersistence(DB, new Y.Doc(), key);
    const early = vi.fn();
    store.once("synced", early);
    store.once("other", early);
    expect(early).not.toHaveBeenCalled();
    await store.ready;
    expect(early).toHaveBeenCalledTimes(1);
    expect(store.synced).toBe(true);
  });
});

describe("failures after the load", () => {
  it("a commit refused by the engine fails the store with the engine's error, once", async () => {
    const key = await newKey();
    const doc = new Y.Doc();
    const onFailure = vi.fn();
    const store = new EncryptedPersistence(DB, doc, key, COMPACT_EVERY, onFailure);
    await store.ready;
    doc.getText("md").insert(0, "kept");
    await store.whenIdle();
    const undo = refuseCommits("updates");
    doc.getText("md").insert(4, " refused");
    await expect(store.whenIdle()).rejects.toThrow(QUOTA_MESSAGE);
    undo();
    expect(store.failure?.name).toBe("QuotaExceededError");
    doc.getText("md").insert(0, "after ");
    await settle(10);
    expect((await readRaw(DB)).keys).toHaveLength(1);
    expect(onFailure).toHaveBeenCalledTimes(1);
    expect(onFailure).toHaveBeenCalledWith(store.failure);
    expect(await reload(key)).toBe("kept");
  });

  it("a version change from another connection fails the store and lets the upgrade through", async () => {
    const key = await newKey();
    const doc = new Y.Doc();
    const onFailure = vi.fn();
    const store = new EncryptedPersistence(DB, doc, key, COMPACT_EVERY, onFailure);
    await store.ready;
    doc.getText("md").insert(0, "before");
    await store.whenIdle();
    const upgraded = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(DB, 2);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error("blocked"));
    });
    upgraded.close();
    const text = tr("local-storage-changed-in-another-mivo-window");
    expect(store.failure?.message).toBe(text);
    expect(onFailure).toHaveBeenCalledTimes(1);
    doc.getText("md").insert(0, "x");
    await expect(store.whenIdle()).rejects.toThrow(text);
    expect((await readRaw(DB)).keys).toHaveLength(1);
  });

  it("destroy right after an edit still commits the edit", async () => {
    const key = await newKey();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key);
    doc.getText("md").insert(0, "before the load ended");
    await store.ready;
    doc.getText("md").insert(0, "last: ");
    await store.destroy();
    expect(await reload(key)).toBe("last: before the load ended");
  });

  it("whenIdle resolves only after a second connection can see every record", async () => {
    const key = await newKey();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key);
    await store.ready;
    const other = await openRaw(DB);
    for (let i = 0; i < 20; i++) doc.getText("md").insert(i, "q");
    await store.whenIdle();
    const tx = other.transaction("updates", "readonly");
    const values = await new Promise<unknown[]>((resolve) => {
      const request = tx.objectStore("updates").getAll();
      request.onsuccess = () => resolve(request.result);
    });
    other.close();
    const seen = new Y.Doc();
    for (const value of values) {
      Y.applyUpdate(seen, (await decryptPayload(key, recordBytes(value)!))!);
    }
    expect(seen.getText("md").toString()).toBe("q".repeat(20));
    await store.destroy();
  });

  it("writes keys typed while a write is under way together, and loses none", async () => {
    const key = await newKey();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key);
    await store.ready;
    // One key at a time, each its own update, arriving faster than a write lands.
    for (let i = 0; i < 30; i++) {
      doc.getText("md").insert(i, "k");
      await Promise.resolve();
    }
    await store.whenIdle();
    expect((await readRaw(DB)).keys.length).toBeLessThan(30);
    await store.destroy();
    expect(await reload(key)).toBe("k".repeat(30));
  });
});

describe("a page that goes before the engine's cipher answers", () => {
  /** The page's going away, driven by the test as the browser's events would drive it. */
  function pageEvents() {
    const listeners = new Set<() => void>();
    const events = {
      leaving: false,
      /** The writes a closing window would wait for. */
      held: [] as Promise<unknown>[],
      onLeave(listener: () => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      hold(work: Promise<unknown>) {
        events.held.push(work);
      },
      /** The event: what the stores do in it is all that happens before the page is gone. */
      leave(mode: boolean) {
        events.leaving = mode;
        for (const listener of [...listeners]) listener();
      },
    };
    return events satisfies PageLeaving;
  }

  /** Holds every answer of the engine's cipher back until released, as a busy machine does. */
  function holdEngineSealing() {
    const encrypt = crypto.subtle.encrypt.bind(crypto.subtle);
    const held: Array<() => void> = [];
    const spy = vi.spyOn(crypto.subtle, "encrypt").mockImplementation(
      (...args) =>
        new Promise((resolve, reject) => {
          held.push(() => encrypt(...args).then(resolve, reject));
        }),
    );
    return {
      release() {
        spy.mockRestore();
        for (const answer of held.splice(0)) answer();
      },
      get waiting() {
        return held.length;
      },
    };
  }

  let engine: ReturnType<typeof holdEngineSealing> | null = null;
  afterEach(() => {
    engine?.release();
    engine = null;
  });

  /**
   * A store whose every update from the server goes to the engine, as one too large to seal at
   * once does; "saffron" came from the server.
   */
  async function typedStore() {
    const key = await newHeldKey();
    const page = pageEvents();
    const doc = new Y.Doc();
    const onFailure = vi.fn();
    const store = new EncryptedPersistence(DB, doc, key, COMPACT_EVERY, onFailure, page, 0);
    await store.ready;
    doc.getText("md").insert(0, "written before. ");
    await store.whenIdle();
    engine = holdEngineSealing();
    const md = doc.getText("md");
    // The first key goes to the engine; the rest wait behind it.
    for (const char of "saffron") {
      doc.transact(() => md.insert(md.length, char), REMOTE_ORIGIN);
      await settle();
    }
    expect(engine.waiting).toBe(1);
    return { key, page, doc, md, store, onFailure };
  }

  it.each([
    ["beforeunload", false],
    ["pagehide", true],
  ])("hands every key over in %s, and the next load opens them", async (_, mode) => {
    const { key, page, store } = await typedStore();
    page.leave(mode);
    // Nothing more of this page runs: the engine never answers.
    await settle(10);
    expect((await readRaw(DB)).keys).toHaveLength(2);
    expect(await reload(key)).toBe("written before. saffron");
    expect(store.failure).toBeNull();
  });

  it("has a closing window wait for what it cannot hand over yet: keys typed before its load", async () => {
    const key = await newHeldKey();
    await writeRaw(DB, await sealAll(key, updates(3, "o").list));
    const page = pageEvents();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key, COMPACT_EVERY, undefined, page);
    const md = doc.getText("md");
    md.insert(0, "thyme");
    page.leave(true);
    // Nothing is sealed before the journal proved sound; what the window waits for covers it.
    expect(page.held.length).toBeGreaterThan(0);
    await Promise.allSettled(page.held);
    expect(await reload(key)).toContain("thyme");
    await store.destroy();
  });

  it("writes at once what comes after pagehide, as the title's refresh does", async () => {
    const { key, page, md } = await typedStore();
    page.leave(true);
    md.insert(md.length, " and thyme");
    md.insert(md.length, "!");
    await settle(10);
    expect(await reload(key)).toBe("written before. saffron and thyme!");
  });

  it("writes nothing twice when the page stays and the engine answers after all", async () => {
    const { key, page, md, store } = await typedStore();
    page.leave(false);
    engine!.release();
    md.insert(md.length, ", cumin");
    await store.whenIdle();
    // The first record, the one sealed at once, and the key typed after.
    expect((await readRaw(DB)).keys).toHaveLength(3);
    expect(await reload(key)).toBe("written before. saffron, cumin");
    await store.destroy();
  });

  it("fails the store, once, when the engine refuses the record handed over", async () => {
    const { page, store, onFailure } = await typedStore();
    const reported = new Promise((resolve) => onFailure.mockImplementation(resolve));
    const undo = refuseCommits("updates");
    page.leave(true);
    await reported;
    undo();
    await expect(store.whenIdle()).rejects.toThrow(QUOTA_MESSAGE);
    expect(onFailure).toHaveBeenCalledTimes(1);
    expect(store.failure?.name).toBe("QuotaExceededError");
  });

  // A crash right after a change is shown: nothing after the change's own task runs. The server
  // holds what came from it, so only a large update of its own may wait for the engine.
  it("hands every change made here over in its own task, and leaves a large one from the server to the engine", async () => {
    const key = await newHeldKey();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key, 4, undefined, pageEvents());
    await store.ready;
    engine = holdEngineSealing();
    const md = doc.getText("md");
    for (const word of ["deleted ", "for ", "good ", "now"]) md.insert(md.length, word);
    await settle(10);
    expect(await reload(key)).toBe("deleted for good now");

    const pasted = "p".repeat(SEAL_NOW_BYTES + 1);
    md.insert(md.length, pasted);
    expect(await reload(key)).toBe(`deleted for good now${pasted}`);

    const remote = new Y.Doc();
    Y.applyUpdate(remote, Y.encodeStateAsUpdate(doc));
    const served = "s".repeat(SEAL_NOW_BYTES);
    const before = Y.encodeStateVector(remote);
    remote.getText("md").insert(0, served);
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(remote, before), REMOTE_ORIGIN);
    await settle(10);
    expect(await reload(key)).toBe(`deleted for good now${pasted}`);
    // A key typed meanwhile takes what waits for the engine along.
    md.insert(0, "!");
    expect(await reload(key)).toBe(`!${served}deleted for good now${pasted}`);
    engine.release();
    await store.whenIdle();
    expect(await reload(key)).toBe(`!${served}deleted for good now${pasted}`);
    // The four small records were folded into one; the paste, and the served text with the key.
    expect((await readRaw(DB)).keys).toHaveLength(3);
    await store.destroy();
  });

  it("hands a paste as long as a book over in its own task", async () => {
    const key = await newHeldKey();
    const doc = new Y.Doc();
    const store = new EncryptedPersistence(DB, doc, key, COMPACT_EVERY, undefined, pageEvents());
    await store.ready;
    engine = holdEngineSealing();
    const pasted = "p".repeat(1 << 20);
    doc.getText("md").insert(0, pasted);
    // The reload's read is ordered after the write this store handed over, with no wait.
    expect(await reload(key)).toBe(pasted);
    engine.release();
    await store.destroy();
  });

  it("refuses to start without the bytes that sealing at once needs, by name", async () => {
    expect(
      () => new EncryptedPersistence(DB, new Y.Doc(), null as never, 3, undefined, pageEvents()),
    ).toThrow();
    const foreign = await newKey();
    expect(
      () => new EncryptedPersistence(DB, new Y.Doc(), foreign, 3, undefined, pageEvents()),
    ).toThrow(/EncryptedPersistence mivo:.*sealPayloadNow/);
  });
});

it("reads a byte array from another realm as bytes, and nothing else", () => {
  const foreign: unknown = runInNewContext("new Uint8Array([1, 2, 3])");
  expect(foreign instanceof Uint8Array).toBe(false);
  expect(Array.from(recordBytes(foreign) ?? [])).toEqual([1, 2, 3]);
  expect(recordBytes(new ArrayBuffer(3))).toBeNull();
  expect(recordBytes("abc")).toBeNull();
});

it("opens a pinned record: a 12-byte IV, then AES-GCM ciphertext and tag of a version 1 update", async () => {
  const key = await crypto.subtle.importKey(
    "raw",
    new Uint8Array(32).map((_, i) => i),
    "AES-GCM",
    false,
    ["encrypt", "decrypt"],
  );
  const record = Uint8Array.from(
    Buffer.from(
      "907e48f697d53b318d9b9d4d6ab3a95aeac8115ee4e65ed1a5de4641394fd271140c101a43c74a73b8e9f30e85",
      "hex",
    ),
  );
  await writeRaw(DB, [record]);
  const doc = new Y.Doc();
  await new EncryptedPersistence(DB, doc, key).ready;
  expect(doc.getText("md").toString()).toBe("pinned");
});
