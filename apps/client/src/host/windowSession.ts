// A floating note window cannot share the opener's unlocked space key through storage, so the
// opener hands it over once on a private channel named by a one-time ticket. Structured clone
// copies a non-extractable key between windows of one origin; the bytes the opener holds for
// sealing at once travel beside it, memory to memory, and are kept only once they prove to be the
// key's own.
import { adoptSharedKey, shareHeldKey } from "@mivo/core";

/** What the new window receives from its opener. */
export interface WindowSessionGrant {
  granted: true;
  spaceId: string;
  key: CryptoKey | null;
}

/** How long an offer stays open. */
export const OFFER_MS = 10_000;
/** How long a new window waits for its key: as long as an offer lives, since an opener busy
 * with a large space may answer late, and a lock screen then would ask for a password needlessly. */
export const TAKE_MS = OFFER_MS;
/** How often a waiting window asks again. */
export const ASK_EVERY_MS = 100;

const CHANNEL_PREFIX = "mivo:note-window-session:";

function channelFor(ticket: string): BroadcastChannel {
  return new BroadcastChannel(CHANNEL_PREFIX + ticket);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/** A fresh ticket for one window. */
export function createWindowSessionTicket(): string {
  return crypto.randomUUID();
}

/**
 * Offers the space key under the ticket until the first grant is sent or the lifetime ends;
 * returns the withdrawal.
 */
export function offerWindowSession(
  ticket: string,
  spaceId: string,
  key: CryptoKey | null,
  timeoutMs = OFFER_MS,
): () => void {
  const channel = channelFor(ticket);
  let open = true;
  let closer: ReturnType<typeof setTimeout> | undefined;
  const close = () => {
    clearTimeout(expiry);
    clearTimeout(closer);
    if (!open) return;
    open = false;
    channel.onmessage = null;
    channel.close();
  };
  const expiry = setTimeout(close, timeoutMs);
  channel.onmessage = (event: MessageEvent) => {
    const message: unknown = event.data;
    // One grant per offer: a second request of the same instant is not answered again.
    if (!open || closer !== undefined) return;
    if (!isRecord(message) || message.type !== "request" || message.ticket !== ticket) return;
    try {
      const keyBytes = key ? shareHeldKey(key) : null;
      channel.postMessage({ type: "grant", ticket, granted: true, spaceId, key, keyBytes });
    } catch {
      // A key the engine cannot clone: the new window falls back to its lock screen.
      close();
      return;
    }
    // Closed on the next turn, so the grant is queued before the channel goes away.
    closer = setTimeout(close, 0);
  };
  return close;
}

/** Asks for the key under the ticket; null when nobody answered within the waiting time. */
export function takeWindowSession(
  ticket: string,
  timeoutMs = TAKE_MS,
): Promise<WindowSessionGrant | null> {
  return new Promise((resolve) => {
    const channel = channelFor(ticket);
    let done = false;
    const finish = (grant: WindowSessionGrant | null) => {
      if (done) return;
      done = true;
      clearInterval(asking);
      clearTimeout(expiry);
      channel.onmessage = null;
      channel.close();
      resolve(grant);
    };
    channel.onmessage = (event: MessageEvent) => {
      const message: unknown = event.data;
      if (
        !isRecord(message) ||
        message.type !== "grant" ||
        message.ticket !== ticket ||
        message.granted !== true ||
        typeof message.spaceId !== "string"
      ) {
        return;
      }
      const key =
        typeof CryptoKey !== "undefined" && message.key instanceof CryptoKey ? message.key : null;
      const spaceId = message.spaceId;
      if (!key) {
        finish({ granted: true, spaceId, key: null });
        return;
      }
      // A key without its bytes could not seal what is pending as the window closes: the window
      // asks for the password instead.
      const bytes = message.keyBytes instanceof Uint8Array ? message.keyBytes : new Uint8Array();
      // The grant is here: the waiting time no longer runs while its bytes are checked.
      clearInterval(asking);
      clearTimeout(expiry);
      channel.onmessage = null;
      void adoptSharedKey(key, bytes).then(
        (held) => finish({ granted: true, spaceId, key: held ? key : null }),
        () => finish({ granted: true, spaceId, key: null }),
      );
    };
    const ask = () => channel.postMessage({ type: "request", ticket });
    const asking = setInterval(ask, ASK_EVERY_MS);
    const expiry = setTimeout(() => finish(null), timeoutMs);
    ask();
  });
}
