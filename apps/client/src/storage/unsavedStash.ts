// What a store failed to write, kept for the next start of this window. When the engine's storage
// process dies, every database of the page stays closed until the page loads again, and the
// restart the page asks for would drop the updates that never reached disk. The window's session
// storage outlives the reload, and in WebKit works again once its storage process is back; in a
// space with a key, what is kept there is sealed as the space's records are.
import * as Y from "yjs";
import { decryptPayload, encryptPayload, fromBase64, toBase64 } from "@mivo/core";
import type { StorageFailureScope } from "./storageFailure";

/** Prefix of a space's stash in the window's session storage. */
export const UNSAVED_KEY_PREFIX = "mivo:unsaved:";

/** The document a stashed update belongs to: "root", or "note:" and a note's id. */
type DocRef = string;

interface Stash {
  sealed: boolean;
  docs: Record<DocRef, string>;
}

/** Where stashes live: the window's session storage, as far as the stash uses it. */
export type StashStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The window's session storage; a page without one says so rather than keeping nothing. */
export function windowSession(): StashStorage {
  if (typeof sessionStorage === "undefined") {
    throw new Error("sessionStorage: not available, so no failed write can be kept");
  }
  return sessionStorage;
}

const docRef = (scope: StorageFailureScope): DocRef =>
  scope.kind === "root" ? "root" : `note:${scope.noteId}`;

function readStash(storage: StashStorage, spaceId: string): Stash | null {
  const value: unknown = JSON.parse(storage.getItem(UNSAVED_KEY_PREFIX + spaceId) ?? "null");
  if (value === null) return null;
  const { sealed, docs } = value as Partial<Stash>;
  if (typeof sealed !== "boolean" || typeof docs !== "object" || docs === null) {
    throw new Error("the window's kept changes are unreadable");
  }
  for (const text of Object.values(docs)) {
    if (typeof text !== "string") throw new Error("the window's kept changes are unreadable");
  }
  return { sealed, docs };
}

/** Every stashed update of one space, opened, by document ("root" or "note:" + id). */
async function openStash(stash: Stash, key: CryptoKey | null): Promise<Map<DocRef, Uint8Array>> {
  if (stash.sealed && !key) throw new Error("the window's kept changes need the space's key");
  const opened = new Map<DocRef, Uint8Array>();
  for (const [ref, text] of Object.entries(stash.docs)) {
    const bytes = fromBase64(text);
    const update = stash.sealed ? await decryptPayload(key!, bytes) : bytes;
    if (!update) throw new Error("the window's kept changes do not open with the space's key");
    opened.set(ref, update);
  }
  return opened;
}

// One stash at a time: two stores failing together would otherwise each write over the other.
let stashing = Promise.resolve();

/**
 * Keeps `update` of the document `scope` names for the next start, beside what an earlier failure
 * kept. Storage that refuses keeps nothing: the change is then lost as it would have been.
 */
export function stashUnsaved(
  storage: StashStorage,
  spaceId: string,
  key: CryptoKey | null,
  scope: StorageFailureScope,
  update: Uint8Array,
): Promise<void> {
  stashing = stashing.then(async () => {
    try {
      // What cannot be opened with the key held now cannot be applied by the next start either.
      const before = await Promise.resolve()
        .then(() => readStash(storage, spaceId))
        .then((stash) => (stash && stash.sealed === (key !== null) ? openStash(stash, key) : null))
        .catch(() => null);
      const all = before ?? new Map<DocRef, Uint8Array>();
      const ref = docRef(scope);
      const earlier = all.get(ref);
      all.set(ref, earlier ? Y.mergeUpdates([earlier, update]) : update);
      const out: Stash = { sealed: key !== null, docs: {} };
      for (const [name, bytes] of all) {
        out.docs[name] = toBase64(key ? await encryptPayload(key, bytes) : bytes);
      }
      storage.setItem(UNSAVED_KEY_PREFIX + spaceId, JSON.stringify(out));
    } catch {
      // Nowhere left to keep it.
    }
  });
  return stashing;
}

/** What a start does with a stash: where each document's update goes. */
export interface StashTargets {
  applyToRoot(update: Uint8Array): void;
  applyToBody(noteId: string, update: Uint8Array): Promise<void>;
  /** Settles once what was applied is on disk. */
  durable(): Promise<void>;
}

/**
 * Applies what an earlier page of this window could not write, then forgets it. A stash that
 * cannot be applied now (no key, storage still failing) stays for the next start; one that cannot
 * be read at all is dropped. Either way the error says why.
 */
export async function restoreUnsaved(
  storage: StashStorage,
  spaceId: string,
  key: CryptoKey | null,
  targets: StashTargets,
): Promise<void> {
  let stash: Stash | null;
  try {
    stash = readStash(storage, spaceId);
  } catch (error) {
    dropUnsaved(storage, spaceId);
    throw error;
  }
  if (!stash) return;
  const docs = await openStash(stash, key);
  for (const [ref, update] of docs) {
    if (ref === "root") targets.applyToRoot(update);
    else if (ref.startsWith("note:")) await targets.applyToBody(ref.slice("note:".length), update);
  }
  await targets.durable();
  dropUnsaved(storage, spaceId);
}

/** Forgets what a failed page of this window kept for the space. */
export function dropUnsaved(storage: StashStorage, spaceId: string): void {
  storage.removeItem(UNSAVED_KEY_PREFIX + spaceId);
}
