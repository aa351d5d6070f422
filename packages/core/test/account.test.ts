import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  decryptKeyring,
  encryptKeyring,
  fromBase64,
  rewrapWithNewPassword,
  rewrapWithRecoveryPhrase,
  sealAccount,
  toBase64,
  unlockAccountWithPassword,
  unlockAccountWithPhrase,
  type SealedAccount,
} from "../src";

// Few real 600,000-iteration derivations: one sealed account serves every case.

let sealed: SealedAccount;
let sample: { iv: string; payload: string };
beforeAll(async () => {
  sealed = await sealAccount("correct horse");
  sample = await encryptKeyring(sealed.masterKey, { spaces: { a: fakeEntry("A") } });
}, 120_000);
afterEach(() => vi.restoreAllMocks());

function fakeEntry(name: string) {
  return { name, envelope: { v: 2 as const, vault: { iv: "", wrapped: "" }, nameSalt: "s" } };
}

async function opensSample(key: CryptoKey | null): Promise<boolean> {
  return key !== null && (await decryptKeyring(key, sample)) !== null;
}

describe("account key material", () => {
  it("sends a login key that is not the door's wrapping key", async () => {
    const material = await crypto.subtle.importKey(
      "raw",
      new TextEncoder().encode("correct horse"),
      "PBKDF2",
      false,
      ["deriveBits"],
    );
    const doorBits = new Uint8Array(
      await crypto.subtle.deriveBits(
        {
          name: "PBKDF2",
          hash: "SHA-256",
          salt: fromBase64(sealed.accountSalt),
          iterations: 600_000,
        },
        material,
        256,
      ),
    );
    expect(toBase64(doorBits)).not.toBe(sealed.loginKey);
    expect(fromBase64(sealed.loginKey)).toHaveLength(32);
    // Those bits are the door's key: they unwrap the master key, which the login key cannot.
    const door = await crypto.subtle.importKey("raw", doorBits, "AES-GCM", false, ["unwrapKey"]);
    const { iv, wrapped } = sealed.passwordEnvelope;
    await expect(
      crypto.subtle.unwrapKey(
        "raw",
        fromBase64(wrapped),
        door,
        { name: "AES-GCM", iv: fromBase64(iv) },
        "AES-GCM",
        false,
        ["decrypt"],
      ),
    ).resolves.toBeTruthy();
    expect(sealed.passwordEnvelope.salt).toBe(sealed.accountSalt);
    expect(sealed.recoveryEnvelope.salt).not.toBe(sealed.accountSalt);
  });

  it("opens a served door with its own count, whatever count the door claims", async () => {
    for (const iterations of [1, 2 ** 32 - 1]) {
      const served = { ...sealed.passwordEnvelope, iterations };
      expect(await opensSample(await unlockAccountWithPassword(served, "correct horse"))).toBe(
        true,
      );
    }
  }, 60_000);

  it("rewraps the password door and leaves the recovery door working", async () => {
    const next = await rewrapWithNewPassword(sealed.passwordEnvelope, "correct horse", "new one");
    expect(next).not.toBeNull();
    expect(next!.accountSalt).not.toBe(sealed.accountSalt);
    expect(next!.passwordEnvelope.salt).toBe(next!.accountSalt);
    expect(
      await opensSample(await unlockAccountWithPassword(next!.passwordEnvelope, "new one")),
    ).toBe(true);
    expect(await unlockAccountWithPassword(next!.passwordEnvelope, "correct horse")).toBeNull();
    const phrase = sealed.recoveryPhrase.toUpperCase().replace(/ /g, "-");
    expect(await opensSample(await unlockAccountWithPhrase(sealed.recoveryEnvelope, phrase))).toBe(
      true,
    );
    expect(await rewrapWithNewPassword(sealed.passwordEnvelope, "wrong", "x")).toBeNull();
  }, 60_000);

  it("refuses a malformed phrase before deriving anything", async () => {
    const derive = vi.spyOn(crypto.subtle, "deriveKey");
    const bits = vi.spyOn(crypto.subtle, "deriveBits");
    const eleven = sealed.recoveryPhrase.split(" ").slice(1).join(" ");
    expect(await rewrapWithRecoveryPhrase(sealed.recoveryEnvelope, eleven, "x")).toBeNull();
    expect(await unlockAccountWithPhrase(sealed.recoveryEnvelope, eleven)).toBeNull();
    expect(derive).not.toHaveBeenCalled();
    expect(bits).not.toHaveBeenCalled();
  });

  it("gives null, never an empty keyring, for what does not open", async () => {
    const otherKey = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
    ]);
    const sealedJson = async (value: unknown) => {
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const ct = await crypto.subtle.encrypt(
        { name: "AES-GCM", iv },
        sealed.masterKey,
        new TextEncoder().encode(JSON.stringify(value)),
      );
      return { iv: toBase64(iv), payload: toBase64(new Uint8Array(ct)) };
    };
    const cases: [string, CryptoKey, { iv: string; payload: string }][] = [
      ["another key", otherKey, sample],
      ["no spaces", sealed.masterKey, await sealedJson({ version: 2 })],
      ["spaces as a list", sealed.masterKey, await sealedJson({ spaces: [] })],
      ["not an object", sealed.masterKey, await sealedJson("spaces")],
      ["payload not base64", sealed.masterKey, { iv: sample.iv, payload: "@@" }],
      ["a cut payload", sealed.masterKey, { iv: sample.iv, payload: sample.payload.slice(0, 8) }],
    ];
    for (const [name, key, blob] of cases) expect(await decryptKeyring(key, blob), name).toBeNull();
    expect(
      await decryptKeyring(sealed.masterKey, await sealedJson({ spaces: {}, extra: 1 })),
    ).toEqual({
      spaces: {},
    });
  });
});
