import type { SpaceKeyEnvelope, Workspace } from "@mivo/core";
import type { KeyValueStore } from "./cursors";
import type { SyncEnvironment, SyncStatus } from "./SyncConnection";
import {
  createSyncSetup,
  readUnsentNotes,
  REFUSAL_KEY_PREFIX,
  type AccountSeam,
  type SyncedBody,
  type SyncSetup,
  type UploadRefusal,
} from "./syncSetup";

// Spaces that moved into the account go up without being opened on screen, one at a time: each
// closed space is bound to a sync setup of its own, exactly as the open space is, so that the
// server gets the same documents under the same names and key, and the record that says what
// the server may still lack (the unsent notes) carries the upload across a crash or a reload.

/** The calls the stores of a closed space make into its sync. */
export type ClosedSpaceSync = Pick<
  SyncSetup,
  "stopSync" | "attachNoteToSync" | "detachNoteFromSync"
>;

/** A space this page does not show, opened for sync alone: its document, stores and note texts. */
export interface ClosedSpace {
  workspace: Workspace;
  /** Settles once the space's own document is loaded from its store. */
  load(): Promise<void>;
  openNoteBody(noteId: string): SyncedBody;
  rootPersistenceBarrier(): Promise<void>;
  putText(noteId: string, text: string): unknown;
  holdText(noteId: string): () => void;
  /** Closes every store, after what they accepted is written. */
  close(): Promise<void>;
}

/** What handing up closed spaces needs of the page. */
export interface SpaceUploadsEnv {
  /** The spaces whose notes here the account's server does not hold whole yet, in order. */
  waiting(): Promise<string[]>;
  /** Whether a page (this one or another) shows the space: its own sync then hands it up. */
  shownSomewhere(spaceId: string): Promise<boolean>;
  /** The space's key, or null when it does not open here now. */
  spaceKey(spaceId: string): Promise<CryptoKey | null>;
  spaceEnvelope(spaceId: string): SpaceKeyEnvelope | null;
  /** Opens a closed space's stores; `failed` hears a store's first failure. */
  openSpace(
    spaceId: string,
    key: CryptoKey,
    sync: ClosedSpaceSync,
    failed: (error: unknown) => void,
  ): ClosedSpace;
  account: AccountSeam;
  storage?: KeyValueStore;
  env?: SyncEnvironment;
  log?: (message: string, error?: unknown) => void;
}

/** How one space's upload ended; "refused": the server refused what is left for this socket. */
type Outcome = "uploaded" | "stopped" | "offline" | "failed" | "refused";

// The statuses after which the socket is gone or refused for now: the space is closed again and
// taken up when the network is back, rather than kept open through the back-off.
const DOWN: readonly SyncStatus[] = ["offline", "unreachable", "denied"];

