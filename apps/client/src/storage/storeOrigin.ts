import { IndexeddbPersistence } from "y-indexeddb";
import { EncryptedPersistence } from "./EncryptedPersistence";

/** Whether an update was applied by a document's own store reading back what it had written. */
export function isStoreOrigin(origin: unknown): boolean {
  return origin instanceof EncryptedPersistence || origin instanceof IndexeddbPersistence;
}
