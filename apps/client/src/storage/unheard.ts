import * as Y from "yjs";

type UpdateListener = (update: Uint8Array, origin: unknown) => void;

/** Whether a transaction changed the document, as the engine decides before it emits an update. */
function changedAnything(transaction: Y.Transaction): boolean {
  if (transaction.deleteSet.clients.size > 0) return true;
  for (const [client, clock] of transaction.afterState) {
    if (transaction.beforeState.get(client) !== clock) return true;
  }
  return false;
}

/**
 * Takes a store's `listener`, which skips its own `origin`, off the document's updates until the
 * returned function is called. With no one listening, the engine does not encode a transaction
 * again after applying it: for a journal of ten thousand notes read at start, a quarter of the
 * load. What another origin changes meanwhile (an observer answering the load) reaches `listener`
 * as the whole state once it is back; it comes back only while `wanted` says so.
 */
export function unheard(
  doc: Y.Doc,
  listener: UpdateListener,
  origin: unknown,
  wanted: () => boolean,
): () => void {
  let missed = false;
  const watch = (transaction: Y.Transaction) => {
    if (transaction.origin !== origin && changedAnything(transaction)) missed = true;
  };
  doc.off("update", listener);
  doc.on("afterTransaction", watch);
  let back = false;
  return () => {
    if (back) return;
    back = true;
    doc.off("afterTransaction", watch);
    if (!wanted()) return;
    doc.on("update", listener);
    if (missed) listener(Y.encodeStateAsUpdate(doc), null);
  };
}
