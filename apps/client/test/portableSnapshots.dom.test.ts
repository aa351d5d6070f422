import "fake-indexeddb/auto";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sealSpace, sealSpaceWithVault, unlockWithPassword, Workspace } from "@mivo/core";
import { handmadeEnvelope, PHRASE } from "../../../packages/core/test/fixtures/handmadeEnvelope";
import { freshIndexedDB } from "./idbKit";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { installFakeHost, type FakeHost } from "./fakeHost";
import { serveFolder } from "./folderHost";
import { pruneFolderFiles, writeIntoFolder } from "../src/backup/folders";
import { watchSpaceEdits } from "../src/backup/spaceEdits";
import { PlainPersistence } from "../src/storage/PlainPersistence";
import { isStoreOrigin } from "../src/storage/storeOrigin";
import {
  clearStagedPortableRestore,
  createPortableSnapshots,
  isPortableSnapshotText,
  lastPortableSnapshot,
  openPortableSnapshot,
  parsePortableSnapshot,
  peekStagedPortableRestore,
  PORTABLE_RESTORE_KEY,
  SNAPSHOT_CHECKPOINT_MS,
  SNAPSHOT_PAUSE_MS,
  stagePortableRestore,
  type SnapshotDeps,
} from "../src/backup/portableSnapshots";
import { writeSpaceEnvelope } from "../src/storage/keyStore";
import { hasLocalVault, writeLocalVault } from "../src/storage/localVault";
import { SPACES_KEY } from "../src/storage/spaces";
import { createVaultPackage } from "../src/storage/vaultPackage";

const SPACE = "01HV0000000000000000000001";
let dir: string;
let host: FakeHost;
let vaultKey: CryptoKey;
let listeners: (() => void)[];
let backup: { text: string; skipped: { id: string; name: string; reason: "locked" }[] };

/** A vault installation of one space whose key is in memory. */
async function vaultInstallation(): Promise<CryptoKey> {
  const { envelope } = await handmadeEnvelope("vault password", PHRASE);
  writeLocalVault(envelope);
  const key = (await unlockWithPassword(envelope, "vault password"))!;
  localStorage.setItem(
    SPACES_KEY,
    JSON.stringify([{ id: SPACE, name: "Main", added: "2026-01-01T00:00:00.000Z" }]),
  );
  writeSpaceEnvelope(SPACE, (await sealSpaceWithVault(key)).envelope);
  return key;
}

function snapshots(overrides: Partial<SnapshotDeps> = {}) {
  return createPortableSnapshots({
    portableInfo: async () => ({ data_dir: dir, backups_dir: dir }),
    hasLocalVault,
    localVaultKey: () => vaultKey,
    createVaultPackage,
    createInstallationBackupRecord: async () => backup,
    writeIntoFolder,
    pruneFolderFiles,
    onSpaceUpdate: (listener) => {
      listeners.push(listener);
      return () => listeners.splice(listeners.indexOf(listener), 1);
    },
    onPageLeave: () => () => {},
    closingWaitsFor: () => {},
    ...overrides,
  });
}

const snapshotFiles = () =>
  readdirSync(dir)
    .filter((n) => n.endsWith(".mivox"))
    .sort();

beforeEach(async () => {
  freshIndexedDB();
  freshLocalStorage();
  dir = mkdtempSync(join(tmpdir(), "mivo-snap-"));
  host = installFakeHost();
  serveFolder(host, () => [dir]);
  vaultKey = await vaultInstallation();
  listeners = [];
  backup = { text: '{"format":"mivo-backup"}', skipped: [] };
});
afterEach(() => {
  vi.useRealTimers();
  host.remove();
  rmSync(dir, { recursive: true, force: true });
});

describe("snapshot files", () => {
  it("seal what opens only under the vault key", async () => {
    const name = (await snapshots().writePortableSnapshot())!;
    const text = readFileSync(join(dir, name), "utf8");
    expect(isPortableSnapshotText(text)).toBe(true);
    const snapshot = parsePortableSnapshot(text)!;
    expect(Object.keys(snapshot)).toEqual(["format", "v", "savedAt", "vault", "payload"]);
    expect(await openPortableSnapshot(snapshot, vaultKey)).toBe(backup.text);
    const other = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "decrypt",
    ]);
    expect(await openPortableSnapshot(snapshot, other)).toBeNull();
    const broken = '{"format":"mivo-portable-snapshot",';
    expect(isPortableSnapshotText(broken)).toBe(true);
    expect(parsePortableSnapshot(broken)).toBeNull();
  });

  it("keep the file just written beside the two greatest other names, whatever their dates", async () => {
    const older = [
      "mivo-snapshot-20990101-000000.mivox",
      "mivo-snapshot-20990102-000000.mivox",
      "mivo-snapshot-20250101-000000.mivox",
      "mivo-snapshot-letters.mivox",
    ];
    for (const name of [...older, "other.txt"]) writeFileSync(join(dir, name), "x");
    const written = (await snapshots().writePortableSnapshot())!;
    expect(snapshotFiles()).toEqual(
      [written, "mivo-snapshot-20990102-000000.mivox", "mivo-snapshot-letters.mivox"].sort(),
    );
    expect(readdirSync(dir)).toContain("other.txt");
  });

  it("are no business of a browser, an installed build or an account installation", async () => {
    expect(await snapshots({ portableInfo: async () => null }).writePortableSnapshot()).toBeNull();
    expect(await snapshots({ hasLocalVault: () => false }).writePortableSnapshot()).toBeNull();
    expect(snapshotFiles()).toEqual([]);
  });
});

