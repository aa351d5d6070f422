import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { CLOUD_API } from "@mivo/protocol";
import {
  createCloudSpaceKey,
  decryptKeyring,
  hideDocName,
  rewrapSpaceForVault,
  sealSpace,
} from "@mivo/core";
import {
  createCloudSpaces,
  migrationIsReversible,
  rollbackMigration,
  PRE_CLOUD_ENVELOPES_KEY,
} from "../../src/cloud/cloudSpaces";
import { activeSpaceId, listSpaces, setPageReloader } from "../../src/storage/spaces";
import { spaceEnvelope, spaceKey, writeSpaceEnvelope } from "../../src/storage/keyStore";
import { quarantinedSpaces } from "../../src/storage/quarantine";
import { restoreLostRecords } from "../../src/storage/durableRecords";
import { rootDbName } from "../../src/storage/databaseNames";
import { freshLocalStorage } from "../fixtures/memoryStorage";
import { freshIndexedDB } from "../idbKit";
import { cloudDevice } from "./fakeAccount";

// The keyring and this device's registry meeting, on the real registry and key store against the
// fake account service.

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

let registry: ReturnType<typeof freshLocalStorage>;
const reloads = vi.fn();
// The spaces this device's sync has handed whole to the account.
const uploaded = new Set<string>();
beforeEach(() => {
  uploaded.clear();
  freshIndexedDB();
  registry = freshLocalStorage();
  reloads.mockReset();
  setPageReloader(reloads);
});

// Key memory lives for the whole process, so every test draws its own ids.
let serial = 0;
const newId = () => `01HV${String(++serial).padStart(22, "0")}`;

async function accountDevice(name: string) {
  const device = await cloudDevice(name);
  const created = await device.session.createCloudAccount(fake.origin, name, "pw");
  const spaces = createCloudSpaces({
    session: device.session,
    loadedSpaceId: () => "default",
    purgeExpiredQuarantine: async () => {},
    spaceUploaded: (id) => uploaded.has(id),
  });
  return { ...device, ...created, spaces, master: device.session.cloudMasterKey()! };
}

/** Another device signed in to the same account, with its own bridge over the same registry. */
async function secondDevice(handle: string) {
  const b = await cloudDevice("B");
  await b.session.signInToCloud(fake.origin, handle, "pw");
  const onB = createCloudSpaces({
    session: b.session,
    loadedSpaceId: () => "default",
    purgeExpiredQuarantine: async () => {},
    spaceUploaded: () => false,
  });
  return { b, onB };
}

/** The account's first space and this device's own first space, both under `default`. */
async function clashingFirstSpaces(a: Awaited<ReturnType<typeof accountDevice>>) {
  const theirs = await createCloudSpaceKey(a.master);
  expect(
    await a.session.saveSpaceToKeyring("default", { name: "Theirs", envelope: theirs.envelope }),
  ).toBe(true);
  const { envelope: mine } = await sealSpace("pw0");
  writeSpaceEnvelope("default", mine);
  return { theirs, mine };
}

function registerLocally(...spaces: { id: string; name: string }[]) {
  registry.setItem("mivo:spaces", JSON.stringify(spaces.map((s) => ({ ...s, added: "t" }))));
  registry.setItem("mivo:activeSpace", spaces[0]!.id);
}

/** Two account spaces on a second device, both then removed by the first; B has refreshed. */
async function everySpaceGoneElsewhere() {
  const a = await accountDevice("A");
  const [one, two] = [newId(), newId()];
  for (const id of [one, two]) {
    const { envelope } = await createCloudSpaceKey(a.master);
    expect(await a.session.saveSpaceToKeyring(id, { name: id, envelope })).toBe(true);
  }
  const { b, onB } = await secondDevice(a.account.publicId);
  expect((await onB.adoptCloudSpaces()).added).toEqual([one, two]);

  for (const id of [one, two]) expect(await a.session.removeSpaceFromKeyring(id)).toBe(true);
  expect(await b.session.refreshCloudKeyring()).toBe(true);
  return { a, onB, one, two };
}

