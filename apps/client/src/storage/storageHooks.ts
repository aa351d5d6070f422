import type { NoteMeta } from "@mivo/core";
import type { SyncHooks } from "./localStore";

// What the storage layer calls in the layers built on it: sync, publishing and the account. Storage
// only declares them; the page's wiring hands in the real ones, so storage imports nothing above it.

/** Publishing: withdrawing a note's public page, now or at a later start. */
export interface PublishingHooks {
  revokeNotePublication(note: NoteMeta): Promise<void>;
  /** Settles once the queued slug would survive a crash. */
  queueRevocation(slug: string): Promise<void>;
}

/** One space of the account keyring, as far as deleting a space needs it. */
export interface KeyringSpaceEntry {
  /** The salt that hid the space's document names: it tells the space from another of its id. */
  envelope?: { nameSalt?: string };
  docs?: string[];
}

/** The decrypted keyring held in memory. */
export interface KeyringContents {
  spaces: Record<string, KeyringSpaceEntry>;
}

/** This device's account record, as far as deleting a space needs it. */
export interface StoredCloudAccount {
  account: { id: string };
}

/** The account session and keyring, as far as deleting a space needs them. */
export interface AccountHooks {
  isCloudUnlocked(): boolean;
  cloudKeyring(): KeyringContents | null;
  readCloudAccount(): StoredCloudAccount | null;
  queueSpaceDeletion(accountId: string, spaceId: string, names: string[]): void;
  eraseCloudDocs(names: string[]): Promise<boolean>;
  removeSpaceFromKeyring(spaceId: string): Promise<boolean>;
  finishSpaceDeletion(accountId: string, spaceId: string): void;
}

/** What the start-up sequence starts once the space is loaded. */
export interface StartupHooks {
  /** Replaces the sync connection according to the current target. */
  restartSync(): unknown;
  /** Whether sync is on. */
  syncEnabled(): boolean;
  /** Settles once the space's document has caught up with the server. */
  whenSpaceCaughtUp(): Promise<unknown>;
  /** Withdraws the publications queued while the service could not be reached. */
  flushPendingRevocations(): Promise<void>;
  /** Brings level the notes a stopped page left marked as edited past their derived data. */
  catchUpLeftNotes(): Promise<void>;
}

/** The calls into sync that the page's stores make. */
export type { SyncHooks };

/**
 * Hooks nobody handed in (tests that never reach them): every call throws with the hook's name, so
 * a missing piece of wiring is told at once instead of doing nothing.
 */
export function unboundHooks<T extends object>(name: string): T {
  return new Proxy({} as T, {
    get(_target, member) {
      if (typeof member === "symbol") return undefined;
      return () => {
        throw new Error(`${name}.${member} is not bound: the page's wiring hands it in`);
      };
    },
  });
}
