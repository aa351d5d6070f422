import { beforeEach, describe, expect, it, vi } from "vitest";
import { noteDbNameIn, rootDbName, searchDbName } from "../src/storage/databaseNames";
import { databaseExists, deleteDatabase, deleteSpaceDatabases } from "../src/storage/databases";
import {
  formatBytes,
  getStorageInfo,
  probeIndexedDB,
  requestPersistentStorage,
} from "../src/storage/storagePlatform";
import {
  clearPendingRestore,
  takePendingRestore,
  writePendingRestore,
  RESTORE_DB,
} from "../src/storage/pendingRestore";
import { tr } from "../src/i18n";
import { RECORD_COPIES, RECORDS_DB, SPACE_ERASURES } from "../src/storage/recordsDb";
import { QUOTA_MESSAGE, freshIndexedDB, openRaw, refuseCommits, writeRaw } from "./idbKit";

const A = "01HV0000000000000000000000";
const B = "01HW0000000000000000000000";

beforeEach(() => {
  freshIndexedDB();
});

async function names(): Promise<string[]> {
  return (await indexedDB.databases()).map((d) => d.name!).sort();
}

/** Replaces one operation of the page's IndexedDB with a request that answers `event`. */
function answerWith(
  method: "open" | "deleteDatabase",
  event: "error" | "blocked",
  error: unknown = null,
) {
  const real = indexedDB;
  (globalThis as { indexedDB: unknown }).indexedDB = {
    open: real.open.bind(real),
    deleteDatabase: real.deleteDatabase.bind(real),
    databases: real.databases.bind(real),
    [method]: () => {
      const request: Record<string, unknown> = { error };
      setTimeout(() => (request[`on${event}`] as (() => void) | undefined)?.());
      return request;
    },
  };
}

describe("database names", () => {
  it.each([
    { space: "default", root: "mivo:default", note: "mivo:note:N1", search: "mivo:search" },
    { space: A, root: `mivo:${A}`, note: `mivo:${A}:note:N1`, search: `mivo:${A}:search` },
  ])("space $space", ({ space, root, note, search }) => {
    expect(rootDbName(space)).toBe(root);
    expect(noteDbNameIn(space, "N1")).toBe(note);
    expect(searchDbName(space)).toBe(search);
  });
});

describe("deleting databases", () => {
  const all = [
    "mivo:default",
    "mivo:search",
    "mivo:note:N1",
    `mivo:${A}`,
    `mivo:${A}:search`,
    `mivo:${A}:note:N1`,
    `mivo:${B}`,
    `mivo:${B}:note:N2`,
    "mivo:restore",
    "other-app",
  ];

  it.each([
    { space: "default", legacy: true, gone: ["mivo:default", "mivo:search", "mivo:note:N1"] },
    { space: A, legacy: false, gone: [`mivo:${A}`, `mivo:${A}:search`, `mivo:${A}:note:N1`] },
    { space: B, legacy: false, gone: [`mivo:${B}`, `mivo:${B}:note:N2`] },
  ])("deleteSpaceDatabases($space) touches only that space", async ({ space, legacy, gone }) => {
    for (const name of all) await writeRaw(name, ["x"]);
    await deleteSpaceDatabases(space, legacy);
    expect(await names()).toEqual(all.filter((n) => !gone.includes(n)).sort());
  });

  it.each([
    {
      name: "a listing that fails",
      databases: () => Promise.reject(new Error("listing failed")),
      text: "listing failed",
    },
    { name: "no listing facility", databases: undefined, text: tr("local-storage-is-unavailable") },
  ])("$name rejects instead of deleting nothing", async ({ databases, text }) => {
    await writeRaw(`mivo:${A}`, ["x"]);
    const real = indexedDB;
    (globalThis as { indexedDB: unknown }).indexedDB = {
      open: real.open.bind(real),
      deleteDatabase: real.deleteDatabase.bind(real),
      databases,
    };
    await expect(deleteSpaceDatabases(A, false)).rejects.toThrow(text);
  });

  it("a space deletion blocked by an open connection is refused", async () => {
    await writeRaw(`mivo:${A}:note:N1`, ["x"]);
    const held = await openRaw(`mivo:${A}:note:N1`);
    await expect(deleteSpaceDatabases(A, false)).rejects.toThrow(
      tr("close-other-mivo-tabs-and-press-try-again"),
    );
    held.close();
  });

  it.each([
    {
      event: "blocked" as const,
      error: null,
      strict: tr("close-other-mivo-tabs-and-press-try-again"),
    },
    {
      event: "error" as const,
      error: new DOMException("disk gone", "UnknownError"),
      strict: "disk gone",
    },
    { event: "error" as const, error: null, strict: "Не удалось удалить mivo:x" },
  ])(
    "deleteDatabase on $event: strict rejects, non-strict resolves",
    async ({ event, error, strict }) => {
      answerWith("deleteDatabase", event, error);
      await expect(deleteDatabase("mivo:x", true)).rejects.toThrow(strict);
      await expect(deleteDatabase("mivo:x", false)).resolves.toBeUndefined();
    },
  );
});

