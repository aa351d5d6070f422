import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { createCloudSpaceKey, decryptKeyring, type KeyringSpace } from "@mivo/core";
import { CLOUD_ACCOUNT_KEY } from "../../src/cloud/cloudSession";
import { PENDING_DELETIONS_KEY, readPendingDeletions } from "../../src/cloud/keyringWrites";
import { MemoryStorage } from "../fixtures/memoryStorage";
import { cloudDevice } from "./fakeAccount";

// Keyring writes of two devices of one account racing on the real fake.

let fake: FakeServices;
type Device = Awaited<ReturnType<typeof cloudDevice>>;
let a: Device;
let b: Device;
let handle: string;

beforeAll(async () => {
  fake = await startFakeServices();
  a = await cloudDevice("A");
  handle = (await a.session.createCloudAccount(fake.origin, "Ann", "pw")).account.publicId;
  b = await cloudDevice("B");
  await b.session.signInToCloud(fake.origin, handle, "pw");
}, 60_000);
afterAll(() => fake.close());
afterEach(() => fake.failHttp("/api/cloud/keyring", null));

async function entry(name: string, docs?: string[]): Promise<KeyringSpace> {
  const { envelope } = await createCloudSpaceKey(a.session.cloudMasterKey()!);
  return docs ? { name, envelope, docs } : { name, envelope };
}

const server = () => fake.accounts.findAccount(handle)!;
async function serverSpaces() {
  const opened = await decryptKeyring(a.session.cloudMasterKey()!, server().keyring!);
  return opened!.spaces;
}
const keyringRequests = () => fake.requests.filter((r) => r.path === "/api/cloud/keyring").length;
const revisionOf = (d: Device) =>
  (JSON.parse(d.storage.getItem(CLOUD_ACCOUNT_KEY)!) as { keyringRevision: number })
    .keyringRevision;

/**
 * Holds the next answer to a keyring request of `method` sent once armed: read at once, so it is
 * the server's copy of that moment, and handed over only when released.
 */
function holdKeyringAnswer(method: "GET" | "PUT") {
  const real = globalThis.fetch;
  let reached!: () => void;
  const answered = new Promise<void>((resolve) => (reached = resolve));
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  let holding = false;
  globalThis.fetch = async (input, init) => {
    const response = await real(input, init);
    const url = String(input);
    if (holding && url.endsWith("/api/cloud/keyring") && (init?.method ?? "GET") === method) {
      holding = false;
      const text = await response.text();
      reached();
      await held;
      return new Response(text, { status: response.status, headers: response.headers });
    }
    return response;
  };
  return {
    arm: () => void (holding = true),
    answered,
    release,
    restore: () => void (globalThis.fetch = real),
  };
}

