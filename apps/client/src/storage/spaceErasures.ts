import { recordsKept } from "./durableRecords";
import { changeRecords, readRecords, SPACE_ERASURES, type StoredRecords } from "./recordsDb";

// A space's databases are deleted one by one and its records after them; a page that stops in
// between would leave the space listed with part of its data. The erasure is recorded before the
// first deletion and dropped after the last record, so that the next start can finish it.

/** Records, committed, that the space's erasure has begun. */
export function beginSpaceErasure(spaceId: string): Promise<void> {
  return changeRecords(SPACE_ERASURES, (store) => {
    store.put({ spaceId }, spaceId);
  });
}

/**
 * Drops the record of a finished erasure once the records it changed have their copies. Never
 * fails: a record that stays only has the next start end the erasure again.
 */
export async function endSpaceErasure(spaceId: string): Promise<void> {
  try {
    await recordsKept();
    await changeRecords(SPACE_ERASURES, (store) => {
      store.delete(spaceId);
    });
  } catch {
    // Left recorded: finishing an erasure twice changes nothing.
  }
}

/** The spaces whose erasure began and did not end. */
export async function unfinishedSpaceErasures(
  erasures: () => Promise<StoredRecords> = () => readRecords(SPACE_ERASURES),
): Promise<string[]> {
  return (await erasures()).flatMap(({ key }) => (typeof key === "string" ? [key] : []));
}
