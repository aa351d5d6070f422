import type { AccountSeam } from "../../src/sync/syncSetup";

/** A page whose person has not signed in to an account. */
export const SIGNED_OUT: AccountSeam = {
  readCloudAccount: () => null,
  checkCloudSession: async () => undefined,
  saveSpaceDocsToKeyring: async () => undefined,
};