describe("keyring writes", () => {
  it("keeps both spaces when two devices add different ones at once", async () => {
    const [x, y] = await Promise.all([entry("X"), entry("Y")]);
    const results = await Promise.all([
      a.session.saveSpaceToKeyring("x", x),
      b.session.saveSpaceToKeyring("y", y),
    ]);
    expect(results).toEqual([true, true]);
    expect(Object.keys(await serverSpaces())).toEqual(expect.arrayContaining(["x", "y"]));
    // Whichever wrote first holds only its own space until it refreshes; which one that was is
    // the race's to decide, so both refresh.
    for (const d of [a, b]) await d.session.refreshCloudKeyring();
    for (const d of [a, b]) {
      expect(Object.keys(d.session.cloudKeyring().spaces)).toEqual(
        expect.arrayContaining(["x", "y"]),
      );
      expect(revisionOf(d)).toBe(server().keyring!.revision);
    }
  });

  it("never replaces another space under the same id", async () => {
    const mine = await entry("Mine");
    expect(await a.session.saveSpaceToKeyring("first", mine)).toBe(true);
    const before = keyringRequests();
    expect(await a.session.saveSpaceToKeyring("first", await entry("Other"))).toBe(false);
    expect(keyringRequests()).toBe(before);
    // B has not seen A's space: its conflict reveals the other key, which stays.
    const held = server().keyring;
    expect(await b.session.saveSpaceToKeyring("first", await entry("B's first"))).toBe(false);
    expect(server().keyring).toEqual(held);
    expect((await serverSpaces()).first!.envelope.nameSalt).toBe(mine.envelope.nameSalt);
  });

  it("records names only in spaces the keyring still holds", async () => {
    const r = await entry("R", ["n1"]);
    expect(await a.session.saveSpaceToKeyring("r", r)).toBe(true);
    await b.session.refreshCloudKeyring();
    let before = keyringRequests();
    expect(await b.session.saveSpaceDocsToKeyring("r", ["n1"])).toBe(true);
    expect(keyringRequests()).toBe(before);
    expect(await a.session.saveSpaceDocsToKeyring("r", ["n2", "n1"])).toBe(true);
    expect((await serverSpaces()).r!.docs).toEqual(["n1", "n2"]);
    expect(await a.session.saveSpaceDocsToKeyring("nowhere", ["n"])).toBe(false);

    expect(await a.session.removeSpaceFromKeyring("r")).toBe(true);
    before = keyringRequests();
    expect(await a.session.removeSpaceFromKeyring("r")).toBe(true);
    expect(keyringRequests()).toBe(before);
    // B still holds "r": its names arrive after the removal and must not bring the space back.
    expect(await b.session.saveSpaceDocsToKeyring("r", ["n3"])).toBe(false);
    expect(await serverSpaces()).not.toHaveProperty("r");
  });

  it("learns of removals from a newer copy only", async () => {
    const [k, z] = await Promise.all([entry("K"), entry("Z")]);
    expect(await a.session.saveSpaceToKeyring("k", k)).toBe(true);
    await b.session.refreshCloudKeyring();
    expect(await a.session.removeSpaceFromKeyring("k")).toBe(true);
    // B's write conflicts and lands on A's copy, which no longer has "k".
    expect(await b.session.saveSpaceToKeyring("z", z)).toBe(true);
    expect(b.session.spacesRemovedElsewhere()).toEqual(["k"]);
    expect(await serverSpaces()).not.toHaveProperty("k");
    // The copy the write took is handed on by the next refresh, though nothing newer is there.
    expect(await b.session.refreshCloudKeyring()).toBe(true);
    expect(b.session.spacesRemovedElsewhere()).toEqual(["k"]);

    // Adoption carries out what the refresh handed on; until then a restart would take it up.
    b.session.removalsAdopted(["k", "r"]);

    // A service restored from an older backup: its copy lacks "z" but proves nothing.
    const now = server().keyring!;
    const older = { ...now, revision: now.revision - 3 };
    server().keyring = older;
    const c = await cloudDevice("C", b.storage, b.deviceKey);
    expect(await c.session.unlockCloudWithPassword("pw")).toBe(true);
    expect(c.session.spacesRemovedElsewhere()).toEqual([]);
    expect(Object.keys(c.session.cloudKeyring().spaces)).toContain("z");
    expect(await b.session.refreshCloudKeyring()).toBe(false);
    server().keyring = now;
  });

  // A slow answer to the switcher's read arrives after a write of this device went past it.
  it("keeps a space it saved while a refresh's read of an older copy was on its way", async () => {
    const answer = holdKeyringAnswer("GET");
    try {
      const [w, s] = await Promise.all([entry("W"), entry("S")]);
      expect(await a.session.saveSpaceToKeyring("w", w)).toBe(true);
      answer.arm();
      const refresh = b.session.refreshCloudKeyring();
      await answer.answered;
      expect(await b.session.saveSpaceToKeyring("s", s)).toBe(true);
      answer.release();
      await refresh;
    } finally {
      answer.restore();
    }
    expect(Object.keys(b.session.cloudKeyring().spaces)).toEqual(
      expect.arrayContaining(["w", "s"]),
    );
    expect(b.session.spacesRemovedElsewhere()).not.toContain("s");
    expect(revisionOf(b)).toBe(server().keyring!.revision);
  });

  // Two writes of one device: the first's answer is held while the second meets its revision.
  it("keeps the later revision when an earlier write's answer arrives after it", async () => {
    const answer = holdKeyringAnswer("PUT");
    let first: Promise<boolean>;
    try {
      const [early, late] = await Promise.all([entry("Early"), entry("Late")]);
      answer.arm();
      first = b.session.saveSpaceToKeyring("early", early);
      await answer.answered;
      expect(await b.session.saveSpaceToKeyring("late", late)).toBe(true);
      answer.release();
      expect(await first).toBe(true);
    } finally {
      answer.restore();
    }
    expect(Object.keys(b.session.cloudKeyring().spaces)).toEqual(
      expect.arrayContaining(["early", "late"]),
    );
    expect(revisionOf(b)).toBe(server().keyring!.revision);
  });

  // A service restored from an older backup answers a write with its older copy.
  it("keeps the spaces a restored service lost when a write lands on its older copy", async () => {
    const older = server().keyring!;
    expect(await a.session.saveSpaceToKeyring("lost", await entry("Lost"))).toBe(true);
    server().keyring = older;
    expect(await a.session.saveSpaceToKeyring("after", await entry("After"))).toBe(true);
    expect(Object.keys(await serverSpaces())).toEqual(expect.arrayContaining(["lost", "after"]));
    expect(Object.keys(a.session.cloudKeyring().spaces)).toEqual(
      expect.arrayContaining(["lost", "after"]),
    );
  });

  it("stores nothing when a proxy answers the write with a page", async () => {
    const revision = revisionOf(a);
    const held = a.session.cloudKeyring();
    fake.failHttp("/api/cloud/keyring", { status: 200, page: "<html>Proxy sign-in</html>" });
    await expect(a.session.saveSpaceToKeyring("p", await entry("P"))).rejects.toMatchObject({
      code: "request-failed",
      status: 200,
    });
    expect(revisionOf(a)).toBe(revision);
    expect(a.session.cloudKeyring()).toBe(held);
  });
});

