import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { createCloudSpaceKey, encryptPayload, decryptPayload, openCloudSpaceKey } from "@mivo/core";
import { accountFromPhrase } from "../../src/cloud/accountPhrase";
import { fetchDevices, revokeDevice } from "../../src/cloud/cloudApi";
import { CLOUD_ACCOUNT_KEY } from "../../src/cloud/cloudSession";
import { deviceNameOf } from "../../src/cloud/deviceName";
import { MemoryStorage } from "../fixtures/memoryStorage";
import { cloudDevice } from "./fakeAccount";

// Two devices of one account on the real fake, each with its own storage and memory.

let fake: FakeServices;
let a: Awaited<ReturnType<typeof cloudDevice>>;
let handle: string;
let phrase: string;
const PASSWORD = "first password";
const OFFLINE = "http://127.0.0.1:9";

beforeAll(async () => {
  fake = await startFakeServices();
  a = await cloudDevice("A");
  const created = await a.session.createCloudAccount(fake.origin, "Ann", PASSWORD);
  handle = created.account.publicId;
  phrase = created.recoveryPhrase;
  const made = await createCloudSpaceKey(a.session.cloudMasterKey()!);
  expect(await a.session.saveSpaceToKeyring("s1", { name: "One", envelope: made.envelope })).toBe(
    true,
  );
  spaceKeyA = made.key;
}, 60_000);
afterAll(() => fake.close());
let spaceKeyA: CryptoKey;

function stored(storage: MemoryStorage): Record<string, unknown> {
  return JSON.parse(storage.getItem(CLOUD_ACCOUNT_KEY)!) as Record<string, unknown>;
}

/** The same device after a reload: its storage and device key, nothing in memory. */
function relaunch(device: Awaited<ReturnType<typeof cloudDevice>>, name = "again") {
  return cloudDevice(name, device.storage, device.deviceKey);
}

function offline(storage: MemoryStorage): void {
  storage.setItem(CLOUD_ACCOUNT_KEY, JSON.stringify({ ...stored(storage), serverUrl: OFFLINE }));
}

describe("two devices of one account", () => {
  it("gives a second device the same spaces and keys from the password alone", async () => {
    const b = await cloudDevice("B");
    const signed = await b.session.signInToCloud(fake.origin, handle, PASSWORD);
    expect(Object.keys(signed.spaces)).toEqual(["s1"]);
    const keyB = await openCloudSpaceKey(signed.spaces.s1!.envelope, b.session.cloudMasterKey()!);
    const sealed = await encryptPayload(spaceKeyA, new TextEncoder().encode("shared"));
    expect(new TextDecoder().decode((await decryptPayload(keyB!, sealed))!)).toBe("shared");

    // The token lies sealed in storage and opens again after a reload on this device only.
    const token = b.session.readCloudAccount()!.token;
    expect(b.storage.getItem(CLOUD_ACCOUNT_KEY)).not.toContain(token);
    expect((await relaunch(b)).session.readCloudAccount()!.token).toBe(token);
    const elsewhere = await cloudDevice("thief", b.storage);
    expect(elsewhere.session.isCloudSessionRejected()).toBe(true);
  });

  it("unlocks after a password change made on the other device", async () => {
    const b = await cloudDevice("B");
    await b.session.signInToCloud(fake.origin, handle, PASSWORD);
    expect(await a.session.changeCloudPassword("wrong", "x")).toBe(false);
    expect(await a.session.changeCloudPassword(PASSWORD, "second password")).toBe(true);
    const later = await relaunch(b);
    expect(await later.session.unlockCloudWithPassword("second password")).toBe(true);
    // The door that opened is kept: the next launch needs no network.
    offline(b.storage);
    expect(await (await relaunch(b)).session.unlockCloudWithPassword("second password")).toBe(true);
    expect(await a.session.changeCloudPassword("second password", PASSWORD)).toBe(true);
  }, 60_000);

  it("turns a revoked device into the signed-out state until it renews", async () => {
    const b = await cloudDevice("B");
    await b.session.signInToCloud(fake.origin, handle, PASSWORD);
    const heard = vi.fn();
    b.session.subscribeCloud(heard);
    const record = a.session.readCloudAccount()!;
    await revokeDevice(fake.origin, record.token, b.session.readCloudAccount()!.deviceId);
    await b.session.checkCloudSession();
    expect(b.session.isCloudSessionRejected()).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(a.session.isCloudSessionRejected()).toBe(false);
    await b.session.renewCloudSession(PASSWORD);
    expect(b.session.isCloudSessionRejected()).toBe(false);
    const { devices } = await fetchDevices(fake.origin, record.token);
    expect(devices.map((d) => d.name).sort()).toContain("B");
    await b.session.signOutOfCloud();
  }, 60_000);

  it("forgets the account on sign-out even offline", async () => {
    const b = await cloudDevice("B");
    await b.session.signInToCloud(fake.origin, handle, PASSWORD);
    offline(b.storage);
    const later = await relaunch(b);
    await later.session.signOutOfCloud();
    expect(later.session.readCloudAccount()).toBeNull();
    expect(later.session.isCloudUnlocked()).toBe(false);
  });
});