describe("the snapshot schedule", () => {
  const edit = () => listeners.forEach((listener) => listener());

  it("writes every ten minutes of continuous work and once more after a two-minute pause", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const writes: number[] = [];
    const start = Date.now();
    const stop = snapshots({
      writeIntoFolder: async () => void writes.push(Date.now() - start),
      pruneFolderFiles: async () => {},
      // The sealing's own crypto settles outside the fake clock.
      seal: async () => "sealed",
    }).startPortableSnapshots();
    for (let t = 0; t < 35 * 60_000; t += 10_000) {
      edit();
      await vi.advanceTimersByTimeAsync(10_000);
    }
    expect(writes.map((ms) => Math.round(ms / 60_000))).toEqual([10, 20, 30]);
    await vi.advanceTimersByTimeAsync(SNAPSHOT_PAUSE_MS - 10_001);
    expect(writes).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toHaveLength(4);
    expect(lastPortableSnapshot()).toMatchObject({ ok: true });
    stop();
    edit();
    await vi.advanceTimersByTimeAsync(SNAPSHOT_CHECKPOINT_MS);
    expect(writes).toHaveLength(4);
  });

  // A portable vault installation whose safety net cannot hold says so in the data section.
  it.each([
    [
      "a backup that skipped a space",
      () => {
        backup = { ...backup, skipped: [{ id: "x", name: "Locked one", reason: "locked" }] };
      },
      {},
      "Locked one",
    ],
    [
      "a vault that is not open",
      () => {},
      { localVaultKey: () => null },
      "local vault is not open",
    ],
    [
      "a space its own password keeps",
      async () => {
        const other = "01HV0000000000000000000002";
        const spaces = JSON.parse(localStorage.getItem(SPACES_KEY)!) as unknown[];
        spaces.push({ id: other, name: "Own", added: "2026-01-02T00:00:00.000Z" });
        localStorage.setItem(SPACES_KEY, JSON.stringify(spaces));
        writeSpaceEnvelope(other, (await sealSpace("its own password")).envelope);
      },
      {},
      "not protected by the local vault",
    ],
  ] as const)(
    "records %s as a failed attempt and writes no file",
    async (_, arrange, overrides, reason) => {
      await arrange();
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
      const stop = snapshots(overrides).startPortableSnapshots();
      edit();
      await vi.advanceTimersByTimeAsync(SNAPSHOT_PAUSE_MS);
      await vi.waitFor(() => expect(lastPortableSnapshot()?.ok).toBe(false));
      expect(lastPortableSnapshot()!.error).toContain(reason);
      expect(snapshotFiles()).toEqual([]);
      stop();
    },
  );

  it("takes an edit of a note's body alone for work, and a store's reading back for none", async () => {
    const workspace = new Workspace(SPACE);
    const noteId = workspace.createNote().id;
    const body = workspace.noteBody(noteId);
    const edits: number[] = [];
    const writes: string[] = [];
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const stop = snapshots({
      onSpaceUpdate: (listener) =>
        watchSpaceEdits(workspace.doc, () => (edits.push(Date.now()), listener()), isStoreOrigin),
      writeIntoFolder: async (_target, name) => void writes.push(name),
      pruneFolderFiles: async () => {},
      seal: async () => "sealed",
    }).startPortableSnapshots();
    body.getText("md").insert(0, "typed into the body");
    expect(edits).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(SNAPSHOT_PAUSE_MS);
    await vi.waitFor(() => expect(writes).toHaveLength(1));
    vi.useRealTimers();
    // The body's store reads back what it holds: that is no edit.
    const store = new PlainPersistence("mivo-snapshot-edits", body);
    await new Promise<void>((resolve) => store.once("synced", resolve));
    await store.whenIdle();
    const reread = new Workspace(SPACE);
    const again = reread.noteBody(noteId);
    const removeAgain = watchSpaceEdits(reread.doc, () => edits.push(-1), isStoreOrigin);
    const back = new PlainPersistence("mivo-snapshot-edits", again);
    await new Promise<void>((resolve) => back.once("synced", resolve));
    expect(again.getText("md").toString()).toBe("typed into the body");
    expect(edits).toHaveLength(1);
    removeAgain();
    await Promise.all([store.destroy(), back.destroy()]);
    stop();
  });
});

describe("the staged snapshot", () => {
  it("holds a 20 MB text in IndexedDB, still reads the local-storage key, and clears both", async () => {
    const name = (await snapshots().writePortableSnapshot())!;
    const text = readFileSync(join(dir, name), "utf8");
    const large = text.replace('"payload":"', `"padding":"${"x".repeat(20_000_000)}","payload":"`);
    await stagePortableRestore(large);
    expect((await peekStagedPortableRestore())?.payload).toBe(parsePortableSnapshot(text)!.payload);
    await clearStagedPortableRestore();
    expect(await peekStagedPortableRestore()).toBeNull();
    localStorage.setItem(PORTABLE_RESTORE_KEY, text);
    expect(await peekStagedPortableRestore()).not.toBeNull();
    await clearStagedPortableRestore();
    expect(localStorage.getItem(PORTABLE_RESTORE_KEY)).toBeNull();
  });
});
