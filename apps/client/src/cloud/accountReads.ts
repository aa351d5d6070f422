import { isRecord, readStoredJson } from "../storage/pageStorage";

// The account reads the start-up gates need. Only the reads live here until the account session
// itself lands; it keeps these names and contracts.

/** The autonomous account stored on this device (only the fields the gates rely on). */
export interface LocalAccount {
  v: 1;
  id: string;
  token: string;
  createdAt: string;
}

/** This device's account sign-in, as stored; the gates only test that one exists. */
export type StoredCloudAccount = Record<string, unknown> & { v: 1; token: string };

export const ACCOUNT_KEY = "mivo:account";
export const CLOUD_ACCOUNT_KEY = "mivo:cloud";

/** The stored autonomous account: null unless `v` is 1 and `id` and `token` are text. */
export function readAccount(): LocalAccount | null {
  const value = readStoredJson(ACCOUNT_KEY);
  if (!isRecord(value) || value.v !== 1) return null;
  if (typeof value.id !== "string" || typeof value.token !== "string") return null;
  const createdAt =
    typeof value.createdAt === "string" ? value.createdAt : new Date().toISOString();
  return { v: 1, id: value.id, token: value.token, createdAt };
}

/** The stored account sign-in: null unless it is an object with `v` 1 and a text `token`. */
export function readCloudAccount(): StoredCloudAccount | null {
  const value = readStoredJson(CLOUD_ACCOUNT_KEY);
  if (!isRecord(value) || value.v !== 1 || typeof value.token !== "string") return null;
  return value as StoredCloudAccount;
}

let masterKey: CryptoKey | null = null;

/** Keeps the account's master key in memory for this page only. */
export function rememberCloudMasterKey(key: CryptoKey | null): void {
  masterKey = key;
}

/** The account's master key, or null while the account is locked. */
export function cloudMasterKey(): CryptoKey | null {
  return masterKey;
}

/** Whether the account's master key is in memory. */
export function isCloudUnlocked(): boolean {
  return masterKey !== null;
}
