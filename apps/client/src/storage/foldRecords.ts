import { forgetRecords } from "./durableRecords";
import { readRecords, RECORD_COPIES } from "./recordsDb";

// A note's heading folds are kept on this device under the note's id alone, whatever its space,
// in local storage and in a copy that a start puts back.

const FOLDS_PREFIX = "mivo:folds:";

/** The storage key of a note's folds. */
export function foldsKey(noteId: string): string {
  return `${FOLDS_PREFIX}${noteId}`;
}

/** Drops the folds of notes that are gone, in local storage and in their copies. */
export function forgetNoteFolds(noteIds: readonly string[]): void {
  try {
    forgetRecords(noteIds.map(foldsKey));
  } catch {
    // Left behind, they are dropped by a later sweep.
  }
}

function noteIdOf(key: unknown): string[] {
  return typeof key === "string" && key.startsWith(FOLDS_PREFIX) && key.length > FOLDS_PREFIX.length
    ? [key.slice(FOLDS_PREFIX.length)]
    : [];
}

/** The ids of every note with folds in local storage or in a kept copy, one pass over each. */
export async function foldedNoteIds(): Promise<Set<string>> {
  const ids = new Set<string>();
  try {
    const store = globalThis.localStorage;
    for (let i = 0; i < store.length; i++) for (const id of noteIdOf(store.key(i))) ids.add(id);
  } catch {
    // Storage that cannot be read holds nothing to sweep.
  }
  for (const { key } of await readRecords(RECORD_COPIES))
    for (const id of noteIdOf(key)) ids.add(id);
  return ids;
}
