import { describe, expect, it } from "vitest";
import {
  changePassword,
  DamagedEnvelopeError,
  decryptPayload,
  encryptPayload,
  fromBase64,
  MAX_ITERATIONS,
  resetPasswordWithRecovery,
  rewrapSpaceForVault,
  sealSpace,
  sealSpaceWithVault,
  unlockWithPassword,
  unlockWithRecovery,
  unlockWithVault,
  type KeyEnvelope,
} from "@mivo/core";
import { handmadeEnvelope, PHRASE } from "./fixtures/handmadeEnvelope";

const PASSWORD = "correct horse battery";
const bytes = (text: string) => new TextEncoder().encode(text);

/** Whether `opened` is the master key behind `dataKey`: it reads what the raw key sealed. */
async function sameKey(opened: CryptoKey | null, dataKey: CryptoKey): Promise<boolean> {
  if (opened === null) return false;
  const sealed = await encryptPayload(dataKey, bytes("probe"));
  const plain = await decryptPayload(opened, sealed);
  return plain !== null && new TextDecoder().decode(plain) === "probe";
}

async function expectLockedIn(key: CryptoKey | null, usages: KeyUsage[]) {
  expect(key).not.toBeNull();
  expect(key!.extractable).toBe(false);
  expect([...key!.usages].sort()).toEqual([...usages].sort());
  await expect(crypto.subtle.exportKey("raw", key!)).rejects.toThrow();
}

describe("sealSpace (real 600,000-iteration doors)", () => {
  it("writes the version 1 envelope in its stored shape and opens it through both doors", async () => {
    const sealed = await sealSpace(PASSWORD);
    const { envelope } = sealed;
    expect(Object.keys(envelope)).toEqual(["v", "password", "recovery", "nameSalt"]);
    for (const door of [envelope.password, envelope.recovery]) {
      expect(Object.keys(door)).toEqual(["salt", "iterations", "iv", "wrapped"]);
      expect(door.iterations).toBe(600000);
      expect(door.salt).toHaveLength(24);
      expect(door.iv).toHaveLength(16);
      expect(door.wrapped).toHaveLength(64);
      expect(fromBase64(door.wrapped)).toHaveLength(48);
    }
    expect(envelope.nameSalt).toHaveLength(24);
    expect(envelope.password.salt).not.toBe(envelope.recovery.salt);
    expect(envelope.password.iv).not.toBe(envelope.recovery.iv);
    expect(sealed.recoveryPhrase.split(" ")).toHaveLength(12);
    await expectLockedIn(sealed.masterKey, ["encrypt", "decrypt", "wrapKey", "unwrapKey"]);

    const stored: KeyEnvelope = JSON.parse(JSON.stringify(envelope));
    const payload = await encryptPayload(sealed.masterKey, bytes("space data"));
    const byPassword = await unlockWithPassword(stored, PASSWORD);
    const byPhrase = await unlockWithRecovery(stored, sealed.recoveryPhrase.toUpperCase());
    await expectLockedIn(byPassword, ["encrypt", "decrypt", "wrapKey", "unwrapKey"]);
    expect(await decryptPayload(byPassword!, payload)).toEqual(bytes("space data"));
    expect(await decryptPayload(byPhrase!, payload)).toEqual(bytes("space data"));
    expect(await unlockWithPassword(stored, PASSWORD + "!")).toBeNull();
  });

  it("keeps one given phrase for two spaces whose doors still differ", async () => {
    const typed = "ABLE—acid acre  aged also arch area army atom aunt away lock";
    const [a, b] = await Promise.all([sealSpace(PASSWORD, typed), sealSpace(PASSWORD, typed)]);
    expect(a.recoveryPhrase).toBe(PHRASE);
    expect(b.recoveryPhrase).toBe(PHRASE);
    expect(a.envelope.recovery.salt).not.toBe(b.envelope.recovery.salt);
    expect(a.envelope.recovery.iv).not.toBe(b.envelope.recovery.iv);
    expect(a.envelope.nameSalt).not.toBe(b.envelope.nameSalt);
    expect(await unlockWithRecovery(a.envelope, PHRASE)).not.toBeNull();
    expect(await unlockWithRecovery(b.envelope, PHRASE)).not.toBeNull();
  });

  it.each(["", "able acid", "able acid acre aged also arch area army atom aunt away zebra"])(
    "raises invalid-recovery-phrase for the given phrase %j",
    async (phrase) => {
      await expect(sealSpace(PASSWORD, phrase)).rejects.toThrow("invalid-recovery-phrase");
    },
  );
});

