import type * as Y from "yjs";

// The calls the storage layer makes into synchronisation. Until the sync client exists they keep
// only the bookkeeping their contracts promise; the sync client takes their place.

const attached = new Set<string>();
let stopped = false;

/** Closes the sync connection at once and opens no new one. */
export function stopSync(): void {
  stopped = true;
}

/** Whether synchronisation was stopped on this page. */
export function syncStopped(): boolean {
  return stopped;
}

/**
 * Subscribes an open note body to the connection. Nothing is sent or folded for it before `loaded`
 * settles, and `durable` is awaited before a stored cursor advances. Attaching twice does nothing.
 */
export function attachNoteToSync(
  noteId: string,
  _doc: Y.Doc,
  _loaded: Promise<void>,
  _durable: () => Promise<void>,
): void {
  if (attached.has(noteId)) return;
  attached.add(noteId);
}

/** Called when a body closes; a subscription stays until the whole connection closes. */
export function detachNoteFromSync(_noteId: string): void {}
