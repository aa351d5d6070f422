import { fromBase64 } from "./base64";

/** PBKDF2 iterations written into every new password or recovery door. */
export const ITERATIONS = 600_000;
/** Highest iteration count a door may ask for; a larger one would stall the page for minutes. */
export const MAX_ITERATIONS = 10_000_000;
/** AES-GCM nonce length for every wrap and every payload. */
export const IV_BYTES = 12;
/** PBKDF2 salt length, and the length of a fresh name salt. */
export const SALT_BYTES = 16;
/** AES-GCM key length of master keys and wrapping keys. */
export const KEY_BITS = 256;
// A wrapped 32-byte master key: its ciphertext and the 16-byte tag.
const WRAPPED_BYTES = 48;

/**
 * A door that no secret can open because the door itself is damaged (its salt or iteration count):
 * told apart from a wrong secret, which only ever gives null.
 */
export class DamagedEnvelopeError extends Error {
  override name = "DamagedEnvelopeError";
}

/** A door opened by a secret: PBKDF2 salt and count, and the master key wrapped under the derived key. */
export interface SecretDoor {
  salt: string;
  iterations: number;
  iv: string;
  wrapped: string;
}

/** A door opened by another key (the vault key or an account's master key). */
export interface KeyDoor {
  iv: string;
  wrapped: string;
}

/** Version 1: a master key behind a password door and a recovery-phrase door. */
export interface KeyEnvelope {
  v: 1;
  password: SecretDoor;
  recovery: SecretDoor;
  nameSalt: string;
}

/** Version 2: a master key wrapped by the vault key or an account's master key. */
export interface VaultSpaceEnvelope {
  v: 2;
  vault: KeyDoor;
  nameSalt: string;
}

/** How a space's key is stored, told apart by `v`. */
export type SpaceKeyEnvelope = KeyEnvelope | VaultSpaceEnvelope;

/** Whether an iteration count read from a door is one that may be derived with. */
export function usableIterations(value: unknown): value is number {
  return (
    Number.isSafeInteger(value) && (value as number) >= 1 && (value as number) <= MAX_ITERATIONS
  );
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Whether the value is standard base64 of exactly `length` bytes. */
function base64Of(value: unknown, length: number): boolean {
  if (typeof value !== "string") return false;
  try {
    return fromBase64(value).length === length;
  } catch {
    return false;
  }
}

/** Whether outside data is a key door whose iv and wrapped key decode to their lengths. */
function validKeyDoor(value: unknown): value is KeyDoor {
  return isRecord(value) && base64Of(value.iv, IV_BYTES) && base64Of(value.wrapped, WRAPPED_BYTES);
}

/** Whether outside data is a complete secret door: salt, iv and wrapped key sound, count usable. */
export function validSecretDoor(value: unknown): value is SecretDoor {
  return (
    validKeyDoor(value) &&
    base64Of((value as unknown as SecretDoor).salt, SALT_BYTES) &&
    usableIterations((value as unknown as SecretDoor).iterations)
  );
}

/** Whether outside data is a complete version 1 envelope (both doors, usable counts, a name salt). */
export function validKeyEnvelope(value: unknown): value is KeyEnvelope {
  return (
    isRecord(value) &&
    value.v === 1 &&
    validSecretDoor(value.password) &&
    validSecretDoor(value.recovery) &&
    typeof value.nameSalt === "string"
  );
}

/** Whether outside data is a complete version 2 envelope. */
export function validVaultSpaceEnvelope(value: unknown): value is VaultSpaceEnvelope {
  return (
    isRecord(value) &&
    value.v === 2 &&
    validKeyDoor(value.vault) &&
    typeof value.nameSalt === "string"
  );
}
