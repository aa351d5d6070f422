import { runsInBrowser } from "../host/bridge";
import type { AccountSeam } from "../sync/syncSetup";
import { createCloudSession } from "./cloudSession";
import { deviceNameOf } from "./deviceName";
import { pageTokenSeal } from "./tokenSeal";

// The page's one account session, over the page's local storage and its sealed token.

const session = createCloudSession({
  get storage() {
    return globalThis.localStorage;
  },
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

/** What sync asks of the account: the server and token, the session check, document names. */
export const pageAccountSeam: AccountSeam = {
  readCloudAccount() {
    const record = session.readCloudAccount();
    return record && !session.isCloudSessionRejected()
      ? { server: record.serverUrl, token: record.token }
      : null;
  },
  checkCloudSession: session.checkCloudSession,
  saveSpaceDocsToKeyring: session.saveSpaceDocsToKeyring,
};