describe("unlocking at launch", () => {
  let b: Awaited<ReturnType<typeof cloudDevice>>;
  beforeAll(async () => {
    b = await cloudDevice("B");
    await b.session.signInToCloud(fake.origin, handle, PASSWORD);
  }, 60_000);

  it("reads no account from a record of another version or without a token", async () => {
    const storage = new MemoryStorage();
    const { session } = await cloudDevice("C", storage);
    for (const value of [{ ...stored(b.storage), v: 2 }, { v: 1, serverUrl: OFFLINE }, [1], "x"]) {
      storage.setItem(CLOUD_ACCOUNT_KEY, JSON.stringify(value));
      expect(session.readCloudAccount()).toBeNull();
    }
  });

  it("opens offline from the stored keyring, or with an empty one without it", async () => {
    const copy = new MemoryStorage();
    copy.setItem(CLOUD_ACCOUNT_KEY, b.storage.getItem(CLOUD_ACCOUNT_KEY)!);
    offline(copy);
    const withBlob = await cloudDevice("B", copy, b.deviceKey);
    expect(await withBlob.session.unlockCloudWithPassword(PASSWORD)).toBe(true);
    expect(Object.keys(withBlob.session.cloudKeyring().spaces)).toEqual(["s1"]);
    expect(withBlob.session.spacesRemovedElsewhere()).toEqual([]);

    copy.setItem(CLOUD_ACCOUNT_KEY, JSON.stringify({ ...stored(copy), keyringBlob: null }));
    const without = await cloudDevice("B", copy, b.deviceKey);
    expect(await without.session.unlockCloudWithPassword(PASSWORD)).toBe(true);
    expect(without.session.cloudKeyring()).toEqual({ spaces: {} });
  });

  it("lists spaces a newer keyring dropped, and refuses a keyring that does not open", async () => {
    const made = await createCloudSpaceKey(a.session.cloudMasterKey()!);
    expect(
      await a.session.saveSpaceToKeyring("gone", { name: "Gone", envelope: made.envelope }),
    ).toBe(true);
    const copy = new MemoryStorage();
    const c = await cloudDevice("C", copy);
    await c.session.signInToCloud(fake.origin, handle, PASSWORD);
    expect(await a.session.removeSpaceFromKeyring("gone")).toBe(true);
    const later = await relaunch(c);
    expect(await later.session.unlockCloudWithPassword(PASSWORD)).toBe(true);
    expect(later.session.spacesRemovedElsewhere()).toEqual(["gone"]);

    const server = fake.accounts.findAccount(handle)!;
    const kept = server.keyring;
    const before = copy.getItem(CLOUD_ACCOUNT_KEY);
    server.keyring = { revision: kept!.revision + 5, iv: kept!.iv, payload: "AAAA" };
    const damaged = await relaunch(c);
    await expect(damaged.session.unlockCloudWithPassword(PASSWORD)).rejects.toMatchObject({
      code: "keyring-damaged",
    });
    expect(copy.getItem(CLOUD_ACCOUNT_KEY)).toBe(before);
    expect(damaged.session.isCloudUnlocked()).toBe(false);
    // A damaged copy stored here locks the same way, before any request.
    copy.setItem(
      CLOUD_ACCOUNT_KEY,
      JSON.stringify({ ...stored(copy), keyringBlob: { ...kept!, payload: "AAAA" } }),
    );
    const blob = await relaunch(c);
    await expect(blob.session.unlockCloudWithPassword(PASSWORD)).rejects.toMatchObject({
      code: "keyring-damaged",
    });
    expect(blob.session.isCloudUnlocked()).toBe(false);
    server.keyring = kept;
  }, 60_000);

  it("refuses a mistyped phrase before asking the service", async () => {
    const c = await cloudDevice("C");
    const words = phrase.split(" ");
    const mistyped = [words[1], ...words.slice(1)].join(" ");
    const before = fake.requests.length;
    await expect(
      c.session.signInToCloudWithPhrase(fake.origin, handle, mistyped),
    ).rejects.toMatchObject({
      code: "invalid-recovery-phrase",
      status: 400,
    });
    expect(fake.requests.slice(before).map((r) => r.path)).toEqual([
      "/api/cloud/recovery-envelope",
    ]);
    const signed = await c.session.signInToCloudWithPhrase(
      fake.origin,
      handle,
      phrase.toUpperCase(),
    );
    expect(Object.keys(signed.spaces)).toContain("s1");
  }, 60_000);
});

