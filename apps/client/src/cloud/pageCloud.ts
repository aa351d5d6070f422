import { runsInBrowser } from "../host/bridge";
import type { AccountSeam } from "../sync/syncSetup";
import { syncAccountSeam } from "./accountSeam";
import { readStored } from "../storage/pageStorage";
import { recordsKept, removeRecord, writeRecord } from "../storage/durableRecords";
import { spaceEnvelope } from "../storage/keyStore";
import { createCloudSession } from "./cloudSession";
import { deviceNameOf } from "./deviceName";
import { pageTokenSeal } from "./tokenSeal";

// The page's one account session, over the page's local storage and its sealed token.

// The account record opens the spaces it holds: it is kept as the space records are, so that a
// crash seconds after a sign-in or a password change does not take it back.
const session = createCloudSession({
  storage: { getItem: readStored, setItem: writeRecord, removeItem: removeRecord },
  recordsKept,
  deviceName: () => deviceNameOf(globalThis.navigator?.userAgent ?? "", !runsInBrowser()),
  tokenSeal: typeof indexedDB === "undefined" ? null : pageTokenSeal(),
});

/** This device's name in the owner's device list. */
export function deviceName(): string {
  return session.deviceName();
}

export const {
  loadCloudSession,
  readCloudAccount,
  cloudMasterKey,
  rememberCloudMasterKey,
  isCloudUnlocked,
  cloudKeyring,
  spacesRemovedElsewhere,
  removedSpaceSalt,
  removalsAdopted,
  keyringTakenByWrite,
  isCloudSessionRejected,
  subscribeCloud,
  createCloudAccount,
  signInToCloud,
  signInToCloudWithPhrase,
  recoverCloudAccount,
  unlockCloudWithPassword,
  unlockCloudWithPhrase,
  renewCloudSession,
  checkCloudSession,
  changeCloudPassword,
  deleteCloudAccount,
  signOutOfCloud,
  forgetCloudAccount,
  saveSpaceToKeyring,
  saveSpaceDocsToKeyring,
  removeSpaceFromKeyring,
  eraseCloudDocs,
  refreshCloudKeyring,
  pendingSpaceDeletions,
  queueSpaceDeletion,
  finishSpaceDeletion,
  retryPendingSpaceDeletions,
} = session;

/** What sync asks of the page's account. */
export const pageAccountSeam: AccountSeam = syncAccountSeam(session, spaceEnvelope);
