import { expect, it } from "vitest";
import { IDBFactory } from "fake-indexeddb";
import { createCloudSpaceKey } from "@mivo/core";
import { startFakeServices } from "@mivo/fake-services";
import { CLOUD_ACCOUNT_KEY, createCloudSession } from "../../src/cloud/cloudSession";
import { SEALED_MARK, indexedDbDeviceKey, keySeal } from "../../src/cloud/tokenSeal";
import { MemoryStorage } from "../fixtures/memoryStorage";

// The token at rest: sealed under a device key kept in IndexedDB, readable as before in memory.

it("keeps one device key and seals a token from before at the next write", async () => {
  const engine = new IDBFactory();
  const seal = keySeal(() => indexedDbDeviceKey(engine));
  const sealed = await seal.seal("tok");
  const again = keySeal(() => indexedDbDeviceKey(engine));
  expect(await again.unseal(sealed)).toBe("tok");
  expect(await keySeal(() => indexedDbDeviceKey(new IDBFactory())).unseal(sealed)).toBeNull();

  // A record from before sealing: the clear token is sealed at the next write.
  const fake = await startFakeServices();
  try {
    const storage = new MemoryStorage();
    const plain = createCloudSession({ storage, deviceName: () => "D" });
    await plain.createCloudAccount(fake.origin, "Ann", "pw");
    const clear = plain.readCloudAccount()!.token;
    expect(storage.getItem(CLOUD_ACCOUNT_KEY)).toContain(clear);
    plain.dispose();
    const session = createCloudSession({ storage, deviceName: () => "D", tokenSeal: seal });
    await session.loadCloudSession();
    expect(session.readCloudAccount()!.token).toBe(clear);
    expect(await session.unlockCloudWithPassword("pw")).toBe(true);
    const { envelope } = await createCloudSpaceKey(session.cloudMasterKey()!);
    expect(await session.saveSpaceToKeyring("s", { name: "S", envelope })).toBe(true);
    expect(storage.getItem(CLOUD_ACCOUNT_KEY)).not.toContain(clear);
    expect(session.readCloudAccount()!.token).toBe(clear);
  } finally {
    await fake.close();
  }
});

it("answers the sealed token from memory", async () => {
  const engine = new IDBFactory();
  const seal = keySeal(() => indexedDbDeviceKey(engine));
  const storage = new MemoryStorage();
  storage.setItem(
    CLOUD_ACCOUNT_KEY,
    JSON.stringify({ v: 1, serverUrl: "http://127.0.0.1:9", token: await seal.seal("t0") }),
  );
  expect(storage.getItem(CLOUD_ACCOUNT_KEY)).toContain(SEALED_MARK);
  const session = createCloudSession({ storage, deviceName: () => "D", tokenSeal: seal });
  await session.loadCloudSession();
  expect(session.readCloudAccount()!.token).toBe("t0");
});

it("signs in all the same when the device key cannot be kept", async () => {
  const fake = await startFakeServices();
  try {
    const storage = new MemoryStorage();
    const broken = keySeal(() => Promise.reject(new Error("DataCloneError")));
    const session = createCloudSession({ storage, deviceName: () => "D", tokenSeal: broken });
    await session.createCloudAccount(fake.origin, "Ann", "pw");
    const token = session.readCloudAccount()!.token;
    expect(await session.unlockCloudWithPassword("pw")).toBe(true);
    expect(session.readCloudAccount()!.token).toBe(token);
  } finally {
    await fake.close();
  }
});
