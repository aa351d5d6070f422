import type { KeyringContents } from "@mivo/core";
import type { CloudAccountProfile, CloudKeyEnvelope, CloudKeyring } from "@mivo/protocol";

// The account session's record and inner parts, shared by the session and its keyring writes.

/** This device's account record under "mivo:cloud". */
// A type rather than an interface: readers that only test for an account see it as a plain record.
export type StoredCloudAccount = {
  v: 1;
  serverUrl: string;
  token: string;
  expiresAt: string;
  deviceId: string;
  account: CloudAccountProfile;
  passwordEnvelope: CloudKeyEnvelope;
  keyringRevision: number;
  keyringBlob?: CloudKeyring | null;
};

/** The key-value storage the session keeps its record and queue in. */
export type CloudStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** What the keyring writes need of the session. */
export type SessionCore = {
  storage: CloudStorage;
  readCloudAccount(): StoredCloudAccount | null;
  masterKey(): CryptoKey | null;
  keyring(): KeyringContents;
  /**
   * Takes a keyring into memory; `removed` are the spaces a newer copy no longer holds, and a
   * write that took such a copy leaves them for the next refresh to hand on.
   */
  setKeyring(next: KeyringContents, removed?: string[], byWrite?: boolean): void;
  /** Whether a write took a newer copy since the last refresh handed one on; clears it. */
  handOnWrittenCopy(): boolean;
  writeRecord(record: StoredCloudAccount): Promise<void>;
  openKeyring(key: CryptoKey, remote: CloudKeyring | null): Promise<KeyringContents>;
  notify(): void;
};
