import { beforeEach, describe, expect, it, vi } from "vitest";
import type { VaultSpaceEnvelope } from "@mivo/core";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import {
  deletionBlocked,
  freshIndexedDB,
  openRaw,
  QUOTA_MESSAGE,
  refuseCommits,
  writeRaw,
} from "./idbKit";
import { DeletionBlockedError, deleteSpaceDatabases } from "../src/storage/databases";
import {
  recordsKept,
  removeRecord,
  restoreLostRecords,
  writeRecord,
} from "../src/storage/durableRecords";
import { recoverInstallation } from "../src/storage/installationRecovery";
import { RECORDS_DB, warmStorage } from "../src/storage/warmStorage";
import { spaceEnvelope, writeSpaceEnvelope } from "../src/storage/keyStore";
import { quarantinedSpaces, QUARANTINE_KEY } from "../src/storage/quarantine";
import { unfinishedSpaceErasures } from "../src/storage/spaceErasures";
import {
  deleteSpace,
  listSpaces,
  renameSpace,
  setPageReloader,
  setSpaceDatabaseDeleter,
} from "../src/storage/spaces";
import { purgeQuarantinedSpace } from "../src/storage/lifecycle";

const HOME = "01HV0000000000000000000000";
const WORK = "01HV0000000000000000000001";
const envelope = (n: number): VaultSpaceEnvelope => ({
  v: 2,
  vault: { iv: `iv${n}`, wrapped: `w${n}` },
  nameSalt: `s${n}`,
});

let storage: MemoryStorage;

beforeEach(() => {
  freshIndexedDB();
  storage = freshLocalStorage();
  setPageReloader(() => {});
  setSpaceDatabaseDeleter(deleteSpaceDatabases);
});

/** The page after a crash: local storage as the disk last held it, IndexedDB as it is. */
function crashTo(disk: Record<string, string>): void {
  storage = freshLocalStorage();
  for (const [key, value] of Object.entries(disk)) storage.setItem(key, value);
}

async function spaceDatabases(spaceId: string): Promise<string[]> {
  return (await indexedDB.databases())
    .map((info) => info.name!)
    .filter((name) => name.startsWith(`mivo:${spaceId}`))
    .sort();
}

describe("records kept beside local storage", () => {
  it.each([
    ["a first start, with no records database yet", false],
    ["a later start", true],
  ])(
    "the page's first script, opening storage early, leaves the records whole: %s",
    async (_, kept) => {
      if (kept) {
        writeRecord("mivo:spaces", "[1]");
        await recordsKept();
      }
      warmStorage(RECORDS_DB);
      const disk = kept ? storage.snapshot() : {};
      writeRecord("mivo:localVault", "vault");
      await recordsKept();
      crashTo(disk);
      expect(await restoreLostRecords()).toBe(1);
      expect(storage.getItem("mivo:localVault")).toBe("vault");
    },
  );

  it("puts back, in order, every write local storage lost, removals included, and only once", async () => {
    writeRecord("mivo:spaces", "[1]");
    await recordsKept();
    const disk = storage.snapshot();
    writeRecord("mivo:localVault", "vault");
    writeRecord("mivo:spaces", "[1,2]");
    writeRecord("mivo:vaultInstall", "staged");
    removeRecord("mivo:vaultInstall");
    await recordsKept();
    const after = storage.snapshot();

    crashTo(disk);
    expect(await restoreLostRecords()).toBe(3);
    expect(storage.snapshot()).toEqual(after);
    expect(await restoreLostRecords()).toBe(0);
  });

  it("leaves local storage that lost nothing as it is, even a record changed behind its back", async () => {
    writeRecord("mivo:localVault", "sound");
    await recordsKept();
    // Damaged on disk, say: not a write this page made, and not one to undo by guessing.
    storage.setItem("mivo:localVault", "damaged");
    storage.writes = [];
    expect(await restoreLostRecords()).toBe(0);
    expect(storage.writes).toEqual([]);
    expect(storage.getItem("mivo:localVault")).toBe("damaged");
  });

  it("a fresh installation has nothing to put back and writes nothing", async () => {
    expect(await restoreLostRecords()).toBe(0);
    expect(storage.writes).toEqual([]);
  });

  it("a copy the engine refuses is reported to the step that waits for it", async () => {
    const undo = refuseCommits("copies");
    try {
      writeRecord("mivo:spaces", "[]");
      await expect(recordsKept()).rejects.toThrow(QUOTA_MESSAGE);
    } finally {
      undo();
    }
    writeRecord("mivo:spaces", "[1]");
    await expect(recordsKept()).resolves.toBeUndefined();
  });

  it("a rename settles once its copy is kept, and raises a copy the engine refuses", async () => {
    writeRecord("mivo:spaces", JSON.stringify([{ id: HOME, name: "Home", added: "t" }]));
    await recordsKept();
    const disk = storage.snapshot();
    const undo = refuseCommits("copies");
    try {
      await expect(renameSpace(HOME, "Lost")).rejects.toThrow(QUOTA_MESSAGE);
    } finally {
      undo();
    }
    await renameSpace(HOME, "Garden");
    crashTo(disk);
    await recoverInstallation();
    expect(listSpaces().map((space) => space.name)).toEqual(["Garden"]);
  });

  it("keeps the later of two windows' writes of one record, whichever copy lands last", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(2_000_000);
      writeRecord("mivo:spaces", "[later]");
      await recordsKept();
      // Another window wrote earlier, its copy lands now.
      crashTo({});
      vi.setSystemTime(1_000_000);
      writeRecord("mivo:spaces", "[earlier]");
      await recordsKept();
    } finally {
      vi.useRealTimers();
    }
    crashTo({});
    await restoreLostRecords();
    expect(storage.getItem("mivo:spaces")).toBe("[later]");
  });
});