describe("whether a database exists", () => {
  it("lists once for names it has seen, again for a name it has not, and forgets what it deleted", async () => {
    const notes = ["N1", "N2", "N3"].map((id) => `mivo:${A}:note:${id}`);
    for (const name of notes) await writeRaw(name, ["x"]);
    const listing = vi.spyOn(indexedDB, "databases");
    // A backup asks once per note: with ten thousand notes a listing per note was hours in WebKit.
    for (const name of [...notes, ...notes]) expect(await databaseExists(name)).toBe(true);
    expect(listing).toHaveBeenCalledTimes(1);
    // Made by another page since the listing.
    await writeRaw(`mivo:${A}:note:N4`, ["x"]);
    expect(await databaseExists(`mivo:${A}:note:N4`)).toBe(true);
    expect(await databaseExists(`mivo:${A}:note:N5`)).toBe(false);
    await deleteDatabase(notes[0]!, true);
    expect(await databaseExists(notes[0]!)).toBe(false);
  });
});

describe("the restore request", () => {
  const request = { backup: '{"format":"mivo-backup"}', previousNoteIds: ["n1", "n2"] };

  it("round-trips, replaces an earlier one and is kept until cleared", async () => {
    await writePendingRestore({ backup: "old", previousNoteIds: [] });
    await writePendingRestore(request);
    expect(await takePendingRestore()).toEqual(request);
    expect(await takePendingRestore()).toEqual(request);
    await clearPendingRestore();
    expect(await takePendingRestore()).toBeNull();
    expect(await names()).toEqual([]);
  });

  it("reads a request stored in the pinned layout", async () => {
    const db = await new Promise<IDBDatabase>((resolve) => {
      const open = indexedDB.open("mivo:restore", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("pending");
      open.onsuccess = () => resolve(open.result);
    });
    const tx = db.transaction("pending", "readwrite");
    tx.objectStore("pending").put({ backup: "text", previousNoteIds: ["a"] }, "backup");
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();
    expect(await takePendingRestore()).toEqual({ backup: "text", previousNoteIds: ["a"] });
  });

  it("on a fresh profile there is none, and no database is left behind", async () => {
    expect(await takePendingRestore()).toBeNull();
    expect(await names()).not.toContain(RESTORE_DB);
  });

  it("a write refused at commit rejects and leaves no request", async () => {
    const undo = refuseCommits("pending");
    await expect(writePendingRestore(request)).rejects.toThrow(QUOTA_MESSAGE);
    undo();
    expect(await takePendingRestore()).toBeNull();
  });

  it("an unreadable request counts as none", async () => {
    await writePendingRestore(request);
    const db = await openRaw(RESTORE_DB);
    const tx = db.transaction("pending", "readwrite");
    tx.objectStore("pending").put("not a request", "backup");
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();
    expect(await takePendingRestore()).toBeNull();
  });
});

describe("the storage probe", () => {
  it("succeeds, making no database but the records every start keeps", async () => {
    await probeIndexedDB();
    await probeIndexedDB();
    expect(await names()).toEqual([RECORDS_DB]);
    const db = await openRaw(RECORDS_DB);
    expect([...db.objectStoreNames].sort()).toEqual([RECORD_COPIES, SPACE_ERASURES].sort());
    db.close();
  });

  it.each([
    {
      case: "fails",
      event: "error" as const,
      text: () => tr("the-browser-refused-access-to-local-storage"),
    },
    {
      case: "is blocked",
      event: "blocked" as const,
      text: () => tr("local-storage-is-locked-by-another-mivo-tab"),
    },
  ])("rejects when opening $case", async ({ event, text }) => {
    answerWith("open", event);
    await expect(probeIndexedDB()).rejects.toThrow(text());
  });

  it("rejects when storage is absent, silent or raising", async () => {
    delete (globalThis as { indexedDB?: unknown }).indexedDB;
    await expect(probeIndexedDB()).rejects.toThrow(
      tr("local-storage-is-not-available-in-this-browser"),
    );
    (globalThis as { indexedDB: unknown }).indexedDB = {
      open: () => ({}),
      deleteDatabase: () => ({}),
    };
    await expect(probeIndexedDB(20)).rejects.toThrow(
      tr("local-storage-is-not-responding-check-browser-privacy-settings"),
    );
    (globalThis as { indexedDB: unknown }).indexedDB = {
      open: () => {
        throw new DOMException("denied", "SecurityError");
      },
      deleteDatabase: () => ({}),
    };
    await expect(probeIndexedDB()).rejects.toThrow("denied");
    (globalThis as { indexedDB: unknown }).indexedDB = {
      open: () => {
        throw "odd";
      },
      deleteDatabase: () => ({}),
    };
    await expect(probeIndexedDB()).rejects.toThrow(tr("local-storage-is-unavailable"));
  });
});

it.each([
  [undefined, "—"],
  [0, "0 B"],
  [1023, "1023 B"],
  [1024, "1.0 KB"],
  [1536, "1.5 KB"],
  [10240, "10 KB"],
  [5 * 1024 * 1024, "5.0 MB"],
  [2 * 1024 ** 4, "2048 GB"],
])("formatBytes(%s) is %s", (bytes, text) => {
  expect(formatBytes(bytes)).toBe(text);
});

describe("the sticky storage failure", () => {
  beforeEach(() => {
    vi.resetModules();
  });

  it("keeps the first failure and tells subscribers once", async () => {
    const health = await import("../src/storage/storageFailure");
    const seen = vi.fn();
    const unsubscribe = health.subscribeStorageFailure(seen);
    expect(health.storageFailure()).toBeNull();
    health.reportStorageFailure({ kind: "note", noteId: "n1" }, new Error("first"));
    health.reportStorageFailure({ kind: "root" }, new Error("second"));
    expect(health.storageFailure()).toEqual({
      scope: { kind: "note", noteId: "n1" },
      message: "first",
    });
    expect(seen).toHaveBeenCalledTimes(1);
    unsubscribe();
  });

  it.each([
    { name: "without an error object", error: "boom" },
    {
      name: "with an engine error without a message",
      error: new DOMException("", "QuotaExceededError"),
    },
  ])("names a failure $name", async ({ error }) => {
    const health = await import("../src/storage/storageFailure");
    health.reportStorageFailure({ kind: "root" }, error);
    expect(health.storageFailure()?.message).toBe(tr("local-storage-stopped-responding"));
  });
});

describe("persistent storage and usage", () => {
  const withStorage = (storage: unknown) =>
    vi.stubGlobal("navigator", storage === undefined ? {} : { storage });

  it.each([
    { name: "no facility", storage: undefined, asked: false, answer: false },
    {
      name: "already persistent",
      storage: { persisted: async () => true, persist: async () => false },
      asked: false,
      answer: true,
    },
    {
      name: "granted",
      storage: { persisted: async () => false, persist: async () => true },
      asked: true,
      answer: true,
    },
    {
      name: "refused",
      storage: { persisted: async () => false, persist: async () => false },
      asked: true,
      answer: false,
    },
    {
      name: "raising",
      storage: {
        persisted: async () => false,
        persist: async () => Promise.reject(new Error("no")),
      },
      asked: true,
      answer: false,
    },
  ])("requestPersistentStorage: $name", async ({ storage, asked, answer }) => {
    const persist = storage ? vi.fn(storage.persist) : null;
    withStorage(storage && { ...storage, persist });
    expect(await requestPersistentStorage()).toBe(answer);
    if (persist) expect(persist.mock.calls.length > 0).toBe(asked);
    vi.unstubAllGlobals();
  });

  it.each([
    {
      name: "everything reported",
      storage: { persisted: async () => true, estimate: async () => ({ usage: 5, quota: 9 }) },
      info: { persisted: true, usage: 5, quota: 9 },
    },
    {
      name: "failing facilities",
      storage: {
        persisted: () => Promise.reject(new Error("x")),
        estimate: () => Promise.reject(new Error("x")),
      },
      info: { persisted: false },
    },
    { name: "no facility", storage: undefined, info: { persisted: false } },
  ])("getStorageInfo: $name", async ({ storage, info }) => {
    withStorage(storage);
    expect(await getStorageInfo()).toEqual(info);
    vi.unstubAllGlobals();
  });
});
