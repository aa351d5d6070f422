import { fromBase64, toBase64 } from "./base64";
import {
  DamagedEnvelopeError,
  ITERATIONS,
  IV_BYTES,
  KEY_BITS,
  SALT_BYTES,
  usableIterations,
  type KeyDoor,
  type SecretDoor,
} from "./envelope";
import { holdKeyBytes, prepareToHold } from "./heldKeys";

// Writing and opening single doors; the envelope operations are built from these.

export const MASTER_USAGES: KeyUsage[] = ["encrypt", "decrypt", "wrapKey", "unwrapKey"];
export const DATA_USAGES: KeyUsage[] = ["encrypt", "decrypt"];

export function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  return crypto.getRandomValues(new Uint8Array(length));
}

/** A fresh extractable master key; it is wrapped into doors and then re-imported as non-extractable. */
export function generateMasterKey(): Promise<CryptoKey> {
  return crypto.subtle.generateKey({ name: "AES-GCM", length: KEY_BITS }, true, DATA_USAGES);
}

/**
 * The same key material as a non-extractable key with the given usages; `hold` keeps its bytes in
 * memory for `sealPayloadNow`.
 */
export async function lockDown(
  key: CryptoKey,
  usages: KeyUsage[],
  hold = false,
): Promise<CryptoKey> {
  const raw = new Uint8Array(await crypto.subtle.exportKey("raw", key));
  try {
    const locked = await crypto.subtle.importKey("raw", raw, { name: "AES-GCM" }, false, usages);
    if (hold) await holdKeyBytes(locked, raw);
    return locked;
  } finally {
    raw.fill(0);
  }
}

async function deriveWrappingKey(
  secret: string,
  salt: Uint8Array<ArrayBuffer>,
  iterations: number,
): Promise<CryptoKey> {
  const material = await crypto.subtle.importKey(
    "raw",
    new TextEncoder().encode(secret.normalize("NFKC")),
    "PBKDF2",
    false,
    ["deriveKey"],
  );
  return crypto.subtle.deriveKey(
    { name: "PBKDF2", hash: "SHA-256", salt, iterations },
    material,
    { name: "AES-GCM", length: KEY_BITS },
    false,
    ["wrapKey", "unwrapKey"],
  );
}

/** Wraps an extractable master key under another key into a fresh-IV door. */
export async function writeKeyDoor(masterKey: CryptoKey, wrappingKey: CryptoKey): Promise<KeyDoor> {
  const iv = randomBytes(IV_BYTES);
  const wrapped = await crypto.subtle.wrapKey("raw", masterKey, wrappingKey, {
    name: "AES-GCM",
    iv,
  });
  return { iv: toBase64(iv), wrapped: toBase64(new Uint8Array(wrapped)) };
}

/** Wraps an extractable master key behind a secret, with a fresh salt and IV. */
export async function writeSecretDoor(masterKey: CryptoKey, secret: string): Promise<SecretDoor> {
  const salt = randomBytes(SALT_BYTES);
  const wrappingKey = await deriveWrappingKey(secret, salt, ITERATIONS);
  const { iv, wrapped } = await writeKeyDoor(masterKey, wrappingKey);
  return { salt: toBase64(salt), iterations: ITERATIONS, iv, wrapped };
}

/**
 * Unwraps a door's master key; null for a wrong key or a damaged `iv` or `wrapped`. A held key
 * (`hold`, never extractable) keeps its bytes in memory for `sealPayloadNow`.
 */
export async function openKeyDoor(
  door: unknown,
  wrappingKey: CryptoKey,
  extractable: boolean,
  usages: KeyUsage[],
  hold = false,
): Promise<CryptoKey | null> {
  if (hold) prepareToHold();
  let opened: CryptoKey;
  try {
    const { iv, wrapped } = door as KeyDoor;
    opened = await crypto.subtle.unwrapKey(
      "raw",
      fromBase64(wrapped),
      wrappingKey,
      { name: "AES-GCM", iv: fromBase64(iv) },
      { name: "AES-GCM" },
      extractable || hold,
      usages,
    );
  } catch {
    return null;
  }
  return hold && !extractable ? lockDown(opened, usages, true) : opened;
}

/**
 * Opens a secret door; null for a wrong secret or a damaged `iv`/`wrapped`. A salt that is not
 * base64 or an iteration count outside 1..MAX_ITERATIONS raises `DamagedEnvelopeError`: no secret
 * can open such a door, and its owner must not be told the password is wrong.
 */
export async function openSecretDoor(
  door: unknown,
  secret: string,
  extractable: boolean,
  hold = false,
): Promise<CryptoKey | null> {
  if (typeof door !== "object" || door === null) return null;
  const { salt, iterations } = door as SecretDoor;
  if (!usableIterations(iterations)) {
    const shown = typeof iterations === "string" ? JSON.stringify(iterations) : String(iterations);
    throw new DamagedEnvelopeError(`unusable iteration count: ${shown}`);
  }
  let saltBytes: Uint8Array<ArrayBuffer>;
  try {
    saltBytes = fromBase64(salt);
  } catch (error) {
    throw new DamagedEnvelopeError(`door salt: ${(error as Error).message}`);
  }
  if (hold) prepareToHold();
  const wrappingKey = await deriveWrappingKey(secret, saltBytes, iterations);
  return openKeyDoor(door, wrappingKey, extractable, MASTER_USAGES, hold);
}
