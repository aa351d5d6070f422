// A space as the page binds it, for tests: a real Workspace, its local store on the current
// (fake) IndexedDB, and the note-text index, with the key and envelope under the test's control.
import * as Y from "yjs";
import { Workspace } from "@mivo/core";
import { createLocalStore, type SyncHooks } from "../src/storage/localStore";
import { createSearchIndex } from "../src/storage/searchIndex";

export const SPACE = "01HV0000000000000000000000";

const quietSync: SyncHooks = {
  stopSync: () => {},
  attachNoteToSync: () => {},
  detachNoteFromSync: () => {},
};

export interface SpaceOptions {
  key?: CryptoKey | null;
  /** Whether the space has an envelope; true by default when a key is given. */
  locked?: boolean;
  spaceId?: string;
  /** The root state of an earlier page of the same space. */
  from?: Workspace;
  now?: () => number;
  /** Where the store reports a failure that stops the page's saving. */
  reportFailure?: (scope: unknown, error: unknown) => void;
}

/** A fresh page of one space. */
export function openSpace({
  key = null,
  locked,
  spaceId = SPACE,
  from,
  now,
  reportFailure = () => {},
}: SpaceOptions = {}) {
  const workspace = new Workspace(spaceId, now ? { now } : {});
  if (from) Y.applyUpdate(workspace.doc, Y.encodeStateAsUpdate(from.doc));
  const hasEnvelope = locked ?? key !== null;
  const store = createLocalStore({
    spaceId,
    workspace,
    spaceKey: () => key,
    isSpaceLocked: () => hasEnvelope,
    sync: quietSync,
    reportFailure,
  });
  const index = createSearchIndex({
    spaceId,
    workspace,
    spaceKey: () => key,
    isSpaceLocked: () => hasEnvelope,
    withNoteBody: store.withNoteBody,
  });
  return { workspace, store, index };
}

/** Writes a note body through the store and closes it again. */
export async function writeBody(
  store: ReturnType<typeof createLocalStore>,
  noteId: string,
  text: string,
): Promise<void> {
  await store.withNoteBody(noteId, (md) => md.insert(0, text));
}

/** A clock that moves one second per reading. */
export function tickingClock(start = Date.UTC(2026, 0, 1)): () => number {
  let t = start;
  return () => (t += 1000);
}

/**
 * Puts another sub-document in a note's body entry, as a merge with a device that recorded its
 * own body does; resolves once the store has loaded the replacement and every holder that reopens
 * the body on hearing of it has had its turn.
 */
export async function replaceBodyElsewhere(
  workspace: Workspace,
  store: ReturnType<typeof createLocalStore>,
  noteId: string,
  remoteText = "",
): Promise<Y.Text> {
  const other = new Workspace(workspace.doc.guid.slice("mivo:".length));
  Y.applyUpdate(other.doc, Y.encodeStateAsUpdate(workspace.doc));
  other.transact(() =>
    other.bodies.set(noteId, new Y.Doc({ guid: `mivo:note:${noteId}`, gc: false })),
  );
  Y.applyUpdate(workspace.doc, Y.encodeStateAsUpdate(other.doc), "remote");
  const live = store.openNoteBody(noteId);
  await live.loaded;
  // What another device typed arrives in the replacement.
  if (remoteText) live.md.insert(0, remoteText);
  await new Promise((resolve) => setImmediate(resolve));
  return live.md;
}
