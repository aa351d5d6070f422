import type { SpaceKeyEnvelope } from "@mivo/core";
import type { AccountSeam } from "../sync/syncSetup";
import type { CloudSession } from "./cloudSession";

/**
 * What sync asks of an account session: server and token (none once rejected), the check, names.
 * `spaceEnvelope` is this device's envelope of a space, whose salt hid the names sync hands in.
 */
export function syncAccountSeam(
  session: CloudSession,
  spaceEnvelope: (spaceId: string) => SpaceKeyEnvelope | null,
): AccountSeam {
  if (!spaceEnvelope)
    throw new Error("The account's sync seam needs the spaces' envelopes (spaceEnvelope)");
  return {
    readCloudAccount() {
      const record = session.readCloudAccount();
      return record && !session.isCloudSessionRejected()
        ? { server: record.serverUrl, token: record.token }
        : null;
    },
    checkCloudSession: session.checkCloudSession,
    async saveSpaceDocsToKeyring(spaceId, names) {
      // Under the account's id this device may hold a space of its own (every installation's
      // first is `default`): its names in the account's entry would be erased with that space.
      const held = session.cloudKeyring().spaces[spaceId];
      if (held && held.envelope?.nameSalt !== spaceEnvelope(spaceId)?.nameSalt) return false;
      return session.saveSpaceDocsToKeyring(spaceId, names);
    },
  };
}