describe("the recovery phrase", () => {
  it("opens a locked device, and recovery replaces only the password", async () => {
    const b = await cloudDevice("B");
    await b.session.signInToCloud(fake.origin, handle, PASSWORD);
    const later = await relaunch(b);
    expect(await later.session.unlockCloudWithPhrase(phrase.replace(/ /g, "-"))).toBe(true);
    expect(Object.keys(later.session.cloudKeyring().spaces)).toContain("s1");
    expect(await (await relaunch(b)).session.unlockCloudWithPhrase("not a phrase")).toBe(false);

    const c = await cloudDevice("C");
    const recovered = await c.session.recoverCloudAccount(fake.origin, handle, phrase, "third one");
    expect(Object.keys(recovered.spaces)).toContain("s1");
    const d = await cloudDevice("D");
    await expect(d.session.signInToCloud(fake.origin, handle, PASSWORD)).rejects.toMatchObject({
      code: "invalid-credentials",
    });
    await d.session.signInToCloud(fake.origin, handle, "third one");
    // Put the first password back for the other cases.
    expect(await d.session.changeCloudPassword("third one", PASSWORD)).toBe(true);
  }, 60_000);
});

describe("deleting the account", () => {
  it("needs the password typed now, and forgets the account only after the service did", async () => {
    const e = await cloudDevice("E");
    const { account } = await e.session.createCloudAccount(fake.origin, "Eve", "eve pw");
    await expect(e.session.deleteCloudAccount("wrong")).rejects.toMatchObject({
      code: "invalid-credentials",
    });
    expect(e.session.readCloudAccount()).not.toBeNull();
    expect(await e.session.deleteCloudAccount("eve pw")).toEqual({
      publications: 0,
      devices: 1,
      documents: 0,
    });
    expect(e.session.readCloudAccount()).toBeNull();
    expect(e.session.isCloudUnlocked()).toBe(false);
    expect(fake.accounts.findAccount(account.id)).toBeUndefined();
  }, 60_000);
});

describe("deviceName and the autonomous account", () => {
  it.each([
    [
      "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/126.0 Mobile Safari/537.36",
      false,
      "Android browser (Chrome)",
    ],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15", true, "Windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) Something/1.0", false, "Linux browser"],
    [
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Version/17.0 Mobile Safari/604.1",
      false,
      "iPhone browser (Safari)",
    ],
    [
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Gecko/20100101 Firefox/128.0",
      false,
      "Mac browser (Firefox)",
    ],
    [
      "Mozilla/5.0 (Windows NT 10.0) Chrome/126.0 Safari/537.36 Edg/126.0",
      false,
      "Windows browser (Edge)",
    ],
    ["curl/8.0", false, "Device browser"],
  ])("%s → %s", (agent, inHost, name) => {
    expect(deviceNameOf(agent, inHost)).toBe(name);
  });

  it("derives one account from the same phrase however it is typed", async () => {
    const plain = await accountFromPhrase(phrase);
    const typed = await accountFromPhrase(`  ${phrase.toUpperCase().replace(/ /g, " - ")} `);
    expect([typed.id, typed.token]).toEqual([plain.id, plain.token]);
    expect(plain.id).toHaveLength(26);
    expect(plain.token).toMatch(/^[A-Za-z0-9_-]{43}$/);
    await expect(accountFromPhrase(phrase.split(" ").slice(1).join(" "))).rejects.toThrow(
      "invalid-account-phrase",
    );
  });
});
