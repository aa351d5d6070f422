import { toBase64 } from "./base64";
import {
  DATA_USAGES,
  MASTER_USAGES,
  generateMasterKey,
  lockDown,
  openKeyDoor,
  openSecretDoor,
  randomBytes,
  writeKeyDoor,
  writeSecretDoor,
} from "./doors";
import {
  SALT_BYTES,
  type KeyEnvelope,
  type SpaceKeyEnvelope,
  type VaultSpaceEnvelope,
} from "./envelope";
import { createRecoveryPhrase, normalisePhrase } from "./phrase";

/** A new space sealed behind a password and a recovery phrase. */
export interface SealedSpace {
  envelope: KeyEnvelope;
  /** Normalised; shown once and never recoverable from the envelope. */
  recoveryPhrase: string;
  masterKey: CryptoKey;
}

/** A new space whose key is wrapped by the vault key or an account's master key. */
export interface VaultSealedSpace {
  envelope: VaultSpaceEnvelope;
  masterKey: CryptoKey;
}

function freshNameSalt(): string {
  return toBase64(randomBytes(SALT_BYTES));
}

/** Seals a fresh master key behind the password and a phrase (the given one, or a new one). */
export async function sealSpace(password: string, phrase?: string | null): Promise<SealedSpace> {
  let recoveryPhrase: string;
  if (phrase === undefined || phrase === null) {
    recoveryPhrase = createRecoveryPhrase();
  } else {
    const normalised = normalisePhrase(phrase);
    if (normalised === null) throw new Error("invalid-recovery-phrase");
    recoveryPhrase = normalised;
  }
  const key = await generateMasterKey();
  const [passwordDoor, recoveryDoor] = await Promise.all([
    writeSecretDoor(key, password),
    writeSecretDoor(key, recoveryPhrase),
  ]);
  const envelope: KeyEnvelope = {
    v: 1,
    password: passwordDoor,
    recovery: recoveryDoor,
    nameSalt: freshNameSalt(),
  };
  return { envelope, recoveryPhrase, masterKey: await lockDown(key, MASTER_USAGES, true) };
}

/** Seals a fresh master key (encrypt and decrypt only) under the vault key or an account key. */
export async function sealSpaceWithVault(vaultKey: CryptoKey): Promise<VaultSealedSpace> {
  const key = await generateMasterKey();
  const envelope: VaultSpaceEnvelope = {
    v: 2,
    vault: await writeKeyDoor(key, vaultKey),
    nameSalt: freshNameSalt(),
  };
  return { envelope, masterKey: await lockDown(key, DATA_USAGES, true) };
}

/** The master key behind the password door, or null. */
export function unlockWithPassword(
  envelope: KeyEnvelope,
  password: string,
): Promise<CryptoKey | null> {
  return openSecretDoor(envelope?.password, password, false, true);
}

/** The master key behind the recovery door, or null (also for a phrase that does not normalise). */
export async function unlockWithRecovery(
  envelope: KeyEnvelope,
  phrase: string,
): Promise<CryptoKey | null> {
  const normalised = normalisePhrase(phrase);
  if (normalised === null) return null;
  return openSecretDoor(envelope?.recovery, normalised, false, true);
}

/** The master key (encrypt and decrypt) of a version 2 envelope, or null for a wrong key. */
export function unlockWithVault(
  envelope: VaultSpaceEnvelope,
  wrappingKey: CryptoKey,
): Promise<CryptoKey | null> {
  return openKeyDoor(envelope?.vault, wrappingKey, false, DATA_USAGES, true);
}

// Only the password door changes: the recovery door and nameSalt stay byte for byte.
async function replacePasswordDoor(
  envelope: KeyEnvelope,
  opened: CryptoKey | null,
  nextPassword: string,
): Promise<KeyEnvelope | null> {
  if (opened === null) return null;
  return { ...envelope, password: await writeSecretDoor(opened, nextPassword) };
}

/** The envelope with a new password door, or null when the current password is wrong. */
export async function changePassword(
  envelope: KeyEnvelope,
  currentPassword: string,
  nextPassword: string,
): Promise<KeyEnvelope | null> {
  const opened = await openSecretDoor(envelope?.password, currentPassword, true);
  return replacePasswordDoor(envelope, opened, nextPassword);
}

/** The envelope with a new password door, opened through the recovery door; null when it fails. */
export async function resetPasswordWithRecovery(
  envelope: KeyEnvelope,
  phrase: string,
  nextPassword: string,
): Promise<KeyEnvelope | null> {
  const normalised = normalisePhrase(phrase);
  if (normalised === null) return null;
  const opened = await openSecretDoor(envelope?.recovery, normalised, true);
  return replacePasswordDoor(envelope, opened, nextPassword);
}

/**
 * The same master key in a version 2 envelope under `target`, keeping nameSalt. A version 1 envelope
 * opens only with its password, a version 2 only with its wrapping key; anything else gives null.
 */
export async function rewrapSpaceForVault(
  envelope: SpaceKeyEnvelope,
  opener: string | CryptoKey,
  target: CryptoKey,
): Promise<VaultSpaceEnvelope | null> {
  let opened: CryptoKey | null = null;
  if (envelope?.v === 1 && typeof opener === "string") {
    opened = await openSecretDoor(envelope.password, opener, true);
  } else if (envelope?.v === 2 && typeof opener !== "string") {
    opened = await openKeyDoor(envelope.vault, opener, true, DATA_USAGES);
  }
  if (opened === null) return null;
  return { v: 2, vault: await writeKeyDoor(opened, target), nameSalt: envelope.nameSalt };
}