/** Hands up, one at a time, the closed spaces whose notes the account's server lacks. */
export function createSpaceUploads(env: SpaceUploadsEnv) {
  for (const name of ["waiting", "shownSomewhere", "spaceKey", "openSpace", "account"] as const)
    if (!env[name]) throw new Error(`Handing up closed spaces needs ${name}`);
  const log = env.log ?? ((message: string, error?: unknown) => console.warn(message, error));
  let wanted = false;
  let run: Promise<void> | null = null;
  // Asked to run again while a run was ending: it may have read the list just before a change.
  let again = false;
  let current: { spaceId: string; stop: () => void; closed: Promise<void> } | null = null;
  // Spaces this page leaves alone from now on: one failed here, one shown or deleted meanwhile.
  const leftAlone = new Set<string>();
  // Why each space not uploaded since was last held back: the space is closed for the others,
  // and tried again at the next start.
  const refusals = new Map<string, UploadRefusal>();
  const storage = (): KeyValueStore => env.storage ?? globalThis.localStorage;

  // Kept across reloads, so that the account section still says why before the next socket
  // learns it again; a note's title stays out of it, as titles never sit in clear on disk. With
  // it, what was waiting then: once none of that waits any more (the space went up in a page
  // that showed it), the reason no longer holds.
  function keepRefusal(spaceId: string, refusal: UploadRefusal | null): void {
    if (refusal) refusals.set(spaceId, refusal);
    else refusals.delete(spaceId);
    try {
      if (!refusal) return storage().removeItem(REFUSAL_KEY_PREFIX + spaceId);
      const { code, unreadable } = refusal;
      const waited = [...readUnsentNotes(storage(), spaceId)];
      const kept = unreadable
        ? { code, waited, unreadable: { reason: unreadable.reason } }
        : { code, waited };
      storage().setItem(REFUSAL_KEY_PREFIX + spaceId, JSON.stringify(kept));
    } catch {
      // Full or refused storage: this page still says it, and the next refusal writes it again.
    }
  }

  function keptRefusal(spaceId: string): UploadRefusal | null {
    try {
      const value: unknown = JSON.parse(storage().getItem(REFUSAL_KEY_PREFIX + spaceId) ?? "null");
      if (typeof value !== "object" || value === null) return null;
      const { code, waited, unreadable } = value as Record<string, unknown>;
      const unsent = readUnsentNotes(storage(), spaceId);
      if (!Array.isArray(waited) || !waited.some((entry) => unsent.has(entry as string)))
        return null;
      const reason = (unreadable as Record<string, unknown> | null | undefined)?.reason;
      const refusal: UploadRefusal = { code: typeof code === "string" ? code : null };
      if (typeof reason === "string") refusal.unreadable = { noteId: "", title: "", reason };
      return refusal.code !== null || refusal.unreadable ? refusal : null;
    } catch {
      return null;
    }
  }

  async function next(done: ReadonlySet<string>): Promise<string | null> {
    for (const spaceId of await env.waiting()) {
      if (leftAlone.has(spaceId) || done.has(spaceId)) continue;
      if (await env.shownSomewhere(spaceId)) continue;
      return spaceId;
    }
    return null;
  }

  async function loop(): Promise<void> {
    do {
      again = false;
      // Handed up in this run: listed again only by an edit made since, which the next run takes.
      const done = new Set<string>();
      while (wanted) {
        const spaceId = await next(done).catch((error: unknown) => {
          log("The spaces waiting to go up could not be listed", error);
          return null;
        });
        if (!spaceId || !wanted) break;
        const outcome = await upload(spaceId);
        done.add(spaceId);
        if (outcome === "failed") leftAlone.add(spaceId);
        if (outcome === "uploaded") keepRefusal(spaceId, null);
        // The network is back when the open space's socket is: `start` comes then.
        if (outcome === "offline" || outcome === "stopped") break;
      }
    } while (again && wanted);
  }

  async function upload(spaceId: string): Promise<Outcome> {
    // Left alone while the list was read: its deletion may be under way.
    if (leftAlone.has(spaceId)) return "stopped";
    let settle!: (outcome: Outcome) => void;
    const ended = new Promise<Outcome>((resolve) => (settle = resolve));
    let stopped = false;
    let close!: () => void;
    const closed = new Promise<void>((resolve) => (close = resolve));
    // Current from the first await on: a stop asked for while the key opens must hold too.
    current = {
      spaceId,
      stop: () => {
        stopped = true;
        settle("stopped");
      },
      closed,
    };
    const key = await env.spaceKey(spaceId).catch(() => null);
    if (stopped || !wanted || !key) {
      current = null;
      close();
      return key ? "stopped" : "failed";
    }
    let setup: SyncSetup | null = null;
    const sync: ClosedSpaceSync = {
      stopSync: () => setup?.stopSync(),
      attachNoteToSync: (...args) => setup?.attachNoteToSync(...args),
      detachNoteFromSync: (noteId) => setup?.detachNoteFromSync(noteId),
    };
    let space: ClosedSpace;
    try {
      space = env.openSpace(spaceId, key, sync, (error) => {
        log(`The space ${spaceId} could not be read to go up`, error);
        settle("failed");
      });
    } catch (error) {
      log(`The space ${spaceId} could not be opened to go up`, error);
      current = null;
      close();
      return "failed";
    }
    try {
      const loaded = await Promise.race([space.load().then(() => null), ended]);
      if (loaded !== null) return loaded;
      if (stopped || !wanted) return "stopped";
      const bound = createSyncSetup({
        workspace: space.workspace,
        activeSpaceId: () => spaceId,
        spaceEnvelope: env.spaceEnvelope,
        spaceKey: () => key,
        openNoteBody: space.openNoteBody,
        rootPersistenceBarrier: space.rootPersistenceBarrier,
        putText: space.putText,
        holdText: space.holdText,
        ...(env.storage ? { storage: env.storage } : {}),
        ...(env.env ? { env: env.env } : {}),
        account: env.account,
      });
      setup = bound;
      const check = () => {
        if (bound.spaceUploaded(spaceId)) return settle("uploaded");
        // Nothing more goes up on this socket: waiting for the next would hold back the others.
        const refusal = bound.uploadRefusal();
        if (refusal === null) return;
        keepRefusal(spaceId, refusal);
        settle("refused");
      };
      bound.onUnsentChange(check);
      bound.onRefusal(check);
      bound.subscribeSyncStatus((status) => {
        if (DOWN.includes(status)) settle("offline");
        else check();
      });
      bound.restartSync();
      check();
      return await ended;
    } catch (error) {
      log(`The space ${spaceId} could not go up`, error);
      return "failed";
    } finally {
      setup?.stopSync();
      await space
        .close()
        .catch((error: unknown) => log(`The space ${spaceId} did not close`, error));
      space.workspace.destroy();
      if (current?.spaceId === spaceId) current = null;
      close();
    }
  }

  /** Starts handing up what is waiting; a run under way reads the list again when it ends. */
  function start(): void {
    wanted = true;
    again = true;
    run ??= loop().finally(() => {
      run = null;
      if (again && wanted) start();
    });
  }

  /** Stops handing up; settles once the space being handed up has closed its stores. */
  async function stop(): Promise<void> {
    wanted = false;
    const stopping = current;
    stopping?.stop();
    await stopping?.closed;
  }

  /**
   * Leaves a space alone for the rest of this page (shown elsewhere, or about to be deleted);
   * settles once its stores are closed here.
   */
  async function leaveAlone(spaceId: string): Promise<void> {
    leftAlone.add(spaceId);
    keepRefusal(spaceId, null);
    const stopping = current?.spaceId === spaceId ? current : null;
    stopping?.stop();
    await stopping?.closed;
    if (wanted) start();
  }

  /** The space being handed up now, or null. */
  function uploading(): string | null {
    return current?.spaceId ?? null;
  }

  /**
   * Why a space last did not go up: the server's refusal ("account-full", "update-too-large",
   * …) and a note that does not open here; null when nothing held it back. It is tried again at
   * the next start; one learnt by an earlier page names no note's title.
   */
  function refusal(spaceId: string): UploadRefusal | null {
    return refusals.get(spaceId) ?? keptRefusal(spaceId);
  }

  return { start, stop, leaveAlone, uploading, refusal };
}

/** Hands up closed spaces. */
export type SpaceUploads = ReturnType<typeof createSpaceUploads>;
