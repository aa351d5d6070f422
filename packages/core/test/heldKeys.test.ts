import { describe, expect, it } from "vitest";
import { gcm } from "@noble/ciphers/aes.js";
import {
  adoptSharedKey,
  canSealNow,
  decryptPayload,
  encryptPayload,
  sealPayloadNow,
  sealSpaceWithVault,
  shareHeldKey,
  unlockWithPassword,
  unlockWithRecovery,
  unlockWithVault,
} from "@mivo/core";
import { handmadeEnvelope, PHRASE } from "./fixtures/handmadeEnvelope";

const PASSWORD = "correct horse battery";
const LENGTHS = [0, 1, 15, 16, 17, 4099];

function filled(length: number): Uint8Array {
  return Uint8Array.from({ length }, (_, i) => (i * 31 + 7) & 0xff);
}

async function openedByPassword() {
  const made = await handmadeEnvelope(PASSWORD, PHRASE);
  return { made, key: (await unlockWithPassword(made.envelope, PASSWORD))! };
}

describe("sealing at once under a held key", () => {
  it.each(LENGTHS)(
    "writes %i bytes as the engine's AES-GCM writes them, in the record both open",
    async (length) => {
      const { made, key } = await openedByPassword();
      const plain = filled(length);
      const sealed = sealPayloadNow(key, plain);
      expect(sealed).toHaveLength(12 + length + 16);
      // Byte for byte what the engine writes under the same IV.
      const iv = sealed.slice(0, 12);
      const engine = new Uint8Array(
        await crypto.subtle.encrypt({ name: "AES-GCM", iv }, made.dataKey, plain.slice()),
      );
      expect(sealed.slice(12)).toEqual(engine);
      expect(await decryptPayload(key, sealed)).toEqual(plain);
      // And the other way: what the engine sealed opens with the bytes alone.
      const byEngine = await encryptPayload(key, plain);
      expect(gcm(made.rawKey, byEngine.slice(0, 12)).decrypt(byEngine.slice(12))).toEqual(plain);
    },
  );

  it("draws a fresh IV for every record", async () => {
    const { key } = await openedByPassword();
    const a = sealPayloadNow(key, filled(8));
    const b = sealPayloadNow(key, filled(8));
    expect(a.slice(0, 12)).not.toEqual(b.slice(0, 12));
  });

  it("holds the bytes of every key a door opens or a sealing makes, which stays locked in", async () => {
    const { made, key: vaultKey } = await openedByPassword();
    const byPhrase = (await unlockWithRecovery(made.envelope, PHRASE))!;
    const sealed = await sealSpaceWithVault(vaultKey);
    const byVault = (await unlockWithVault(sealed.envelope, vaultKey))!;
    for (const key of [vaultKey, byPhrase, sealed.masterKey, byVault]) {
      expect(canSealNow(key)).toBe(true);
      expect(key.extractable).toBe(false);
      await expect(crypto.subtle.exportKey("raw", key)).rejects.toThrow();
      expect(await decryptPayload(key, sealPayloadNow(key, filled(5)))).toEqual(filled(5));
    }
  });

  it("refuses, by name, a key whose bytes this page does not hold", async () => {
    const foreign = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
    ]);
    expect(canSealNow(foreign)).toBe(false);
    expect(shareHeldKey(foreign)).toBeNull();
    expect(() => sealPayloadNow(foreign, filled(3))).toThrow(/sealPayloadNow/);
  });
});

describe("handing a held key to another window", () => {
  it("lets the copy seal at once after its bytes prove to be its own", async () => {
    const { key } = await openedByPassword();
    const copy = structuredClone(key);
    expect(canSealNow(copy)).toBe(false);
    expect(await adoptSharedKey(copy, shareHeldKey(key)!)).toBe(true);
    expect(await decryptPayload(key, sealPayloadNow(copy, filled(9)))).toEqual(filled(9));
  });

  it.each([
    ["another key's bytes", () => crypto.getRandomValues(new Uint8Array(32))],
    ["too few bytes", () => new Uint8Array(16)],
  ])("holds nothing for %s", async (_, bytes) => {
    const { key } = await openedByPassword();
    const copy = structuredClone(key);
    expect(await adoptSharedKey(copy, bytes())).toBe(false);
    expect(canSealNow(copy)).toBe(false);
  });
});
