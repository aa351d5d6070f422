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

// Farther than this from a new piece, a line's start or end is not looked for.
const LINE_REACH = 400;
// Past this many pieces walked (deleted ones count too), one pass over the whole text decides.
const MAX_STEPS = 2_000;

function visibleString(item: Y.Item): string {
  return !item.deleted && item.content instanceof Y.ContentString ? item.content.str : "";
}

/**
 * The visible lines an item lies on, at most 400 characters either side of it; null when too
 * many pieces (deleted ones count) stand in the way.
 */
export function linesAround(item: Y.Item): string | null {
  let steps = 0;
  let before = "";
  for (let left = item.left; left !== null && before.length < LINE_REACH; left = left.left) {
    if (++steps > MAX_STEPS) return null;
    const str = visibleString(left as Y.Item);
    const newline = str.lastIndexOf("\n");
    before = str.slice(newline + 1) + before;
    if (newline >= 0) break;
  }
  let after = "";
  for (let right = item.right; right !== null && after.length < LINE_REACH; right = right.right) {
    if (++steps > MAX_STEPS) return null;
    const str = visibleString(right as Y.Item);
    const newline = str.indexOf("\n");
    after += newline >= 0 ? str.slice(0, newline) : str;
    if (newline >= 0) break;
  }
  return before + visibleString(item) + after;
}
