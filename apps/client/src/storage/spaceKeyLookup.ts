import { unlockWithVault } from "@mivo/core";
import { isVaultSpaceEnvelope, spaceEnvelope, spaceKey } from "./keyStore";
import { localVaultKey } from "./localVault";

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