describe("opening hand-made envelopes (the count is read from each door)", () => {
  it("opens both doors to the same master key, locked in", async () => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    const byPassword = await unlockWithPassword(made.envelope, PASSWORD);
    const byPhrase = await unlockWithRecovery(made.envelope, PHRASE);
    expect(await sameKey(byPassword, made.dataKey)).toBe(true);
    expect(await sameKey(byPhrase, made.dataKey)).toBe(true);
    await expectLockedIn(byPassword, ["encrypt", "decrypt", "wrapKey", "unwrapKey"]);
  });

  it.each([
    ["capitals", "Able ACID acre aged also arch area army atom aunt away Lock"],
    ["em dash", "able—acid acre aged also arch area army atom aunt away lock"],
    [
      "U+2010 to U+2015",
      "able\u2010acid\u2011acre\u2012aged\u2013also\u2014arch\u2015area army atom aunt away lock",
    ],
    ["double spaces", "able  acid acre  aged also arch area army atom aunt away lock"],
  ])("opens the recovery door with %s", async (_, typed) => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    expect(await sameKey(await unlockWithRecovery(made.envelope, typed), made.dataKey)).toBe(true);
  });

  it("treats a password typed as NFC or NFD alike", async () => {
    const nfc = "pässwörd-ünïcode".normalize("NFC");
    const made = await handmadeEnvelope(nfc, PHRASE);
    const key = await unlockWithPassword(made.envelope, nfc.normalize("NFD"));
    expect(await sameKey(key, made.dataKey)).toBe(true);
  });

  it.each([
    ["a wrong password", (e: KeyEnvelope) => unlockWithPassword(e, "wrong password")],
    ["a wrong phrase", (e: KeyEnvelope) => unlockWithRecovery(e, PHRASE.replace("lock", "loaf"))],
    ["a phrase that does not normalise", (e: KeyEnvelope) => unlockWithRecovery(e, "able acid")],
    ["the phrase at the password door", (e: KeyEnvelope) => unlockWithPassword(e, PHRASE)],
    [
      "a damaged iv",
      (e: KeyEnvelope) =>
        unlockWithPassword({ ...e, password: { ...e.password, iv: "AAAA" } }, PASSWORD),
    ],
    [
      "a wrapped value that is not base64",
      (e: KeyEnvelope) =>
        unlockWithPassword({ ...e, password: { ...e.password, wrapped: "%%%" } }, PASSWORD),
    ],
    [
      "a missing door",
      (e: KeyEnvelope) => unlockWithPassword({ ...e, password: undefined! }, PASSWORD),
    ],
  ])("gives null for %s", async (_, open) => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    expect(await open(made.envelope)).toBeNull();
  });

  it.each([0, -1, 1.5, 2 ** 32 - 1, MAX_ITERATIONS + 1, Number.NaN, Infinity, "1000", null])(
    "raises at once, as damaged, for the iteration count %s",
    async (iterations) => {
      const made = await handmadeEnvelope(PASSWORD, PHRASE);
      const door = { ...made.envelope.password, iterations: iterations as number };
      const envelope = { ...made.envelope, password: door, recovery: door };
      for (const open of [
        () => unlockWithPassword(envelope, PASSWORD),
        () => unlockWithRecovery(envelope, PHRASE),
        () => changePassword(envelope, PASSWORD, "next password 1"),
        () => resetPasswordWithRecovery(envelope, PHRASE, "next password 1"),
        () => rewrapSpaceForVault(envelope, PASSWORD, made.dataKey),
      ]) {
        await expect(open()).rejects.toThrow(DamagedEnvelopeError);
      }
      await expect(unlockWithPassword(envelope, PASSWORD)).rejects.toThrow(
        `unusable iteration count: ${typeof iterations === "string" ? `"${iterations}"` : String(iterations)}`,
      );
    },
  );

  it("raises, as damaged, for a door whose salt is not base64", async () => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    const envelope = {
      ...made.envelope,
      password: { ...made.envelope.password, salt: "not base64" },
    };
    const opening = unlockWithPassword(envelope, PASSWORD);
    await expect(opening).rejects.toThrow(DamagedEnvelopeError);
    await expect(opening).rejects.toThrow(/invalid base64/);
  });
});

