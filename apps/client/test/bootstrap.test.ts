import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SchemaTooNewError, Workspace } from "@mivo/core";
import { freshIndexedDB, newKey, openRaw, writeRaw } from "./idbKit";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import {
  ARCHIVE_INTERVAL_MS,
  createBootstrap,
  pageBootstrapDeps,
  PendingRestoreError,
  type BootstrapDeps,
} from "../src/storage/bootstrap";
import { createLocalStore } from "../src/storage/localStore";
import { ORPHAN_SWEEP_EVERY_MS } from "../src/storage/orphanBodies";
import {
  takePendingRestore,
  writePendingRestore,
  type PendingRestore,
} from "../src/storage/pendingRestore";
import { createBackups } from "../src/backup/backups";
import type { PortableSnapshot } from "../src/backup/portableSnapshots";
import { restoreDeps } from "../src/backup/restoreDeps";
import type { VaultPackage } from "../src/storage/vaultPackage";
import { tr } from "../src/i18n";
import { RECORDS_DB } from "../src/storage/recordsDb";

const SNAPSHOT: PortableSnapshot = {
  format: "mivo-portable-snapshot",
  v: 1,
  savedAt: "2026-03-01T00:00:00.000Z",
  vault: {} as VaultPackage,
  payload: "AAAA",
};
const KEY = {} as CryptoKey;
const SPACE = "01HV0000000000000000000000";

interface Scenario {
  request?: PendingRestore | null;
  snapshot?: PortableSnapshot | null;
  vaultKey?: CryptoKey | null;
  opened?: string | null;
  /** Whether the page holds the space alone; true by default. */
  sole?: boolean;
  fail?: Partial<Record<string, unknown>>;
  never?: string[];
  /** Whether sync is on; off by default. */
  sync?: boolean;
  /** What the space's catching up with the server waits for. */
  caughtUp?: Promise<void>;
}

const asArrays = (_key: string, value: unknown) => (value instanceof Set ? [...value] : value);

/** Every dependency records its call in `calls`; `fail` names the ones that raise what they hold. */
function spies(scenario: Scenario = {}) {
  const calls: string[] = [];
  let visible: (() => void) | null = null;
  const step =
    <A extends unknown[], R>(name: string, answer: (...args: A) => R) =>
    (...args: A): R => {
      calls.push(args.length > 0 ? `${name} ${JSON.stringify(args, asArrays)}` : name);
      if (scenario.fail && name in scenario.fail) throw scenario.fail[name];
      if (scenario.never?.includes(name)) return new Promise(() => {}) as R;
      return answer(...args);
    };
  const done = async () => {};
  const deps: BootstrapDeps = {
    workspace: {
      runMigrations: step("runMigrations", () => ({ from: 1, to: 1, changed: 0 })),
      purgeExpiredTasks: step("purgeExpiredTasks", () => []),
      archiveCompletedBranches: step("archiveCompletedBranches", () => 0),
    },
    probeIndexedDB: step("probeIndexedDB", done),
    claimSpace: step("claimSpace", async () => ({
      sole: scenario.sole ?? true,
      share: () => calls.push("share"),
    })),
    takePendingRestore: step("takePendingRestore", async () => scenario.request ?? null),
    peekStagedPortableRestore: step(
      "peekStagedPortableRestore",
      async () => scenario.snapshot ?? null,
    ),
    localVaultKey: step("localVaultKey", () =>
      scenario.vaultKey === undefined ? KEY : scenario.vaultKey,
    ),
    openPortableSnapshot: step("openPortableSnapshot", async () =>
      scenario.opened === undefined ? "snapshot backup" : scenario.opened,
    ),
    clearStagedPortableRestore: step("clearStagedPortableRestore", done),
    // What the check gives is handed on to applying the same text.
    validatePortableBackup: step("validatePortableBackup", (backup: string) => ({
      checked: backup,
    })),
    wipeLocalData: step("wipeLocalData", done),
    initRootPersistence: step("initRootPersistence", done),
    restoreUnsavedChanges: step("restoreUnsavedChanges", done),
    applyRestoredBackup: step("applyRestoredBackup", done),
    clearPendingRestore: step("clearPendingRestore", done),
    removeOrphanNoteBodies: step("removeOrphanNoteBodies", done),
    loadSearchIndex: step("loadSearchIndex", done),
    searchIndexLoaded: step("searchIndexLoaded", done),
    catchUpLeftNotes: step("catchUpLeftNotes", done),
    removeOrphanTexts: step("removeOrphanTexts", done),
    trashNotYetDue: step("trashNotYetDue", () => new Set(["seen-late"])),
    watchTrash: step("watchTrash", () => {}),
    purgeExpiredNoteData: step("purgeExpiredNoteData", done),
    requestPersistentStorage: step("requestPersistentStorage", async () => true),
    restartSync: step("restartSync", () => {}),
    syncEnabled: step("syncEnabled", () => scenario.sync ?? false),
    whenSpaceCaughtUp: step("whenSpaceCaughtUp", () => scenario.caughtUp ?? Promise.resolve()),
    flushPendingRevocations: step("flushPendingRevocations", done),
    onPageVisible: (listener) => {
      visible = listener;
    },
    reload: step("reload", () => {}),
  };
  return { calls, deps, showPage: () => visible?.() };
}

