import { gcm } from "@noble/ciphers/aes.js";
import { IV_BYTES } from "./envelope";

// A page that is going away cannot await the engine's cipher, so the space keys this page opens
// keep their bytes beside them, in memory only, for sealing without waiting. The map is keyed by
// the key object: the bytes go when the key does, and nothing hands them out but the window
// hand-off below. The engine's key stays non-extractable; everything else goes through it.
const held = new WeakMap<CryptoKey, Uint8Array>();

/** Keeps a copy of the key's bytes for `sealPayloadNow`. */
export function holdKeyBytes(key: CryptoKey, raw: Uint8Array): void {
  held.set(key, raw.slice());
}

/** Whether `sealPayloadNow` can seal under this key in this page. */
export function canSealNow(key: CryptoKey): boolean {
  return held.has(key);
}

/**
 * Seals bytes under the key at once, with no await: the same record as `encryptPayload` (a fresh
 * 12-byte IV, then ciphertext and tag), which `decryptPayload` opens. Only for a key this page
 * opened or adopted; any other raises.
 */
export function sealPayloadNow(key: CryptoKey, plain: Uint8Array): Uint8Array {
  const raw = held.get(key);
  if (!raw) throw new Error("sealPayloadNow: this page holds no bytes for the key");
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = gcm(raw, iv).encrypt(plain);
  const out = new Uint8Array(IV_BYTES + sealed.length);
  out.set(iv);
  out.set(sealed, IV_BYTES);
  return out;
}

/** A copy of the key's bytes for handing the key to another window of this page; null if none. */
export function shareHeldKey(key: CryptoKey): Uint8Array | null {
  return held.get(key)?.slice() ?? null;
}

/**
 * Holds bytes handed over with a key from another window, once they prove to be its bytes (what
 * they seal opens under the key); false, holding nothing, when they do not.
 */
export async function adoptSharedKey(key: CryptoKey, raw: Uint8Array): Promise<boolean> {
  if (raw.length !== 32) return false;
  const probe = crypto.getRandomValues(new Uint8Array(16));
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  try {
    const opened = new Uint8Array(
      await crypto.subtle.decrypt({ name: "AES-GCM", iv }, key, gcm(raw, iv).encrypt(probe)),
    );
    if (opened.length !== probe.length || opened.some((b, i) => b !== probe[i])) return false;
  } catch {
    return false;
  }
  holdKeyBytes(key, raw);
  return true;
}
