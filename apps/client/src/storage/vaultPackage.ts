import {
  validSecretDoor,
  validVaultSpaceEnvelope,
  type KeyEnvelope,
  type VaultSpaceEnvelope,
} from "@mivo/core";
import { removeRecord, writeRecord } from "./durableRecords";
import { isVaultSpaceEnvelope, spaceEnvelope, writeSpaceEnvelope } from "./keyStore";
import { LOCAL_VAULT_KEY, readLocalVault, writeLocalVault } from "./localVault";
import { isRecord, isStored, parseJson, readStored } from "./pageStorage";
import { isSpaceId, listSpaces, SPACES_KEY, writeInstalledRegistry, type Space } from "./spaces";

/** One space of a vault package with its version 2 envelope. */
export interface VaultPackageItem {
  space: Space;
  envelope: VaultSpaceEnvelope;
}

/** The local vault and all its spaces, for another device (`.mivovault`). */
export interface VaultPackage {
  format: "mivo-local-vault";
  v: 1;
  vault: KeyEnvelope;
  spaces: VaultPackageItem[];
}

export const VAULT_PACKAGE_FORMAT = "mivo-local-vault";
export const VAULT_INSTALL_KEY = "mivo:vaultInstall";

/** The vault package text, or null without a vault or when a space is not vault-wrapped. */
export function createVaultPackage(): string | null {
  const vault = readLocalVault();
  if (vault === null) return null;
  const spaces: VaultPackageItem[] = [];
  for (const { id, name, added } of listSpaces()) {
    const envelope = spaceEnvelope(id);
    if (!isVaultSpaceEnvelope(envelope)) return null;
    spaces.push({ space: { id, name, added }, envelope });
  }
  const file: VaultPackage = { format: VAULT_PACKAGE_FORMAT, v: 1, vault, spaces };
  return JSON.stringify(file, null, 2);
}

function parseItem(value: unknown): VaultPackageItem | null {
  if (!isRecord(value) || !isRecord(value.space)) return null;
  const { id, name, added } = value.space;
  if (!isSpaceId(id) || typeof name !== "string" || typeof added !== "string") {
    return null;
  }
  if (!validVaultSpaceEnvelope(value.envelope)) return null;
  return { space: { id, name, added }, envelope: value.envelope };
}

/** The package's contents, or null unless every field is as a vault package writes it. */
export function parseVaultPackage(text: string): VaultPackage | null {
  const value = typeof text === "string" ? parseJson(text) : undefined;
  if (!isRecord(value) || value.format !== VAULT_PACKAGE_FORMAT || value.v !== 1) return null;
  const vault = value.vault;
  if (!isRecord(vault) || vault.v !== 1) return null;
  if (!validSecretDoor(vault.password) || !validSecretDoor(vault.recovery)) return null;
  if (!Array.isArray(value.spaces) || value.spaces.length === 0) return null;
  const spaces: VaultPackageItem[] = [];
  const seen = new Set<string>();
  for (const entry of value.spaces) {
    const item = parseItem(entry);
    if (item === null || seen.has(item.space.id)) return null;
    seen.add(item.space.id);
    spaces.push(item);
  }
  return { format: VAULT_PACKAGE_FORMAT, v: 1, vault: vault as unknown as KeyEnvelope, spaces };
}

/** Installs a parsed package on a clean device only; an interrupted install resumes at next start. */
export function installVaultPackage(file: VaultPackage): boolean {
  if (isStored(SPACES_KEY)) return false;
  if (isStored(LOCAL_VAULT_KEY) && !isStored(VAULT_INSTALL_KEY)) return false;
  writeRecord(VAULT_INSTALL_KEY, JSON.stringify(file));
  return completeStagedVaultPackage();
}

/** Finishes a staged vault installation: vault, envelopes, then the registry that needs them. */
export function completeStagedVaultPackage(): boolean {
  const staged = readStored(VAULT_INSTALL_KEY);
  if (staged === null) return false;
  if (isStored(SPACES_KEY)) {
    // The registry is written last, so the install had finished but for this clean-up.
    removeRecord(VAULT_INSTALL_KEY);
    return false;
  }
  const file = parseVaultPackage(staged);
  if (file === null) return false;
  writeLocalVault(file.vault);
  for (const { space, envelope } of file.spaces) writeSpaceEnvelope(space.id, envelope);
  writeInstalledRegistry(file.spaces.map((item) => item.space));
  removeRecord(VAULT_INSTALL_KEY);
  return true;
}