describe("a space deletion cut short", () => {
  /** Two spaces, Work with a root and two note bodies, as the disk holds them. */
  async function twoSpaces(): Promise<Record<string, string>> {
    writeRecord(
      "mivo:spaces",
      JSON.stringify([
        { id: HOME, name: "Home", added: "t" },
        { id: WORK, name: "Work", added: "t" },
      ]),
    );
    writeRecord("mivo:activeSpace", WORK);
    writeSpaceEnvelope(HOME, envelope(1));
    writeSpaceEnvelope(WORK, envelope(2));
    await recordsKept();
    for (const name of [`mivo:${WORK}`, `mivo:${WORK}:note:a`, `mivo:${WORK}:note:b`]) {
      await writeRaw(name, [new Uint8Array([1])]);
    }
    return storage.snapshot();
  }

  /** Whole: listed with its envelope and every database, or gone with all of them. */
  async function wholeOrGone(): Promise<"whole" | "gone"> {
    const listed = listSpaces().some((space) => space.id === WORK);
    const databases = await spaceDatabases(WORK);
    if (listed && spaceEnvelope(WORK) && databases.length === 3) return "whole";
    expect({ listed, envelope: spaceEnvelope(WORK), databases }).toEqual({
      listed: false,
      envelope: null,
      databases: [],
    });
    expect(await unfinishedSpaceErasures()).toEqual([]);
    return "gone";
  }

  /**
   * Work's deletion cut short before any database went, and a connection to one of its note
   * bodies that answers no version change, as the next start finds them.
   */
  async function cutShortWhileHeld(): Promise<IDBDatabase> {
    const disk = await twoSpaces();
    setSpaceDatabaseDeleter(() => new Promise(() => {}));
    void deleteSpace(WORK, HOME);
    await expect.poll(unfinishedSpaceErasures).toEqual([WORK]);
    crashTo(disk);
    setSpaceDatabaseDeleter(deleteSpaceDatabases);
    const held = await openRaw(`mivo:${WORK}:note:a`);
    held.onversionchange = () => {};
    return held;
  }

  it.each([
    ["before any database", 0],
    ["after one database", 1],
    ["after every database", 3],
  ])("cut %s ends whole at the next start: gone", async (_, deleted) => {
    const disk = await twoSpaces();
    setSpaceDatabaseDeleter(async () => {
      const names = await spaceDatabases(WORK);
      for (const name of names.slice(0, deleted)) {
        await new Promise((resolve) => (indexedDB.deleteDatabase(name).onsuccess = resolve));
      }
      // The page dies here.
      await new Promise(() => {});
    });
    const stopped = deleteSpace(WORK, HOME);
    await expect.poll(async () => (await spaceDatabases(WORK)).length).toBe(3 - deleted);
    void stopped;

    crashTo(disk);
    setSpaceDatabaseDeleter(deleteSpaceDatabases);
    await recoverInstallation();
    // Recorded before the first deletion, the erasure is finished by the next start.
    expect(await wholeOrGone()).toBe("gone");
    expect(listSpaces().map((space) => space.id)).toEqual([HOME]);
  });

  it("a deletion that finished while local storage had not reached the disk stays done", async () => {
    const disk = await twoSpaces();
    expect(await deleteSpace(WORK, HOME)).toBe(true);
    crashTo(disk);
    expect(listSpaces()).toHaveLength(2);
    await recoverInstallation();
    expect(await wholeOrGone()).toBe("gone");
  });

  it("a database another window still holds: off the list now, the envelope stays until it is gone", async () => {
    const otherWindow = await cutShortWhileHeld();
    await recoverInstallation();
    expect(listSpaces().map((space) => space.id)).toEqual([HOME]);
    expect(spaceEnvelope(WORK)).toEqual(envelope(2));
    expect(await unfinishedSpaceErasures()).toEqual([WORK]);
    otherWindow.close();
    await recoverInstallation();
    expect(await wholeOrGone()).toBe("gone");
  });

  it("a database a page going away still holds, with no page holding the space: waited for, gone now", async () => {
    const going = await cutShortWhileHeld();
    // The browser's locks tell that no page holds Work.
    vi.stubGlobal("navigator", { locks: { query: async () => ({ held: [], pending: [] }) } });
    try {
      const wasBlocked = deletionBlocked();
      const recovered = recoverInstallation();
      await wasBlocked;
      going.close();
      await recovered;
    } finally {
      vi.unstubAllGlobals();
    }
    expect(await wholeOrGone()).toBe("gone");
  });

  it("a quarantine purge cut short is finished too, never put back half empty", async () => {
    storage.setItem(
      QUARANTINE_KEY,
      JSON.stringify([{ id: WORK, name: "Work", removedAt: "2026-01-01T00:00:00.000Z" }]),
    );
    writeSpaceEnvelope(WORK, envelope(2));
    await recordsKept();
    await writeRaw(`mivo:${WORK}`, [new Uint8Array([1])]);
    const disk = storage.snapshot();
    const otherWindow = await openRaw(`mivo:${WORK}`);
    otherWindow.onversionchange = () => {};
    await expect(purgeQuarantinedSpace(WORK)).rejects.toThrow(DeletionBlockedError);
    otherWindow.close();
    crashTo(disk);
    await recoverInstallation();
    expect(quarantinedSpaces()).toEqual([]);
    expect(spaceEnvelope(WORK)).toBeNull();
    expect(await spaceDatabases(WORK)).toEqual([]);
  });
});
