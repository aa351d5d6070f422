import { createRecoveryPhrase, normalisePhrase, toBase64 } from "@mivo/core";
import { writeRecord } from "../storage/durableRecords";
import { ACCOUNT_KEY, readAccount, type LocalAccount } from "./accountReads";

// The autonomous account: an identity from twelve words alone. The phrase holds 96 random bits,
// so single fast hashes are enough here.

/** A new phrase and the account it derives. */
export interface AccountDraft {
  phrase: string;
  account: LocalAccount;
}

const AUTH_LABEL = "mivo-account-auth-v1";
const ID_LABEL = "mivo-account-id-v1";

async function sha256Url(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return toBase64(new Uint8Array(digest))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
}

/** The account a phrase derives; raises "invalid-account-phrase" when it is not a phrase. */
export async function accountFromPhrase(phrase: string): Promise<LocalAccount> {
  const normalised = normalisePhrase(phrase);
  if (normalised === null) throw new Error("invalid-account-phrase");
  const token = await sha256Url(`${AUTH_LABEL}\0${normalised}`);
  const id = (await sha256Url(`${ID_LABEL}\0${token}`)).slice(0, 26);
  return { v: 1, id, token, createdAt: new Date().toISOString() };
}

/** A new phrase with its account. */
export async function createAccountDraft(): Promise<AccountDraft> {
  const phrase = createRecoveryPhrase();
  return { phrase, account: await accountFromPhrase(phrase) };
}

/** Whether the phrase derives the given account (false on any failure). */
export async function phraseMatchesAccount(
  phrase: string,
  account: LocalAccount,
): Promise<boolean> {
  try {
    return (await accountFromPhrase(phrase)).id === account.id;
  } catch {
    return false;
  }
}

/** Whether the phrase derives the autonomous account stored on this device. */
export async function phraseMatchesStoredAccount(phrase: string): Promise<boolean> {
  const account = readAccount();
  return account !== null && (await phraseMatchesAccount(phrase, account));
}

/** Stores the autonomous account record. */
export function writeAccount(account: LocalAccount): void {
  writeRecord(ACCOUNT_KEY, JSON.stringify(account));
}
