import { afterAll, beforeAll, expect, it } from "vitest";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { Workspace, createCloudSpaceKey, decryptKeyring } from "@mivo/core";
import { createLocalStore } from "../../src/storage/localStore";
import { createDataLifecycle } from "../../src/storage/lifecycle";
import { listSpaces } from "../../src/storage/spaces";
import { writeSpaceEnvelope } from "../../src/storage/keyStore";
import { freshLocalStorage } from "../fixtures/memoryStorage";
import { freshIndexedDB } from "../idbKit";
import { cloudDevice } from "./fakeAccount";

// Deleting an account space for good: its documents leave the fake, its key leaves the keyring.

const SPACE = "01HV0000000000000000000000";
const OTHER = "01HV0000000000000000000001";

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

it.each([
  ["erases a closed account space's documents on the server, then its key, then here", true],
  ["deletes only here a space of this device's own that has an account space's id", false],
])("%s", async (_name, accounts) => {
  freshIndexedDB();
  const registry = freshLocalStorage();
  registry.setItem(
    "mivo:spaces",
    JSON.stringify([
      { id: SPACE, name: "Open", added: "t" },
      { id: OTHER, name: "Other", added: "t" },
    ]),
  );
  registry.setItem("mivo:activeSpace", SPACE);

  const { session } = await cloudDevice("A");
  const { account } = await session.createCloudAccount(fake.origin, "Ann", "pw");
  const docs = ["a".repeat(64), "b".repeat(64)];
  for (const doc of docs) fake.injectForeignPayload(account.id, doc);
  const { envelope } = await createCloudSpaceKey(session.cloudMasterKey()!);
  expect(await session.saveSpaceToKeyring(OTHER, { name: "Other", envelope, docs })).toBe(true);
  // This device's own space under the id has a key, and a name salt, of its own.
  const own = accounts ? envelope : (await createCloudSpaceKey(session.cloudMasterKey()!)).envelope;
  writeSpaceEnvelope(OTHER, own);

  const workspace = new Workspace(SPACE);
  const store = createLocalStore({
    spaceId: SPACE,
    workspace,
    spaceKey: () => null,
    isSpaceLocked: () => false,
    sync: { stopSync: () => {}, attachNoteToSync: () => {}, detachNoteFromSync: () => {} },
  });
  await store.initRootPersistence();
  const lifecycle = createDataLifecycle({
    store,
    search: {
      putText: async () => {},
      removeText: async () => {},
      closeSearchIndex: async () => {},
    },
    account: session,
    leaveSpaceAlone: async () => {},
  });

  expect(await lifecycle.deleteSpaceCompletely(OTHER)).toBe(true);
  const ns = fake.namespaceOf(account.id);
  expect([...fake.hub.documents(ns).keys()].sort()).toEqual(accounts ? [] : docs);
  const opened = await decryptKeyring(
    session.cloudMasterKey()!,
    fake.accounts.findAccount(account.id)!.keyring!,
  );
  expect(OTHER in opened!.spaces).toBe(!accounts);
  expect(session.pendingSpaceDeletions()).toEqual([]);
  expect(listSpaces().map((s) => s.id)).toEqual([SPACE]);
});