describe("changing and resetting the password door", () => {
  it("changePassword replaces only the password door", async () => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    const before = JSON.stringify(made.envelope);
    const next = await changePassword(made.envelope, PASSWORD, "a brand new password");
    expect(next).not.toBeNull();
    expect(JSON.stringify(made.envelope)).toBe(before);
    expect(Object.keys(next!)).toEqual(["v", "password", "recovery", "nameSalt"]);
    expect(JSON.stringify(next!.recovery)).toBe(JSON.stringify(made.envelope.recovery));
    expect(next!.nameSalt).toBe(made.envelope.nameSalt);
    expect(next!.password.iterations).toBe(600000);
    expect(next!.password.salt).not.toBe(made.envelope.password.salt);
    expect(
      await sameKey(await unlockWithPassword(next!, "a brand new password"), made.dataKey),
    ).toBe(true);
    expect(await unlockWithPassword(next!, PASSWORD)).toBeNull();
    expect(await sameKey(await unlockWithRecovery(next!, PHRASE), made.dataKey)).toBe(true);
  });

  it("changePassword gives null for a wrong current password", async () => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    expect(await changePassword(made.envelope, "not it", "a brand new password")).toBeNull();
  });

  it("resetPasswordWithRecovery opens by the phrase as typed and keeps the recovery door", async () => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    const typed = PHRASE.toUpperCase().replace(" ", " — ");
    const next = await resetPasswordWithRecovery(made.envelope, typed, "reset password 12");
    expect(JSON.stringify(next!.recovery)).toBe(JSON.stringify(made.envelope.recovery));
    expect(next!.nameSalt).toBe(made.envelope.nameSalt);
    expect(await sameKey(await unlockWithPassword(next!, "reset password 12"), made.dataKey)).toBe(
      true,
    );
  });

  it.each([
    ["a wrong phrase", PHRASE.replace("able", "acid")],
    ["a phrase that does not normalise", "able acid acre"],
  ])("resetPasswordWithRecovery gives null for %s", async (_, phrase) => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    expect(await resetPasswordWithRecovery(made.envelope, phrase, "reset password 12")).toBeNull();
  });
});

describe("version 2 envelopes", () => {
  async function vaultKey() {
    const made = await handmadeEnvelope("vault password", PHRASE);
    return (await unlockWithPassword(made.envelope, "vault password"))!;
  }

  it("sealSpaceWithVault writes v, vault door and nameSalt and opens under the vault key", async () => {
    const key = await vaultKey();
    const sealed = await sealSpaceWithVault(key);
    const { envelope } = sealed;
    expect(Object.keys(envelope)).toEqual(["v", "vault", "nameSalt"]);
    expect(Object.keys(envelope.vault)).toEqual(["iv", "wrapped"]);
    expect(envelope.vault.iv).toHaveLength(16);
    expect(envelope.vault.wrapped).toHaveLength(64);
    expect(envelope.nameSalt).toHaveLength(24);
    await expectLockedIn(sealed.masterKey, ["encrypt", "decrypt"]);

    const opened = await unlockWithVault(JSON.parse(JSON.stringify(envelope)), key);
    await expectLockedIn(opened, ["encrypt", "decrypt"]);
    const payload = await encryptPayload(sealed.masterKey, bytes("note"));
    expect(await decryptPayload(opened!, payload)).toEqual(bytes("note"));
    expect(await unlockWithVault(envelope, await vaultKey())).toBeNull();
  });

  it("rewrapSpaceForVault moves a password space under a vault key, keeping key and nameSalt", async () => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    const target = await vaultKey();
    const rewrapped = await rewrapSpaceForVault(made.envelope, PASSWORD, target);
    expect(rewrapped).not.toBeNull();
    expect(Object.keys(rewrapped!)).toEqual(["v", "vault", "nameSalt"]);
    expect(rewrapped!.nameSalt).toBe(made.envelope.nameSalt);
    expect(await sameKey(await unlockWithVault(rewrapped!, target), made.dataKey)).toBe(true);
  });

  it("rewrapSpaceForVault moves a vault space under another key", async () => {
    const from = await vaultKey();
    const target = await vaultKey();
    const sealed = await sealSpaceWithVault(from);
    const rewrapped = await rewrapSpaceForVault(sealed.envelope, from, target);
    expect(rewrapped!.nameSalt).toBe(sealed.envelope.nameSalt);
    const payload = await encryptPayload(sealed.masterKey, bytes("kept"));
    expect(await decryptPayload((await unlockWithVault(rewrapped!, target))!, payload)).toEqual(
      bytes("kept"),
    );
  });

  it("rewrapSpaceForVault gives null for a wrong opener or a wrong pairing", async () => {
    const made = await handmadeEnvelope(PASSWORD, PHRASE);
    const key = await vaultKey();
    const vaultSpace = (await sealSpaceWithVault(key)).envelope;
    expect(await rewrapSpaceForVault(made.envelope, "wrong password", key)).toBeNull();
    expect(await rewrapSpaceForVault(made.envelope, key, key)).toBeNull();
    expect(await rewrapSpaceForVault(vaultSpace, PASSWORD, key)).toBeNull();
    expect(await rewrapSpaceForVault(vaultSpace, await vaultKey(), key)).toBeNull();
  });
});
