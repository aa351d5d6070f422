import type { NoteMeta, Workspace } from "@mivo/core";

// Reading every note's fields is the dearest part of drawing the list and of a search over 10,000
// notes, and both read them after the same transactions: one reading serves all until the next.
const cache = new WeakMap<Workspace, { notes: readonly NoteMeta[] | null }>();

/**
 * Every note as `listNotes` gives it, read at most once after each transaction of the space and
 * shared by every reader: callers must not change the list or its notes.
 */
export function listedNotes(ws: Workspace): readonly NoteMeta[] {
  // Inside a transaction the notes may differ from what the last reading saw.
  if (ws.doc._transaction) return ws.listNotes();
  let entry = cache.get(ws);
  if (!entry) {
    const fresh: { notes: readonly NoteMeta[] | null } = { notes: null };
    entry = fresh;
    cache.set(ws, fresh);
    ws.doc.on("afterTransaction", () => (fresh.notes = null));
  }
  entry.notes ??= ws.listNotes();
  return entry.notes;
}
