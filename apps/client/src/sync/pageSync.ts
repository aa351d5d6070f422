import type * as Y from "yjs";
import {
  createSyncSetup,
  readSyncSettings,
  type SyncBinding,
  type SyncSetup,
  type UploadRefusal,
} from "./syncSetup";
import type { SyncStatus } from "./SyncConnection";
import type { SpaceUploads } from "./spaceUploads";

// The page's one sync setup. The stores call into it before the page session binds it (a body can
// open during start-up), so those calls are kept and replayed at binding.

let setup: SyncSetup | null = null;
let uploads: SpaceUploads | null = null;
const early = new Map<string, [Y.Doc, Promise<void>, () => Promise<void>]>();
const earlyListeners = new Map<(status: SyncStatus) => void, () => void>();

/** Binds the page's sync to its space; once per page. */
export function bindPageSync(binding: SyncBinding): void {
  if (setup) return;
  setup = createSyncSetup(binding);
  for (const [noteId, [doc, loaded, durable]] of early)
    setup.attachNoteToSync(noteId, doc, loaded, durable);
  early.clear();
  for (const listener of earlyListeners.keys())
    earlyListeners.set(listener, setup.subscribeSyncStatus(listener));
}

/** Binds the upload of the spaces this page does not show; once per page. */
export function bindSpaceUploads(bound: SpaceUploads): void {
  uploads ??= bound;
}

/**
 * Replaces the connection according to the current target, and goes on handing up the closed
 * spaces the account's server lacks.
 */
export function restartSync(): void {
  setup?.restartSync();
  uploads?.start();
}

/** Closes the connection at once and opens none until the next `restartSync`; uploads stop too. */
export function stopSync(): void {
  setup?.stopSync();
  void uploads?.stop();
}

/** Stops handing up closed spaces; settles once their stores are closed. */
export function stopSpaceUploads(): Promise<void> {
  return uploads?.stop() ?? Promise.resolve();
}

/** Leaves a closed space alone for the rest of the page; settles once its stores are closed. */
export function leaveSpaceAlone(spaceId: string): Promise<void> {
  if (!uploads) throw new Error("Closed spaces are not bound to the page yet (bindSpaceUploads)");
  return uploads.leaveAlone(spaceId);
}

/** Why a closed space last did not go up, or null. */
export function spaceUploadRefusal(spaceId: string): UploadRefusal | null {
  if (!uploads) throw new Error("Closed spaces are not bound to the page yet (bindSpaceUploads)");
  return uploads.refusal(spaceId);
}

/** Attaches an opened note body to the current connection; twice does nothing. */
export function attachNoteToSync(
  noteId: string,
  doc: Y.Doc,
  loaded: Promise<void>,
  durable: () => Promise<void>,
): void {
  if (setup) setup.attachNoteToSync(noteId, doc, loaded, durable);
  else early.set(noteId, [doc, loaded, durable]);
}

/** A body closed: its live document leaves the connection; the note stays followed. */
export function detachNoteFromSync(noteId: string): void {
  if (setup) setup.detachNoteFromSync(noteId);
  else early.delete(noteId);
}

/** The current connection's status; `off` without one. */
export function syncStatus(): SyncStatus {
  return setup?.syncStatus() ?? "off";
}

/** Follows whichever connection is current. */
export function subscribeSyncStatus(listener: (status: SyncStatus) => void): () => void {
  if (setup) return setup.subscribeSyncStatus(listener);
  earlyListeners.set(listener, () => {});
  return () => {
    earlyListeners.get(listener)?.();
    earlyListeners.delete(listener);
  };
}

/** Whether sync counts as on: an account session or enabled hand-made settings. */
export function syncEnabled(): boolean {
  return setup ? setup.syncEnabled() : readSyncSettings().enabled;
}

/** Settles once the space's document has caught up with the server; see the setup. */
export function whenSpaceCaughtUp(): Promise<void> {
  if (!setup) throw new Error("Sync is not bound to the page yet (bindPageSync)");
  return setup.whenSpaceCaughtUp();
}

/** Whether the sync target holds everything of the space that this device held; see the setup. */
export function spaceUploaded(spaceId: string): boolean {
  if (!setup) throw new Error("Sync is not bound to the page yet (bindPageSync)");
  return setup.spaceUploaded(spaceId);
}
