import { tr } from "../i18n";
import { readSyncSettings } from "../sync/syncSetup";
import type { KeyValueStore } from "../sync/cursors";

// Where publishing goes and as whom, resolved afresh on every call: the person may sign in, out
// or into another account while the page stays open.

/** The account sign-in, as far as publishing needs it. */
export interface PublishingAccount {
  serverUrl: string;
  token: string;
  account?: { id: string };
}

/** A resolved publishing endpoint. */
export interface PublishingEndpoint {
  /** The server's root, "scheme://host[:port]/": what a queued revocation is tied to. */
  server: string;
  /** The account the token belongs to; absent for hand-made sync settings. */
  accountId?: string;
  token: string;
  /** "…/api/published". */
  api: string;
  /** "…/p/": a page's address is this followed by the URL-encoded slug. */
  pageBase: string;
}

const LOOPBACK = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/i;

/**
 * The publishing addresses of a server address. Plain `http:`/`ws:` carries the bearer token and
 * the note in clear, so it is taken only for this machine.
 */
export function publishingAddresses(address: string): {
  server: string;
  api: string;
  pageBase: string;
} {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new Error(tr("the-server-address-is-not-valid"));
  }
  const scheme = { "ws:": "http:", "wss:": "https:", "http:": "http:", "https:": "https:" }[
    url.protocol
  ];
  if (!scheme || (scheme === "http:" && !LOOPBACK.test(url.hostname)))
    throw new Error(tr("the-server-address-is-not-valid"));
  url = new URL(`${scheme}//${url.host}/`);
  const server = url.toString();
  return {
    server,
    api: new URL("api/published", server).toString(),
    pageBase: new URL("p/", server).toString(),
  };
}

/** The endpoint: the signed-in account first, then enabled sync settings with address and token. */
export function resolveEndpoint(
  account: PublishingAccount | null,
  storage: KeyValueStore,
): PublishingEndpoint {
  if (account) {
    return {
      ...publishingAddresses(account.serverUrl),
      token: account.token,
      ...(account.account?.id ? { accountId: account.account.id } : {}),
    };
  }
  const settings = readSyncSettings(storage);
  if (!settings.enabled || !settings.url || !settings.token)
    throw new Error(tr("publishing-needs-a-mivo-account"));
  return { ...publishingAddresses(settings.url), token: settings.token };
}
