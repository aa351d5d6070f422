import { isRecord, readStoredJson } from "../storage/pageStorage";
import * as page from "./pageCloud";

// The account reads the start-up gates need: the autonomous account, and the page's account session.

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
export { CLOUD_ACCOUNT_KEY } from "./cloudSession";

/** The stored autonomous account: null unless `v` is 1 and `id` and `token` are text. */
export function readAccount(): LocalAccount | null {
  const value = readStoredJson(ACCOUNT_KEY);
  if (!isRecord(value) || value.v !== 1) return null;
  if (typeof value.id !== "string" || typeof value.token !== "string") return null;
  const createdAt =
    typeof value.createdAt === "string" ? value.createdAt : new Date().toISOString();
  return { v: 1, id: value.id, token: value.token, createdAt };
}

/** The stored account sign-in, or null; its token as this device uses it. */
export function readCloudAccount(): StoredCloudAccount | null {
  return page.readCloudAccount();
}

/** The account's master key, or null while the account is locked. */
export function cloudMasterKey(): CryptoKey | null {
  return page.cloudMasterKey();
}

/** Whether the account's master key is in memory. */
export function isCloudUnlocked(): boolean {
  return page.isCloudUnlocked();
}

/** Keeps a master key in memory for this page only. */
export function rememberCloudMasterKey(key: CryptoKey | null): void {
  page.rememberCloudMasterKey(key);
}
