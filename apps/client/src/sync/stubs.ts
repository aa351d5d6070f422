import { phraseMatchesAccount as phraseMatches } from "../cloud/accountPhrase";
import { readAccount, readCloudAccount as readStoredCloudAccount } from "../cloud/accountReads";

// The calls the storage layer makes into publishing, accounts and backups. Until those exist they
// keep only the bookkeeping their contracts promise.

// ---------------------------------------------------------------- publishing

export { PENDING_REVOCATIONS_KEY } from "../publish/publishing";
export {
  pendingRevocations,
  revokeNotePublication,
  queueRevocation,
  flushPendingRevocations,
} from "../publish/pagePublishing";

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