describe("adoptCloudSpaces", () => {
  it("replaces the invented first space on a clean installation, leaving no phantom", async () => {
    const a = await accountDevice("A");
    const id = newId();
    const { envelope } = await createCloudSpaceKey(a.master);
    expect(await a.session.saveSpaceToKeyring(id, { name: "Work", envelope })).toBe(true);

    const result = await a.spaces.adoptCloudSpaces();
    expect(result).toEqual({ added: [id], kept: [], failed: [], removed: [] });
    expect(listSpaces().map((s) => [s.id, s.name])).toEqual([[id, "Work"]]);
    expect(activeSpaceId()).toBe(id);
    expect(spaceKey(id)).not.toBeNull();
  });

  it("keeps what is here: another nameSalt keeps its key out, a plain space is left alone", async () => {
    const a = await accountDevice("A");
    const same = newId();
    const plain = newId();
    const unopenable = newId();
    const other = await createCloudSpaceKey(a.master);
    const sameKey = await createCloudSpaceKey(a.master);
    const plainKey = await createCloudSpaceKey(a.master);
    const foreignMaster = (await accountDevice("X")).master;
    const foreign = await createCloudSpaceKey(foreignMaster);
    for (const [id, envelope] of [
      ["default", other.envelope],
      [same, sameKey.envelope],
      [plain, plainKey.envelope],
      [unopenable, foreign.envelope],
    ] as const) {
      expect(await a.session.saveSpaceToKeyring(id, { name: id, envelope })).toBe(true);
    }
    // Every installation's first space is `default`: this one is not the account's.
    const local = await createCloudSpaceKey(a.master);
    writeSpaceEnvelope("default", local.envelope);
    // The same space under a different wrap: its envelope must stay as it is.
    const localSame = (await rewrapSpaceForVault(sameKey.envelope, a.master, foreignMaster))!;
    writeSpaceEnvelope(same, localSame);
    registerLocally(
      { id: "default", name: "Mine" },
      { id: same, name: "Same" },
      { id: plain, name: "Plain" },
    );

    const result = await a.spaces.adoptCloudSpaces();
    expect(result.kept).toEqual(["default", same]);
    expect(result.failed).toEqual([plain, unopenable]);
    expect(result.added).toEqual([]);
    expect(spaceKey("default")).toBeNull();
    expect(spaceKey(same)).not.toBeNull();
    expect(spaceEnvelope("default")).toEqual(local.envelope);
    expect(spaceEnvelope(same)).toEqual(localSame);
    expect(spaceEnvelope(plain)).toBeNull();
    expect(listSpaces().map((s) => s.id)).toEqual(["default", same, plain]);
  });

  it("goes on when the pending deletions' retry fails, and keeps the queue", async () => {
    const a = await accountDevice("A");
    const id = newId();
    const { envelope } = await createCloudSpaceKey(a.master);
    expect(await a.session.saveSpaceToKeyring(id, { name: "Kept", envelope })).toBe(true);
    a.session.queueSpaceDeletion(a.account.id, newId(), ["c".repeat(64)]);
    const queued = a.session.pendingSpaceDeletions();
    fake.failHttp(CLOUD_API.docs, { status: 503 });
    fake.failHttp(CLOUD_API.keyring, { status: 503 });
    try {
      const result = await a.spaces.adoptCloudSpaces();
      expect(result.added).toEqual([id]);
    } finally {
      fake.failHttp(CLOUD_API.docs, null);
      fake.failHttp(CLOUD_API.keyring, null);
    }
    expect(a.session.pendingSpaceDeletions()).toEqual(queued);
  });

  it("creates a replacement first when every space here went elsewhere, then quarantines and reloads", async () => {
    const { a, onB, one, two } = await everySpaceGoneElsewhere();
    const result = await onB.adoptCloudSpaces();
    expect(result.removed).toEqual([one, two]);
    const [replacement] = listSpaces();
    expect(listSpaces()).toHaveLength(1);
    expect(replacement!.name).toBe("Space");
    expect(spaceKey(replacement!.id)).not.toBeNull();
    expect(quarantinedSpaces().map((q) => q.id)).toEqual([one, two]);
    await vi.waitFor(() => expect(reloads).toHaveBeenCalledTimes(1));
    expect(activeSpaceId()).toBe(replacement!.id);
    // The replacement belongs to this device only.
    const opened = await decryptKeyring(
      a.master,
      fake.accounts.findAccount(a.account.id)!.keyring!,
    );
    expect(Object.keys(opened!.spaces)).toEqual([]);
  });

  it("makes one replacement when two adoptions of every space going elsewhere run at once", async () => {
    const { onB, one, two } = await everySpaceGoneElsewhere();
    // The switcher's adoption and an unlock's, say: the second sees what the first did.
    const [first, second] = await Promise.all([onB.adoptCloudSpaces(), onB.adoptCloudSpaces()]);
    expect(first.removed).toEqual([one, two]);
    expect(second.removed).toEqual([]);
    expect(listSpaces().map((s) => s.name)).toEqual(["Space"]);
    expect(quarantinedSpaces().map((q) => q.id)).toEqual([one, two]);
  });

  // A write of this device that meets a newer copy takes that copy on: whatever it no longer
  // holds was deleted on another device, even when the switcher's refresh finds nothing newer.
  it("takes away a space deleted elsewhere that this device learned of through its own writes", async () => {
    const a = await accountDevice("A");
    const [gone, kept] = [newId(), newId()];
    for (const id of [gone, kept]) {
      const { envelope } = await createCloudSpaceKey(a.master);
      expect(await a.session.saveSpaceToKeyring(id, { name: id, envelope })).toBe(true);
    }
    const { b, onB } = await secondDevice(a.account.publicId);
    expect((await onB.adoptCloudSpaces()).added).toEqual([gone, kept]);

    expect(await a.session.removeSpaceFromKeyring(gone)).toBe(true);
    // B records a new note of the space it has open; then A adds a space, and B another note.
    expect(await b.session.saveSpaceDocsToKeyring(kept, ["n1"])).toBe(true);
    const { envelope } = await createCloudSpaceKey(a.master);
    const added = newId();
    expect(await a.session.saveSpaceToKeyring(added, { name: "Added", envelope })).toBe(true);
    expect(await b.session.saveSpaceDocsToKeyring(kept, ["n2"])).toBe(true);

    // What the space switcher does when it opens.
    expect(await b.session.refreshCloudKeyring()).toBe(true);
    const result = await onB.adoptCloudSpaces();
    expect(result.removed).toEqual([gone]);
    expect(result.added).toEqual([added]);
    expect(listSpaces().map((s) => s.id)).toEqual([kept, added]);
    expect(quarantinedSpaces().map((q) => q.id)).toEqual([gone]);
    // Handed over once: a later refresh with nothing newer adopts nothing again.
    expect(await b.session.refreshCloudKeyring()).toBe(false);
  });

  // Entries come from the owner's other devices, whatever version they run: one that is not a
  // space must not stop every unlock.
  it("reports entries that are not spaces as failed and adopts the rest", async () => {
    const a = await accountDevice("A");
    const good = newId();
    const { envelope } = await createCloudSpaceKey(a.master);
    const entries: [string, unknown][] = [
      [newId(), { name: 7, envelope }],
      [newId(), { name: "No envelope" }],
      [newId(), { name: "Bad envelope", envelope: { v: 2, iv: 5 } }],
      ["mivo:x", { name: "Bad id", envelope }],
      [good, { name: "Good", envelope }],
    ];
    for (const [id, entry] of entries) {
      expect(await a.session.saveSpaceToKeyring(id, entry as never)).toBe(true);
    }
    const { onB } = await secondDevice(a.account.publicId);
    const result = await onB.adoptCloudSpaces();
    expect(result.added).toEqual([good]);
    expect(result.failed).toEqual(entries.slice(0, 4).map(([id]) => id));
    expect(listSpaces().map((s) => s.name)).toEqual(["Good"]);
  });

  // Every installation's first space is `default`, the account's first as well.
  it("leaves this device's own space when the account's space of the same id is deleted elsewhere", async () => {
    const a = await accountDevice("A");
    const { mine } = await clashingFirstSpaces(a);
    const other = newId();
    writeSpaceEnvelope(other, (await createCloudSpaceKey(a.master)).envelope);
    registerLocally({ id: "default", name: "Mine" }, { id: other, name: "Other" });
    const { b, onB } = await secondDevice(a.account.publicId);
    expect((await onB.adoptCloudSpaces()).kept).toEqual(["default"]);

    expect(await a.session.removeSpaceFromKeyring("default")).toBe(true);
    expect(await b.session.refreshCloudKeyring()).toBe(true);
    expect((await onB.adoptCloudSpaces()).removed).toEqual([]);
    expect(listSpaces().map((s) => s.name)).toEqual(["Mine", "Other"]);
    expect(quarantinedSpaces()).toEqual([]);
    expect(spaceEnvelope("default")).toEqual(mine);
  });
});

