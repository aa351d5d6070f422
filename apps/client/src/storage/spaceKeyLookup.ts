import { unlockWithPassword, unlockWithVault } from "@mivo/core";
import {
  isPasswordSpaceEnvelope,
  isVaultSpaceEnvelope,
  rememberKey,
  spaceEnvelope,
  spaceKey,
} from "./keyStore";
import { hasLocalVault, localVaultKey, unlockLocalVaultWithPassword } from "./localVault";

// Only the open space's key is put in memory at unlock; in a vault installation every other space
// opens with the vault key that is in memory too. Account keys join this one lookup.

/** The space's key: in memory, or opened from its vault envelope with the vault key; else null. */
export async function lookUpSpaceKey(spaceId: string): Promise<CryptoKey | null> {
  const known = spaceKey(spaceId);
  if (known) return known;
  const envelope = spaceEnvelope(spaceId);
  const vaultKey = localVaultKey();
  if (!vaultKey || !isVaultSpaceEnvelope(envelope)) return null;
  return unlockWithVault(envelope, vaultKey);
}

/** Which password opens a space that is not open here: its own, the local vault's, or none. */
export function passwordThatOpens(spaceId: string): "space" | "vault" | null {
  const envelope = spaceEnvelope(spaceId);
  if (isPasswordSpaceEnvelope(envelope)) return "space";
  // With the vault key already in memory a vault space would have opened: typing it again is futile.
  const closedVault = hasLocalVault() && localVaultKey() === null;
  return isVaultSpaceEnvelope(envelope) && closedVault ? "vault" : null;
}

/**
 * Puts the space's key in memory for this page, as its unlock would; false for a wrong password.
 * A page holds one space open, and switching reloads: this is how a second space's key joins it.
 */
export async function openSpaceKeyWithPassword(
  spaceId: string,
  password: string,
): Promise<boolean> {
  const envelope = spaceEnvelope(spaceId);
  if (isPasswordSpaceEnvelope(envelope)) {
    const key = await unlockWithPassword(envelope, password);
    if (key) rememberKey(spaceId, key);
    return key !== null;
  }
  return passwordThatOpens(spaceId) === "vault"
    ? unlockLocalVaultWithPassword(password, spaceId)
    : false;
}
