import * as Y from "yjs";
import { fromBase64, toBase64 } from "./crypto/base64";

/** At most one automatic version mark per minute. */
export const AUTO_VERSION_INTERVAL_MS = 60_000;

/** Unnamed marks kept per note; named marks are never evicted. */
export const VERSION_LIMIT = 200;

/** Base64 of the document's current snapshot in the version 1 snapshot encoding. */
export function encodeSnapshot(doc: Y.Doc): string {
  return toBase64(Y.encodeSnapshot(Y.snapshot(doc)));
}

/**
 * The `md` text of a body document as it was at a stored snapshot. Raises when the snapshot does
 * not decode or names a state the document does not hold (a mark that arrived before its edits).
 */
export function textAtSnapshot(doc: Y.Doc, snapshot: string): string {
  const decoded = Y.decodeSnapshot(fromBase64(snapshot));
  const held = Y.decodeStateVector(Y.encodeStateVector(doc));
  for (const [client, clock] of decoded.sv) {
    if (clock > (held.get(client) ?? 0)) {
      throw new Error(`the snapshot needs edits of client ${client} that this body does not hold`);
    }
  }
  const past = Y.createDocFromSnapshot(doc, decoded);
  try {
    return past.getText("md").toString();
  } finally {
    past.destroy();
  }
}
