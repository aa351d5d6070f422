import { afterAll, beforeAll, expect, it } from "vitest";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { createCloudSpaceKey, decryptKeyring, openCloudSpaceKey } from "@mivo/core";
import { syncAccountSeam } from "../../src/cloud/accountSeam";
import { revokeDevice } from "../../src/cloud/cloudApi";
import { Device, SPACE, eventually } from "../sync/devices";
import { cloudDevice } from "./fakeAccount";

// Two signed-in devices sync a space of their account through the fake, as whom the session says.

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

it("syncs a signed-in session through the fake until its device is revoked", async () => {
  const a = await cloudDevice("A");
  const handle = (await a.session.createCloudAccount(fake.origin, "Ann", "pw")).account.publicId;
  const made = await createCloudSpaceKey(a.session.cloudMasterKey()!);
  expect(await a.session.saveSpaceToKeyring(SPACE, { name: "Home", envelope: made.envelope })).toBe(
    true,
  );
  const b = await cloudDevice("B");
  const { spaces } = await b.session.signInToCloud(fake.origin, handle, "pw");
  const keyB = await openCloudSpaceKey(spaces[SPACE]!.envelope, b.session.cloudMasterKey()!);

  const start = (name: string, session: typeof a.session, key: CryptoKey | null) =>
    Device.start(name, {
      url: "",
      token: "",
      key,
      envelope: made.envelope,
      account: syncAccountSeam(session, () => made.envelope),
    });
  const [devA, devB] = await Promise.all([
    start("A", a.session, made.key),
    start("B", b.session, keyB),
  ]);
  const note = await devA.createNote("Shared", "from A");
  await eventually(async () => expect(await devB.contents()).toEqual(await devA.contents()));
  expect(await devB.text(note)).toBe("from A");

  // The document names reach the keyring, so the space can be erased on the server later.
  await eventually(async () => {
    const keyring = fake.accounts.findAccount(handle)!.keyring!;
    const opened = await decryptKeyring(a.session.cloudMasterKey()!, keyring);
    expect(opened!.spaces[SPACE]!.docs?.length).toBeGreaterThanOrEqual(2);
  });

  const tokenA = a.session.readCloudAccount()!.token;
  await revokeDevice(fake.origin, tokenA, b.session.readCloudAccount()!.deviceId);
  // Either the socket's refusal or any call B makes with its token can be the one that finds out.
  await eventually(() => expect(b.session.isCloudSessionRejected()).toBe(true));
  await eventually(() => expect(devB.statuses).toContain("denied"));
  expect(a.session.isCloudSessionRejected()).toBe(false);
  await Promise.all([devA.close(), devB.close()]);
}, 60_000);

it("records in the account's entry only the names of the space that entry holds", async () => {
  const a = await cloudDevice("A");
  const handle = (await a.session.createCloudAccount(fake.origin, "Ann", "pw")).account.publicId;
  const master = a.session.cloudMasterKey()!;
  const theirs = await createCloudSpaceKey(master);
  expect(
    await a.session.saveSpaceToKeyring(SPACE, { name: "Space", envelope: theirs.envelope }),
  ).toBe(true);
  // This device's own first space under the same id, kept out of the account beside it.
  const own = await createCloudSpaceKey(master);
  const seam = syncAccountSeam(a.session, () => own.envelope);
  const answers: unknown[] = [];
  const dev = await Device.start("A", {
    url: "",
    token: "",
    key: own.key,
    envelope: own.envelope,
    account: {
      ...seam,
      async saveSpaceDocsToKeyring(spaceId, names) {
        const answer = await seam.saveSpaceDocsToKeyring(spaceId, names);
        answers.push(answer);
        return answer;
      },
    },
  });
  await dev.createNote("Own", "only here");
  await eventually(() => expect(answers.length).toBeGreaterThan(0));
  expect(answers.every((answer) => answer === false)).toBe(true);
  // Deleting the account's space erases the names its entry lists: none may be this space's.
  const opened = await decryptKeyring(master, fake.accounts.findAccount(handle)!.keyring!);
  expect(opened!.spaces[SPACE]!.docs ?? []).toEqual([]);
  await dev.close();
}, 60_000);
