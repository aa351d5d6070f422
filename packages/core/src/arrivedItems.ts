import * as Y from "yjs";

/** The live pieces of `text` a transaction brought, or null when there are more than `limit`. */
export function arrivedItems(
  text: Y.Text,
  transaction: Y.Transaction,
  limit: number,
): Y.Item[] | null {
  const pieces: Y.Item[] = [];
  for (const [client, after] of transaction.afterState) {
    const before = transaction.beforeState.get(client) ?? 0;
    if (after <= before) continue;
    const structs = text.doc!.store.clients.get(client)!;
    for (let i = Y.findIndexSS(structs, before); i < structs.length; i++) {
      const struct = structs[i]!;
      if (struct.id.clock >= after) break;
      if (!(struct instanceof Y.Item) || struct.parent !== text || struct.deleted) continue;
      if (pieces.length === limit) return null;
      pieces.push(struct);
    }
  }
  return pieces;
}