describe("pending space deletions", () => {
  it("keeps one record per space, names joined, at the end of the list", () => {
    const storage = new MemoryStorage();
    const cases: [string, unknown, number][] = [
      ["an object", {}, 0],
      ["empty docs", [{ accountId: "a", spaceId: "s", docs: [] }], 0],
      ["an empty name", [{ accountId: "a", spaceId: "s", docs: [""] }], 0],
      ["no account", [{ accountId: "", spaceId: "s", docs: ["d"] }], 0],
      ["one good of two", [{ accountId: "a", spaceId: "s", docs: ["d"] }, 7], 1],
    ];
    for (const [name, value, count] of cases) {
      storage.setItem(PENDING_DELETIONS_KEY, JSON.stringify(value));
      expect(readPendingDeletions(storage), name).toHaveLength(count);
    }
    storage.setItem(PENDING_DELETIONS_KEY, "not json");
    expect(readPendingDeletions(storage)).toEqual([]);

    const { session } = a;
    session.queueSpaceDeletion("acc", "one", ["d1", "d2"]);
    session.queueSpaceDeletion("acc", "two", ["e1"]);
    session.queueSpaceDeletion("acc", "one", ["d2", "d3"]);
    expect(session.pendingSpaceDeletions()).toEqual([
      { accountId: "acc", spaceId: "two", docs: ["e1"] },
      { accountId: "acc", spaceId: "one", docs: ["d1", "d2", "d3"] },
    ]);
    session.finishSpaceDeletion("acc", "one");
    session.finishSpaceDeletion("acc", "two");
    expect(session.pendingSpaceDeletions()).toEqual([]);
  });

  it("erases a space's documents and key, and raises what the keyring write cannot take", async () => {
    const accountId = a.session.readCloudAccount()!.account.id;
    const docs = ["0".repeat(64), "1".repeat(64)];
    const ns = fake.namespaceOf(accountId);
    for (const doc of docs) fake.injectForeignPayload(accountId, doc);
    expect([...fake.hub.documents(ns).keys()]).toEqual(expect.arrayContaining(docs));
    expect(await a.session.saveSpaceToKeyring("del", await entry("Del", docs))).toBe(true);

    a.session.queueSpaceDeletion(accountId, "del", docs);
    fake.failHttp("/api/cloud/keyring", { status: 503 });
    await expect(a.session.retryPendingSpaceDeletions()).rejects.toMatchObject({ status: 503 });
    fake.failHttp("/api/cloud/keyring", null);

    expect(await a.session.retryPendingSpaceDeletions()).toEqual(["del"]);
    expect([...fake.hub.documents(ns).keys()]).not.toContain(docs[0]);
    expect(await serverSpaces()).not.toHaveProperty("del");
    // The record stays until the local clean-up finishes it.
    expect(a.session.pendingSpaceDeletions().map((r) => r.spaceId)).toEqual(["del"]);
    a.session.finishSpaceDeletion(accountId, "del");
  });
});
