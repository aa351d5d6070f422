import {
  changePassword,
  resetPasswordWithRecovery,
  unlockWithPassword,
  unlockWithRecovery,
  unlockWithVault,
  type KeyEnvelope,
} from "@mivo/core";
import { isVaultSpaceEnvelope, rememberKey, spaceEnvelope } from "./keyStore";
import { recordsKept, writeRecord } from "./durableRecords";
import { isRecord, readStoredJson } from "./pageStorage";

export const LOCAL_VAULT_KEY = "mivo:localVault";

let vaultKey: CryptoKey | null = null;

/** The local vault's envelope, when it reads as version 1 with both doors. */
export function readLocalVault(): KeyEnvelope | null {
  const value = readStoredJson(LOCAL_VAULT_KEY);
  if (!isRecord(value) || value.v !== 1) return null;
  if (!isRecord(value.password) || !isRecord(value.recovery)) return null;
  return value as unknown as KeyEnvelope;
}

/** Stores the local vault's envelope. */
export function writeLocalVault(envelope: KeyEnvelope): void {
  writeRecord(LOCAL_VAULT_KEY, JSON.stringify(envelope));
}

/** Whether this installation has a local vault. */
export function hasLocalVault(): boolean {
  return readLocalVault() !== null;
}

/** Keeps the opened vault key in memory for this page. */
export function rememberVaultKey(key: CryptoKey): void {
  vaultKey = key;
}

/** The opened vault key, or null. */
export function localVaultKey(): CryptoKey | null {
  return vaultKey;
}

// Both keys are remembered only when the vault opens and the space's version 2 envelope opens with it.
async function unlockVaultAndSpace(
  open: (vault: KeyEnvelope) => Promise<CryptoKey | null>,
  spaceId: string,
): Promise<boolean> {
  const vault = readLocalVault();
  if (vault === null) return false;
  const key = await open(vault);
  if (key === null) return false;
  const envelope = spaceEnvelope(spaceId);
  if (!isVaultSpaceEnvelope(envelope)) return false;
  const space = await unlockWithVault(envelope, key);
  if (space === null) return false;
  rememberVaultKey(key);
  rememberKey(spaceId, space);
  return true;
}

/** Opens the vault with its password and the given space with the vault key. */
export function unlockLocalVaultWithPassword(password: string, spaceId: string): Promise<boolean> {
  return unlockVaultAndSpace((vault) => unlockWithPassword(vault, password), spaceId);
}

/** Opens the vault with its recovery phrase and the given space with the vault key. */
export function unlockLocalVaultWithRecovery(phrase: string, spaceId: string): Promise<boolean> {
  return unlockVaultAndSpace((vault) => unlockWithRecovery(vault, phrase), spaceId);
}

async function rewriteVault(
  change: (vault: KeyEnvelope) => Promise<KeyEnvelope | null>,
): Promise<boolean> {
  const vault = readLocalVault();
  if (vault === null) return false;
  const next = await change(vault);
  if (next === null) return false;
  writeLocalVault(next);
  // Said changed only once a crash can no longer bring the old password back.
  await recordsKept();
  return true;
}

/** Replaces the vault's password door; false without a vault or for a wrong password. */
export function changeLocalVaultPassword(current: string, next: string): Promise<boolean> {
  return rewriteVault((vault) => changePassword(vault, current, next));
}

/** Replaces the vault's password door through its recovery door; false when that fails. */
export function resetLocalVaultPassword(phrase: string, next: string): Promise<boolean> {
  return rewriteVault((vault) => resetPasswordWithRecovery(vault, phrase, next));
}
