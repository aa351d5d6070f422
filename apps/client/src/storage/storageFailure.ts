import { tr } from "../i18n";
import { isErrorObject } from "./idb";

/** Which document's store failed: the root document or one note body. */
export type StorageFailureScope = { kind: "root" } | { kind: "note"; noteId: string };

/** The page's one storage failure: where it happened and its message. */
export interface StorageFailure {
  scope: StorageFailureScope;
  message: string;
}

let failure: StorageFailure | null = null;
const listeners = new Set<(failure: StorageFailure) => void>();

/** The first storage failure of this page, or null while storage is healthy. */
export function storageFailure(): StorageFailure | null {
  return failure;
}

/** Calls `listener` when the storage failure is recorded; returns the unsubscribe. */
export function subscribeStorageFailure(listener: (failure: StorageFailure) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Records the page's storage failure. The first one wins for the rest of the page's life: later
 * cascading errors (closing, indexing) must not hide the cause.
 */
export function reportStorageFailure(scope: StorageFailureScope, error: unknown): void {
  if (failure) return;
  // Some engines refuse a commit with an empty message (a full quota in Chromium): show words.
  const message =
    isErrorObject(error) && error.message !== ""
      ? error.message
      : tr("local-storage-stopped-responding");
  failure = { scope, message };
  for (const listener of [...listeners]) {
    try {
      listener(failure);
    } catch {
      // A broken subscriber must not keep the others from hearing of the failure.
    }
  }
}
