import { EncryptedPersistence } from "./EncryptedPersistence";
import { PlainPersistence } from "./PlainPersistence";

/** Whether an update was applied by a document's own store reading back what it had written. */
export function isStoreOrigin(origin: unknown): boolean {
  return origin instanceof EncryptedPersistence || origin instanceof PlainPersistence;
}
