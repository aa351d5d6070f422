import { fromBase64, toBase64 } from "./base64";
import {
  DATA_USAGES,
  MASTER_USAGES,
  generateMasterKey,
  lockDown,
  openKeyDoor,
  randomBytes,
  writeKeyDoor,
} from "./doors";
import { ITERATIONS, IV_BYTES, KEY_BITS, SALT_BYTES, type VaultSpaceEnvelope } from "./envelope";
import { createRecoveryPhrase, normalisePhrase } from "./phrase";
import { sealSpaceWithVault, unlockWithVault } from "./sealing";

// An account's key material: one master key behind a password door and a recovery door, the
// verifiers the service checks, and the keyring sealed whole under the master key. Served doors are
// always derived with our own count: a server that asks for one iteration gets nothing cheaper.

/** One door of the account master key, as the service stores it. */
export interface CloudEnvelopeParts {
  salt: string;
  iterations: number;
  iv: string;
  wrapped: string;
}

/** A new account: its master key and everything the service is sent. */
export interface SealedAccount {
  masterKey: CryptoKey;
  accountSalt: string;
  loginKey: string;
  recoveryKey: string;
  recoveryPhrase: string;
  passwordEnvelope: CloudEnvelopeParts;
  recoveryEnvelope: CloudEnvelopeParts;
}

/** A password door made anew, with the salt and verifier that go with it. */
export interface RewrappedPassword {
  accountSalt: string;
  loginKey: string;
  passwordEnvelope: CloudEnvelopeParts;
}

/** One space of the account keyring. */
export interface KeyringSpace {
  name: string;
  envelope: VaultSpaceEnvelope;
  docs?: string[];
}

/** The decrypted keyring. */
export interface KeyringContents {
  spaces: Record<string, KeyringSpace>;
}

/** The keyring as sealed for the service (it adds its revision). */
export interface SealedKeyring {
  iv: string;
  payload: string;
}

export const LOGIN_LABEL = "mivo-cloud-login-v1";
export const RECOVERY_LABEL = "mivo-cloud-recovery-v1";

const encoder = new TextEncoder();

async function pbkdf2Material(text: string, usage: KeyUsage): Promise<CryptoKey> {
  return crypto.subtle.importKey("raw", encoder.encode(text), "PBKDF2", false, [usage]);
}

async function deriveVerifier(label: string, secret: string, salt: string): Promise<string> {
  const material = await pbkdf2Material(`${label}\0${secret.normalize("NFKC")}`, "deriveBits");
  const bits = await crypto.subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: fromBase64(salt), iterations: ITERATIONS },
    material,
    KEY_BITS,
  );
  return toBase64(new Uint8Array(bits));
}

async function deriveDoorKey(secret: string, salt: string): Promise<CryptoKey> {
  const material = await pbkdf2Material(secret.normalize("NFKC"), "deriveKey");
  return crypto.subtle.deriveKey(
    { name: "PBKDF2", hash: "SHA-256", salt: fromBase64(salt), iterations: ITERATIONS },
    material,
    { name: "AES-GCM", length: KEY_BITS },
    false,
    ["wrapKey", "unwrapKey"],
  );
}

async function writeDoor(
  masterKey: CryptoKey,
  secret: string,
  salt: string,
): Promise<CloudEnvelopeParts> {
  const { iv, wrapped } = await writeKeyDoor(masterKey, await deriveDoorKey(secret, salt));
  return { salt, iterations: ITERATIONS, iv, wrapped };
}

// The door's own `iterations` is never read; any failure (wrong secret, damaged fields) is null.
async function openDoor(
  door: CloudEnvelopeParts,
  secret: string,
  extractable: boolean,
): Promise<CryptoKey | null> {
  try {
    const key = await deriveDoorKey(secret, door.salt);
    return await openKeyDoor(door, key, extractable, extractable ? DATA_USAGES : MASTER_USAGES);
  } catch {
    return null;
  }
}

const freshSalt = (): string => toBase64(randomBytes(SALT_BYTES));

/** The password's verifier under the account salt (base64); the only derivation sent away. */
export function deriveLoginKey(password: string, accountSalt: string): Promise<string> {
  return deriveVerifier(LOGIN_LABEL, password, accountSalt);
}

/** The phrase's verifier under the recovery salt; raises "invalid-recovery-phrase" for a non-phrase. */
export function deriveRecoveryKey(phrase: string, recoverySalt: string): Promise<string> {
  const normalised = normalisePhrase(phrase);
  if (normalised === null) return Promise.reject(new Error("invalid-recovery-phrase"));
  return deriveVerifier(RECOVERY_LABEL, normalised, recoverySalt);
}

