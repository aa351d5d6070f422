import type { NoteMeta } from "@mivo/core";
import { phraseMatchesAccount as phraseMatches } from "../cloud/accountPhrase";
import { readAccount, readCloudAccount as readStoredCloudAccount } from "../cloud/accountReads";
import { tr } from "../i18n";
import { parseJson, readStored, writeStored } from "../storage/pageStorage";

// The calls the storage layer makes into publishing, accounts and backups. Until those exist they
// keep only the bookkeeping their contracts promise.

// ---------------------------------------------------------------- publishing

/** The persistent queue of slugs whose public pages still have to be withdrawn. */
export const PENDING_REVOCATIONS_KEY = "mivo:pendingRevocations";

/** The queued slugs; garbage in storage reads as an empty queue. */
export function pendingRevocations(): string[] {
  const value = parseJson(readStored(PENDING_REVOCATIONS_KEY) ?? "");
  if (!Array.isArray(value)) return [];
  return [...new Set(value.filter((slug): slug is string => typeof slug === "string"))];
}

/**
 * Withdraws a note's public page and then removes `published` from it; nothing for an unpublished
 * note. No publishing endpoint exists on this page yet, so a published note cannot be withdrawn.
 */
export async function revokeNotePublication(note: NoteMeta): Promise<void> {
  if (!note.published) return;
  throw new Error(tr("publishing-needs-a-mivo-account"));
}

/** Adds a slug to the revocation queue (duplicates collapse); storage errors reach the caller. */
export function queueRevocation(slug: string): void {
  const queue = pendingRevocations();
  if (queue.includes(slug)) return;
  writeStored(PENDING_REVOCATIONS_KEY, JSON.stringify([...queue, slug]));
}

/** Retries the queued revocations; never throws. Without an endpoint every slug stays queued. */
export async function flushPendingRevocations(): Promise<void> {}

// ---------------------------------------------------------------- account session and keyring

/** One space of the account keyring, as far as deleting a space needs it. */
export interface KeyringSpaceEntry {
  docs?: string[];
}

/** The decrypted keyring held in memory. */
export interface KeyringContents {
  spaces: Record<string, KeyringSpaceEntry>;
}

/** This device's account record, as far as deleting a space needs it. */
export interface StoredCloudAccount {
  account: { id: string };
}

export { isCloudUnlocked } from "../cloud/accountReads";
export {
  cloudKeyring,
  queueSpaceDeletion,
  eraseCloudDocs,
  removeSpaceFromKeyring,
  finishSpaceDeletion,
  refreshCloudKeyring,
} from "../cloud/pageCloud";

// ---------------------------------------------------------------- account spaces

/** Brings spaces made or removed on other devices into the registry; nothing without an account. */
export async function adoptCloudSpaces(): Promise<void> {}

/** Creates a space through the account and registers it; its id, or null. No account exists yet. */
export async function createCloudSpace(_name: string): Promise<string | null> {
  return null;
}

/** The stored account sign-in, as far as deleting a space needs it. */
export function readCloudAccount(): StoredCloudAccount | null {
  return readStoredCloudAccount() as StoredCloudAccount | null;
}

/** Whether the phrase derives the stored autonomous account. */
export async function phraseMatchesAccount(phrase: string): Promise<boolean> {
  const account = readAccount();
  return account !== null && (await phraseMatches(phrase, account));
}