const afterRoot = (restored: boolean) => [
  `restoreUnsavedChanges [${restored}]`,
  "loadSearchIndex",
  "runMigrations",
  "syncEnabled",
  "trashNotYetDue",
  // What this device has not yet seen in the trash for 30 days stays, notes and tasks.
  'purgeExpiredNoteData [["seen-late"]]',
  'purgeExpiredTasks [null,["seen-late"]]',
  "archiveCompletedBranches",
  "requestPersistentStorage",
  "restartSync",
  "flushPendingRevocations",
  "searchIndexLoaded",
  "removeOrphanTexts",
  // A page stopped while a note was held for editing left its title and text behind.
  "catchUpLeftNotes",
  `removeOrphanNoteBodies [${restored}]`,
  "share",
];

/** Lets the steps the start left running take their turns. */
async function settled(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
const REQUEST: PendingRestore = { backup: "backup text", previousNoteIds: ["n1", "n2"] };

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("bootstrap", () => {
  it.each<[string, Scenario, string[]]>([
    [
      "no request",
      {},
      [
        "probeIndexedDB",
        "claimSpace",
        "takePendingRestore",
        "peekStagedPortableRestore",
        "initRootPersistence",
      ],
    ],
    [
      "a valid request",
      { request: REQUEST },
      [
        "probeIndexedDB",
        "claimSpace",
        "takePendingRestore",
        'validatePortableBackup ["backup text"]',
        'wipeLocalData [["n1","n2"],true]',
        "initRootPersistence",
        'applyRestoredBackup ["backup text",{"checked":"backup text"}]',
        "clearPendingRestore",
      ],
    ],
    [
      "a staged snapshot without a vault key",
      { snapshot: SNAPSHOT, vaultKey: null },
      [
        "probeIndexedDB",
        "claimSpace",
        "takePendingRestore",
        "peekStagedPortableRestore",
        "localVaultKey",
        "clearStagedPortableRestore",
        "initRootPersistence",
      ],
    ],
    [
      "a staged snapshot that opens",
      { snapshot: SNAPSHOT },
      [
        "probeIndexedDB",
        "claimSpace",
        "takePendingRestore",
        "peekStagedPortableRestore",
        "localVaultKey",
        `openPortableSnapshot ${JSON.stringify([SNAPSHOT, KEY])}`,
        'validatePortableBackup ["snapshot backup"]',
        "wipeLocalData [[],true]",
        "initRootPersistence",
        'applyRestoredBackup ["snapshot backup",{"checked":"snapshot backup"}]',
        "clearStagedPortableRestore",
      ],
    ],
    [
      "a request and a staged snapshot: the snapshot waits",
      { request: REQUEST, snapshot: SNAPSHOT },
      [
        "probeIndexedDB",
        "claimSpace",
        "takePendingRestore",
        'validatePortableBackup ["backup text"]',
        'wipeLocalData [["n1","n2"],true]',
        "initRootPersistence",
        'applyRestoredBackup ["backup text",{"checked":"backup text"}]',
        "clearPendingRestore",
      ],
    ],
  ])("%s", async (_, scenario, before) => {
    const { calls, deps } = spies(scenario);
    await createBootstrap(deps).bootstrap();
    await settled();
    const restored = before.some((call) => call.startsWith("applyRestoredBackup"));
    expect(calls).toEqual([...before, ...afterRoot(restored)]);
  });

  // A device back after weeks holds as long in the trash what another device has since restored
  // or edited: purged before it hears of that, the purge would merge in and delete it everywhere.
  it("with sync on, purges the trash only once the space has caught up with the server", async () => {
    let catchUp!: () => void;
    const caughtUp = new Promise<void>((resolve) => (catchUp = resolve));
    const { calls, deps } = spies({ sync: true, caughtUp });
    await createBootstrap(deps).bootstrap();
    await settled();
    const purges = ["trashNotYetDue", "purgeExpiredNoteData", "purgeExpiredTasks"];
    expect(calls.filter((call) => purges.some((p) => call.startsWith(p)))).toEqual([]);
    expect(calls.indexOf("whenSpaceCaughtUp")).toBeGreaterThan(calls.indexOf("restartSync"));
    catchUp();
    await settled();
    expect(calls.slice(-3)).toEqual([
      "trashNotYetDue",
      'purgeExpiredNoteData [["seen-late"]]',
      'purgeExpiredTasks [null,["seen-late"]]',
    ]);
  });

  it("a damaged request deletes nothing and stays, and can then be discarded", async () => {
    const damage = new Error(tr("the-mivo-backup-file-is-damaged-and-cannot-be-restored"));
    const { calls, deps } = spies({
      request: REQUEST,
      fail: { validatePortableBackup: damage },
    });
    const start = createBootstrap(deps);
    const failure = await start.bootstrap().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(PendingRestoreError);
    expect((failure as Error).message).toBe(damage.message);
    expect(calls).toEqual([
      "probeIndexedDB",
      "claimSpace",
      "takePendingRestore",
      'validatePortableBackup ["backup text"]',
      "share",
    ]);

    expect(await start.discardPendingRestore()).toBe(true);
    expect(calls.slice(5)).toEqual(["clearPendingRestore", "clearStagedPortableRestore", "reload"]);
  });

  it("a staged snapshot that does not open fails the start and stays staged", async () => {
    const { calls, deps } = spies({ snapshot: SNAPSHOT, opened: null });
    const failure = await createBootstrap(deps)
      .bootstrap()
      .catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(PendingRestoreError);
    expect((failure as Error).message).toBe(
      tr("the-mivo-backup-file-is-damaged-and-cannot-be-restored"),
    );
    expect(calls).not.toContain("clearStagedPortableRestore");
    expect(calls).not.toContain("initRootPersistence");
  });

  it("a restore that fails after the wipe keeps its request and cannot be discarded", async () => {
    const { calls, deps } = spies({
      request: REQUEST,
      fail: { applyRestoredBackup: new Error("x") },
    });
    const start = createBootstrap(deps);
    await expect(start.bootstrap()).rejects.toThrow("x");
    expect(calls).not.toContain("clearPendingRestore");
    expect(await start.discardPendingRestore()).toBe(false);
    expect(calls).not.toContain("clearPendingRestore");
    expect(calls).not.toContain("reload");
  });

  it.each<[string, Scenario, string[]]>([
    ["another page holds the space", { sole: false }, ["flushPendingRevocations", "share"]],
    [
      "clearing fails",
      { fail: { removeOrphanNoteBodies: new Error("refused") } },
      [
        "searchIndexLoaded",
        "removeOrphanTexts",
        "catchUpLeftNotes",
        "removeOrphanNoteBodies [false]",
        "share",
      ],
    ],
    [
      "the texts fail to load",
      { fail: { searchIndexLoaded: new Error("unreadable") } },
      ["searchIndexLoaded", "removeOrphanNoteBodies [false]", "share"],
    ],
  ])(
    "what no note owns is cleared only alone, and never fails the start: %s",
    async (_, scenario, end) => {
      const { calls, deps } = spies(scenario);
      await createBootstrap(deps).bootstrap();
      await settled();
      expect(calls.slice(-end.length)).toEqual(end);
    },
  );

  it.each(["searchIndexLoaded", "removeOrphanNoteBodies"])(
    "the start does not wait for the clearing, and other pages wait until it ends: %s pending",
    async (pending) => {
      const { calls, deps } = spies({ never: [pending] });
      await createBootstrap(deps).bootstrap();
      await settled();
      expect(calls.at(-1)).toMatch(pending);
      expect(calls).toContain("flushPendingRevocations");
      expect(calls).not.toContain("share");
    },
  );

  it("a start that fails with the space held alone lets other pages have it", async () => {
    const { calls, deps } = spies({ fail: { initRootPersistence: new Error("timed out") } });
    await expect(createBootstrap(deps).bootstrap()).rejects.toThrow("timed out");
    expect(calls.slice(-2)).toEqual(["initRootPersistence", "share"]);
  });

  it("a schema too new rejects after the index loads and before any purge", async () => {
    const { calls, deps } = spies({ fail: { runMigrations: new SchemaTooNewError(3, 1) } });
    await expect(createBootstrap(deps).bootstrap()).rejects.toBeInstanceOf(SchemaTooNewError);
    expect(calls.slice(-3)).toEqual(["loadSearchIndex", "runMigrations", "share"]);
  });

  it("runs once however often it is called, a failed start included", async () => {
    const ok = spies();
    const start = createBootstrap(ok.deps);
    await Promise.all([start.bootstrap(), start.bootstrap()]);
    await start.bootstrap();
    expect(ok.calls.filter((call) => call === "probeIndexedDB")).toHaveLength(1);

    const failing = spies({ fail: { probeIndexedDB: new Error("no storage") } });
    const broken = createBootstrap(failing.deps);
    const first = broken.bootstrap();
    await expect(first).rejects.toThrow("no storage");
    expect(broken.bootstrap()).toBe(first);
    expect(failing.calls).toEqual(["probeIndexedDB"]);
  });

  it("sync, revocations and the persistence request never hold up or fail the start", async () => {
    const { deps } = spies({
      never: ["restartSync", "flushPendingRevocations"],
      fail: { requestPersistentStorage: new Error("refused") },
    });
    await expect(createBootstrap(deps).bootstrap()).resolves.toBeUndefined();
  });

  it("archives finished branches and reads the trash's clock again every 4 hours and whenever the page is shown", async () => {
    const { calls, deps, showPage } = spies();
    await createBootstrap(deps).bootstrap();
    const count = (name: string) => calls.filter((call) => call === name).length;
    const ticks = () => [count("archiveCompletedBranches"), count("watchTrash")];
    expect(ticks()).toEqual([1, 0]);
    vi.advanceTimersByTime(ARCHIVE_INTERVAL_MS - 1);
    expect(ticks()).toEqual([1, 0]);
    vi.advanceTimersByTime(1);
    expect(ticks()).toEqual([2, 1]);
    showPage();
    expect(ticks()).toEqual([3, 2]);
  });
});

describe("bootstrap over the page's own storage", () => {
  beforeEach(() => {
    vi.useRealTimers();
    freshIndexedDB();
    freshLocalStorage();
  });

  function pageStart(overrides: Partial<BootstrapDeps> = {}, key: CryptoKey | null = null) {
    const workspace = new Workspace(SPACE);
    const store = createLocalStore({
      spaceId: SPACE,
      workspace,
      spaceKey: () => key,
      isSpaceLocked: () => key !== null,
      sync: { stopSync: () => {}, attachNoteToSync: () => {}, detachNoteFromSync: () => {} },
    });
    let reloads = 0;
    const backups = createBackups({
      store,
      putText: async () => {},
      listSpaces: () => [],
      isSpaceLocked: () => false,
      lookUpSpaceKey: async () => null,
      writePendingRestore,
      downloadBlob: () => {},
    });
    const start = createBootstrap({
      ...pageBootstrapDeps(
        store,
        {
          beginLoadingSearchIndex: async () => {},
          searchIndexLoaded: async () => {},
          removeOrphanTexts: async () => {},
        },
        { purgeExpiredNoteData: async () => {} },
        restoreDeps(backups),
        {
          restartSync: () => {},
          flushPendingRevocations: async () => {},
          syncEnabled: () => false,
          whenSpaceCaughtUp: async () => {},
          catchUpLeftNotes: async () => {},
        },
      ),
      reload: () => reloads++,
      ...overrides,
    });
    return { store, start, reloads: () => reloads };
  }

  it("a wipe refused by another window fails the start before any store exists", async () => {
    await writePendingRestore(REQUEST);
    const otherWindow = await openRaw(`mivo:${SPACE}`);
    const { store, start } = pageStart({ validatePortableBackup: () => {} });
    await expect(start.bootstrap()).rejects.toThrow(
      tr("close-other-mivo-tabs-and-press-try-again"),
    );
    otherWindow.close();
    await expect(store.rootPersistenceBarrier()).rejects.toThrow(tr("storage-did-not-open"));
    expect(await takePendingRestore()).toEqual(REQUEST);
    expect(await start.discardPendingRestore()).toBe(false);
  });

  it("a request that does not validate can be discarded, and the next start is a normal one", async () => {
    await writePendingRestore(REQUEST);
    const first = pageStart();
    await expect(first.start.bootstrap()).rejects.toBeInstanceOf(PendingRestoreError);
    expect(await takePendingRestore()).toEqual(REQUEST);
    expect(await first.start.discardPendingRestore()).toBe(true);
    expect(first.reloads()).toBe(1);
    expect(await takePendingRestore()).toBeNull();
  });

  async function databaseNames(): Promise<string[]> {
    return (await indexedDB.databases()).map((info) => info.name!).sort();
  }

  for (const encrypted of [false, true]) {
    it(`${encrypted ? "encrypted" : "plain"}: alone, a start deletes the note databases no note owns and nothing else`, async () => {
      const key = encrypted ? await newKey() : null;
      let swept = () => {};
      const alone = {
        claimSpace: async () => ({ sole: true, share: () => swept() }),
      };
      const startAlone = async () => {
        const page = pageStart(alone, key);
        const shared = new Promise<void>((done) => (swept = done));
        await page.start.bootstrap();
        await shared;
        return page;
      };
      const sharing = { claimSpace: async () => ({ sole: false, share: () => {} }) };
      const first = pageStart(sharing, key);
      await first.start.bootstrap();
      const { workspace } = first.store;
      const written = workspace.createNote({ title: "written" });
      await first.store.withNoteBody(written.id, (md) => md.insert(0, "kept text"));
      // Recorded in the root, its body not yet written: no database at all.
      workspace.createNote({ title: "recorded" });
      await first.store.rootPersistenceBarrier();
      await first.store.closeAllPersistence();
      // Left by a restore cut short, beside another space's and the first space's bodies.
      const orphan = `mivo:${SPACE}:note:01HV00000000000000000ORPHN`;
      const others = ["mivo:01HV0000000000000000000001:note:x", "mivo:note:y"];
      for (const name of [orphan, ...others]) await writeRaw(name, [new Uint8Array([1])]);

      const shared = pageStart(sharing, key);
      await shared.start.bootstrap();
      await shared.store.closeAllPersistence();
      expect(await databaseNames()).toContain(orphan);

      const second = await startAlone();
      // The installation's records stay too: every start keeps them.
      const kept = [
        `mivo:${SPACE}`,
        `mivo:${SPACE}:note:${written.id}`,
        ...others,
        RECORDS_DB,
      ].sort();
      expect(await databaseNames()).toEqual(kept);
      const text = await second.store.withNoteBody(written.id, (md) => md.toString());
      expect(text).toBe("kept text");
      expect(
        second.store.workspace
          .listNotes()
          .map((note) => note.title)
          .sort(),
      ).toEqual(["recorded", "written"]);
      await second.store.closeAllPersistence();

      // Swept once a day: a start within the day leaves a new spare database for the next.
      await writeRaw(orphan, [new Uint8Array([1])]);
      await (await startAlone()).store.closeAllPersistence();
      expect(await databaseNames()).toContain(orphan);
      vi.setSystemTime(Date.now() + ORPHAN_SWEEP_EVERY_MS);
      await (await startAlone()).store.closeAllPersistence();
      expect(await databaseNames()).toEqual(kept);
    });
  }
});
