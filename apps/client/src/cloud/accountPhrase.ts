import { tr } from "../i18n";
import { writeStored } from "../storage/pageStorage";
import { ACCOUNT_KEY, type LocalAccount } from "./accountReads";

// The first run with an account needs these two; the account keys land with the account itself.

/** The account a phrase derives; no account derivation exists yet, so every phrase is refused. */
export async function accountFromPhrase(_phrase: string): Promise<LocalAccount> {
  throw new Error(tr("the-phrase-does-not-match-re-enter-all-twelve-words"));
}

/** Stores the autonomous account record. */
export function writeAccount(account: LocalAccount): void {
  writeStored(ACCOUNT_KEY, JSON.stringify(account));
}
