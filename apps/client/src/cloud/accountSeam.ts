import type { AccountSeam } from "../sync/syncSetup";
import type { CloudSession } from "./cloudSession";

/** What sync asks of an account session: server and token (none once rejected), the check, names. */
export function syncAccountSeam(session: CloudSession): AccountSeam {
  return {
    readCloudAccount() {
      const record = session.readCloudAccount();
      return record && !session.isCloudSessionRejected()
        ? { server: record.serverUrl, token: record.token }
        : null;
    },
    checkCloudSession: session.checkCloudSession,
    saveSpaceDocsToKeyring: session.saveSpaceDocsToKeyring,
  };
}