describe("createCloudSpace", () => {
  it("keeps the loaded id on a clean installation, and adds nothing while offline", async () => {
    const a = await accountDevice("A");
    expect(await a.spaces.createCloudSpace("Space")).toBe("default");
    expect(listSpaces().map((s) => s.id)).toEqual(["default"]);
    expect(a.spaces.needsRestartForActiveSpace()).toBe(false);

    const before = registry.snapshot();
    fake.failHttp(CLOUD_API.keyring, { status: 503 });
    try {
      expect(await a.spaces.createCloudSpace("Offline")).toBeNull();
    } finally {
      fake.failHttp(CLOUD_API.keyring, null);
    }
    expect(registry.snapshot()).toEqual(before);
    const second = await a.spaces.createCloudSpace("Second");
    expect(second).not.toBe("default");
    expect(listSpaces().map((s) => s.name)).toEqual(["Space", "Second"]);
  });
});

describe("the move into an account", () => {
  async function localInstallation() {
    const ids = [newId(), newId(), newId(), newId()];
    const envelopes = [];
    for (const [i, id] of ids.slice(0, 3).entries()) {
      const { envelope } = await sealSpace(`pw${i}`);
      writeSpaceEnvelope(id, envelope);
      envelopes.push(envelope);
    }
    registerLocally(...ids.map((id, i) => ({ id, name: ["One", "Two", "Three", "Bare"][i]! })));
    return { ids, envelopes };
  }

  it("plans from the passwords given and lists a space without a key as missing", async () => {
    const a = await accountDevice("A");
    const { ids, envelopes } = await localInstallation();
    const plan = await a.spaces.planMigration({ [ids[0]!]: "pw0", [ids[1]!]: "wrong" });
    expect(plan.ready.map((s) => s.id)).toEqual([ids[0]]);
    expect(plan.ready[0]!.envelope).toMatchObject({ v: 2, nameSalt: envelopes[0]!.nameSalt });
    expect(plan.blocked.map((s) => s.name)).toEqual(["Two", "Three"]);
    expect(a.spaces.spacesMissingFromCloud()).toEqual(["One", "Two", "Three", "Bare"]);
    expect(spaceEnvelope(ids[0]!)).toEqual(envelopes[0]);
  });

  it("stops at the second of three not saved, stashes only the first, and rolls back once", async () => {
    const a = await accountDevice("A");
    const { ids, envelopes } = await localInstallation();
    const plan = await a.spaces.planMigration({
      [ids[0]!]: "pw0",
      [ids[1]!]: "pw1",
      [ids[2]!]: "pw2",
    });
    expect(plan.ready).toHaveLength(3);
    plan.blocked.push({ id: "blocked-one", name: "Locked" });

    // After the first upload the fake refuses the keyring (the write and its one retry).
    let saves = 0;
    const spaces = createCloudSpaces({
      session: {
        ...a.session,
        saveSpaceToKeyring: async (id, entry) => {
          const saved = await a.session.saveSpaceToKeyring(id, entry);
          if (++saves === 1) fake.failHttp(CLOUD_API.keyring, { status: 409 });
          return saved;
        },
      },
      loadedSpaceId: () => "default",
      purgeExpiredQuarantine: async () => {},
      spaceUploaded: () => false,
    });
    const backup = vi.fn(async () => {});
    let result;
    try {
      result = await spaces.migrateToCloud(plan, backup);
    } finally {
      fake.failHttp(CLOUD_API.keyring, null);
    }
    expect(backup).toHaveBeenCalledTimes(1);
    expect(result).toEqual({
      moved: [ids[0]],
      blocked: ["blocked-one", ids[1], ids[2]],
      reversible: true,
    });
    expect(JSON.parse(registry.getItem(PRE_CLOUD_ENVELOPES_KEY)!)).toEqual({
      [ids[0]!]: envelopes[0],
    });
    expect(spaceEnvelope(ids[0]!)).toEqual(plan.ready[0]!.envelope);
    expect(spaceEnvelope(ids[1]!)).toEqual(envelopes[1]);
    expect(a.spaces.spacesMissingFromCloud()).toEqual(["Two", "Three", "Bare"]);

    expect(migrationIsReversible()).toBe(true);
    expect(rollbackMigration()).toBe(true);
    expect(spaceEnvelope(ids[0]!)).toEqual(envelopes[0]);
    expect(migrationIsReversible()).toBe(false);
    expect(rollbackMigration()).toBe(false);
  });

  // Local storage reaches the disk seconds after the page writes it; the move says done sooner.
  it("keeps its way back through a crash right after it says done", async () => {
    const a = await accountDevice("A");
    const { ids, envelopes } = await localInstallation();
    const disk = registry.snapshot();
    const plan = await a.spaces.planMigration({ [ids[0]!]: "pw0" });
    const result = await a.spaces.migrateToCloud(plan, async () => {});
    expect(result.moved).toEqual([ids[0]]);
    registry = freshLocalStorage();
    for (const [key, value] of Object.entries(disk)) registry.setItem(key, value);
    await restoreLostRecords();
    expect(migrationIsReversible()).toBe(true);
    expect(spaceEnvelope(ids[0]!)).toEqual(plan.ready[0]!.envelope);
    expect(rollbackMigration()).toBe(true);
    expect(spaceEnvelope(ids[0]!)).toEqual(envelopes[0]);
  });

  it("touches nothing when the backup fails, and writes no backup with nothing ready", async () => {
    const a = await accountDevice("A");
    const { ids } = await localInstallation();
    const plan = await a.spaces.planMigration({ [ids[0]!]: "pw0" });
    const before = registry.snapshot();
    await expect(
      a.spaces.migrateToCloud(plan, async () => {
        throw new Error("The backup could not read these spaces: Two");
      }),
    ).rejects.toThrow("could not read");
    expect(registry.snapshot()).toEqual(before);
    expect(a.session.cloudKeyring().spaces).toEqual({});

    const backup = vi.fn(async () => {});
    const empty = await a.spaces.migrateToCloud(
      { ready: [], blocked: plan.blocked, clashing: [] },
      backup,
    );
    expect(empty).toEqual({ moved: [], blocked: plan.blocked.map((s) => s.id), reversible: false });
    expect(backup).not.toHaveBeenCalled();
  });

  // Every installation's first space is `default`, the account's first as well: an id alone does
  // not say that the account holds this device's space.
  it("leaves a space whose id the account gives to another one here, and counts it as missing", async () => {
    const a = await accountDevice("A");
    const { theirs, mine } = await clashingFirstSpaces(a);
    registerLocally({ id: "default", name: "Mine" });

    const plan = await a.spaces.planMigration({ default: "pw0" });
    expect(plan).toEqual({ ready: [], blocked: [], clashing: [{ id: "default", name: "Mine" }] });
    expect(a.spaces.spacesMissingFromCloud()).toEqual(["Mine"]);
    const result = await a.spaces.migrateToCloud(plan, async () => {});
    expect(result).toEqual({ moved: [], blocked: ["default"], reversible: false });
    expect(a.session.cloudKeyring().spaces["default"]!.envelope).toEqual(theirs.envelope);
    expect(spaceEnvelope("default")).toEqual(mine);
  });

  // A moved space is uploaded only when it is opened with sync. Another device having opened it
  // (and so recorded its documents) says nothing of what this one holds.
  it("counts a space with notes here as still going up until this device has handed it over", async () => {
    const a = await accountDevice("A");
    const { ids } = await localInstallation();
    const plan = await a.spaces.planMigration({ [ids[0]!]: "pw0", [ids[1]!]: "pw1" });
    await a.spaces.migrateToCloud(plan, async () => {});
    // One has notes here; Two was never opened on this device.
    await new Promise<void>((resolve, reject) => {
      const request = indexedDB.open(rootDbName(ids[0]!));
      request.onsuccess = () => (request.result.close(), resolve());
      request.onerror = () => reject(request.error);
    });
    expect(a.spaces.spacesMissingFromCloud()).toEqual(["Three", "Bare"]);
    expect(await a.spaces.spacesStillUploading()).toEqual(["One"]);
    expect(await a.session.saveSpaceDocsToKeyring(ids[0]!, ["root-doc"])).toBe(true);
    expect(await a.spaces.spacesStillUploading()).toEqual(["One"]);
    uploaded.add(ids[0]!);
    expect(await a.spaces.spacesStillUploading()).toEqual([]);
  });

  // Sync records a space's documents only while it is open: a space moved in and never opened
  // since had none, and could not be erased in the account, here or on another device.
  it("records the documents this device holds of each space it moves", async () => {
    const a = await accountDevice("A");
    const { ids, envelopes } = await localInstallation();
    for (const name of [rootDbName(ids[0]!), `mivo:${ids[0]}:note:n1`, `mivo:${ids[0]}:search`]) {
      await new Promise<void>((resolve, reject) => {
        const request = indexedDB.open(name);
        request.onsuccess = () => (request.result.close(), resolve());
        request.onerror = () => reject(request.error);
      });
    }
    const plan = await a.spaces.planMigration({ [ids[0]!]: "pw0", [ids[1]!]: "pw1" });
    await a.spaces.migrateToCloud(plan, async () => {});
    const hidden = (i: number, names: string[]) =>
      Promise.all(names.map((name) => hideDocName(envelopes[i]!.nameSalt, name)));
    const held = a.session.cloudKeyring().spaces;
    expect(held[ids[0]!]!.docs).toEqual(await hidden(0, [`${ids[0]}/root`, `${ids[0]}/note:n1`]));
    expect(held[ids[1]!]!.docs).toEqual(await hidden(1, [`${ids[1]}/root`]));
  });

  it("answers false for an unreadable stash and leaves it", () => {
    registry.setItem(PRE_CLOUD_ENVELOPES_KEY, "{broken");
    expect(rollbackMigration()).toBe(false);
    expect(migrationIsReversible()).toBe(true);
  });
});
