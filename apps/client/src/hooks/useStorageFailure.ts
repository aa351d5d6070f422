import { useSyncExternalStore } from "react";
import {
  storageFailure,
  subscribeStorageFailure,
  type StorageFailure,
} from "../storage/storageFailure";

const subscribe = (onChange: () => void) => subscribeStorageFailure(() => onChange());

/** The page's sticky storage failure, or null; after one the interface only reads. */
export function useStorageFailure(): StorageFailure | null {
  return useSyncExternalStore(subscribe, storageFailure, storageFailure);
}