/** A new account master key behind a password door and a new recovery phrase's door. */
export async function sealAccount(password: string): Promise<SealedAccount> {
  const extractable = await generateMasterKey();
  const recoveryPhrase = createRecoveryPhrase();
  const accountSalt = freshSalt();
  const recoverySalt = freshSalt();
  const [passwordEnvelope, recoveryEnvelope] = await Promise.all([
    writeDoor(extractable, password, accountSalt),
    writeDoor(extractable, recoveryPhrase, recoverySalt),
  ]);
  const masterKey = await lockDown(extractable, MASTER_USAGES);
  const [loginKey, recoveryKey] = await Promise.all([
    deriveLoginKey(password, accountSalt),
    deriveRecoveryKey(recoveryPhrase, recoverySalt),
  ]);
  return {
    masterKey,
    accountSalt,
    loginKey,
    recoveryKey,
    recoveryPhrase,
    passwordEnvelope,
    recoveryEnvelope,
  };
}

/** The master key behind the password door, or null. */
export function unlockAccountWithPassword(
  door: CloudEnvelopeParts,
  password: string,
): Promise<CryptoKey | null> {
  return openDoor(door, password, false);
}

/** The master key behind the recovery door, or null (also for a phrase that does not normalise). */
export async function unlockAccountWithPhrase(
  door: CloudEnvelopeParts,
  phrase: string,
): Promise<CryptoKey | null> {
  const normalised = normalisePhrase(phrase);
  return normalised === null ? null : openDoor(door, normalised, false);
}

// The extractable copy lives only inside these two functions, long enough to be wrapped once.
async function rewrap(
  door: CloudEnvelopeParts,
  secret: string,
  next: string,
): Promise<RewrappedPassword | null> {
  const opened = await openDoor(door, secret, true);
  if (opened === null) return null;
  const accountSalt = freshSalt();
  const [loginKey, passwordEnvelope] = await Promise.all([
    deriveLoginKey(next, accountSalt),
    writeDoor(opened, next, accountSalt),
  ]);
  return { accountSalt, loginKey, passwordEnvelope };
}

/** A new password door opened with the current password; null when it is wrong. */
export function rewrapWithNewPassword(
  door: CloudEnvelopeParts,
  current: string,
  next: string,
): Promise<RewrappedPassword | null> {
  return rewrap(door, current, next);
}

/** A new password door opened through the recovery door; null for a wrong or malformed phrase. */
export async function rewrapWithRecoveryPhrase(
  door: CloudEnvelopeParts,
  phrase: string,
  next: string,
): Promise<RewrappedPassword | null> {
  const normalised = normalisePhrase(phrase);
  return normalised === null ? null : rewrap(door, normalised, next);
}

/** Seals the keyring whole under the master key. */
export async function encryptKeyring(
  masterKey: CryptoKey,
  contents: KeyringContents,
): Promise<SealedKeyring> {
  const iv = randomBytes(IV_BYTES);
  const sealed = await crypto.subtle.encrypt(
    { name: "AES-GCM", iv },
    masterKey,
    encoder.encode(JSON.stringify(contents)),
  );
  return { iv: toBase64(iv), payload: toBase64(new Uint8Array(sealed)) };
}

/** The keyring's contents, or null for anything that does not open or is not a keyring. */
export async function decryptKeyring(
  masterKey: CryptoKey,
  sealed: SealedKeyring,
): Promise<KeyringContents | null> {
  try {
    const plain = await crypto.subtle.decrypt(
      { name: "AES-GCM", iv: fromBase64(sealed.iv) },
      masterKey,
      fromBase64(sealed.payload),
    );
    const value: unknown = JSON.parse(new TextDecoder().decode(plain));
    if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
    const spaces = (value as { spaces?: unknown }).spaces;
    if (typeof spaces !== "object" || spaces === null || Array.isArray(spaces)) return null;
    return { spaces: spaces as Record<string, KeyringSpace> };
  } catch {
    return null;
  }
}

/** A new space key and its version 2 envelope under the account master key. */
export async function createCloudSpaceKey(
  masterKey: CryptoKey,
): Promise<{ key: CryptoKey; envelope: VaultSpaceEnvelope }> {
  const { envelope, masterKey: key } = await sealSpaceWithVault(masterKey);
  return { key, envelope };
}

/** A space key from its keyring envelope, or null. */
export function openCloudSpaceKey(
  envelope: VaultSpaceEnvelope,
  masterKey: CryptoKey,
): Promise<CryptoKey | null> {
  return unlockWithVault(envelope, masterKey);
}
