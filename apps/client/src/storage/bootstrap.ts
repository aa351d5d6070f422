import type { Workspace } from "@mivo/core";
import { tr } from "../i18n";
import { isErrorObject } from "./idb";
import type { DataLifecycle } from "./lifecycle";
import type { LocalStore } from "./localStore";
import { localVaultKey } from "./localVault";
import { clearPendingRestore, takePendingRestore, type PendingRestore } from "./pendingRestore";
import { removeOrphanNoteBodiesWhenDue } from "./orphanBodies";
import type { SearchIndex } from "./searchIndex";
import { claimSpace, type SpaceClaim } from "./spaceClaim";
import { reloadPage } from "./spaces";
import { markStart } from "./startMarks";
import { trashNotYetDue, watchedNow } from "./trashSeen";
import { probeIndexedDB, requestPersistentStorage } from "./storagePlatform";
import type { StartupHooks } from "./storageHooks";

/** How often finished task branches are archived while the page stays open: 4 hours. */
export const ARCHIVE_INTERVAL_MS = 14_400_000;

/**
 * Everything the start-up sequence calls, in the order it calls them. `Snapshot` is a staged portable
 * snapshot: the sequence only hands it from the backups' peek to their opener; `Validated` is what
 * the check of a backup gives, handed on to applying that backup.
 */
export interface BootstrapDeps<Snapshot = unknown, Validated = unknown> {
  workspace: Pick<Workspace, "runMigrations" | "purgeExpiredTasks" | "archiveCompletedBranches">;
  probeIndexedDB(): Promise<void>;
  /** Holds the space for this page, alone when no other page has it open. */
  claimSpace(): Promise<SpaceClaim>;
  takePendingRestore(): Promise<PendingRestore | null>;
  peekStagedPortableRestore(): Promise<Snapshot | null>;
  localVaultKey(): CryptoKey | null;
  openPortableSnapshot(snapshot: Snapshot, vaultKey: CryptoKey): Promise<string | null>;
  clearStagedPortableRestore(): Promise<void>;
  validatePortableBackup(backup: string): Validated | Promise<Validated>;
  /** Deletes the space's data before a restore; `alone` when no other page holds the space. */
  wipeLocalData(noteIds: readonly string[], alone: boolean): Promise<void>;
  initRootPersistence(): Promise<void>;
  /** Applies the backup; `validated`, its check in this start, spares a second one. */
  applyRestoredBackup(backup: string, validated: Validated): Promise<void>;
  clearPendingRestore(): Promise<void>;
  /**
   * Deletes the note-body databases that no note of the loaded space owns: after a restore
   * (`restored`), which leaves them when cut short, else when it is due.
   */
  removeOrphanNoteBodies(restored: boolean): Promise<unknown>;
  /**
   * Writes what a failed page of this window kept but could not write (`stashUnsaved`); after a
   * restore (`restored`) it forgets it instead.
   */
  restoreUnsavedChanges(restored: boolean): Promise<void>;
  /** Opens the note-text index; its texts may go on loading after the start. */
  loadSearchIndex(): Promise<void>;
  /** Settles once the index's texts are all in. */
  searchIndexLoaded(): Promise<void>;
  /** Brings level the notes a stopped page left marked as edited past their derived data. */
  catchUpLeftNotes(): Promise<void>;
  /** Forgets the indexed texts of notes the space no longer has; for a page alone with it. */
  removeOrphanTexts(): Promise<void>;
  /**
   * What a purge keeps though its trash time says it is due: what this device has not yet seen
   * in the trash for the whole time, by its own clock.
   */
  trashNotYetDue(): ReadonlySet<string>;
  /**
   * Reads the clock by which the trash counts what this device watched; called while the page
   * stays open, so that its hours count, and a jump of the system clock does not.
   */
  watchTrash(): void;
  purgeExpiredNoteData(keep: ReadonlySet<string>): Promise<void>;
  requestPersistentStorage(): Promise<unknown>;
  restartSync(): unknown;
  /** Whether sync is on for this page. */
  syncEnabled(): boolean;
  /** Settles once the space's document has caught up with the server. */
  whenSpaceCaughtUp(): Promise<unknown>;
  flushPendingRevocations(): Promise<void>;
  /** Calls `listener` each time the page becomes visible. */
  onPageVisible?(listener: () => void): void;
  /** Reloads the page. */
  reload?(): void;
}

/**
 * A start refused by a restore that cannot be applied (a backup that fails validation, a staged
 * snapshot that does not open) before anything was deleted: the start-up error may offer to
 * discard the restore and start with the data as it is.
 */
export class PendingRestoreError extends Error {
  constructor(readonly reason: unknown) {
    super(isErrorObject(reason) ? reason.message : String(reason));
    this.name = "PendingRestoreError";
  }
}

function whenPageVisible(listener: () => void): void {
  const doc = (globalThis as { document?: Document }).document;
  doc?.addEventListener("visibilitychange", () => {
    if (doc.visibilityState === "visible") listener();
  });
}

/** Runs a step that must never hold up or fail the start. */
function inBackground(step: () => unknown): void {
  try {
    const result = step();
    if (result instanceof Promise) result.catch(() => {});
  } catch {
    // Sync, revocations and the persistence request only ever add to a start that worked.
  }
}

async function refusedUnlessOk<T>(step: () => T | Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (error) {
    throw new PendingRestoreError(error);
  }
}

/** The page's start-up sequence: `bootstrap` runs it once; `discardPendingRestore` undoes a refusal. */
export function createBootstrap<Snapshot, Validated>(deps: BootstrapDeps<Snapshot, Validated>) {
  let started: Promise<void> | null = null;
  let refused = false;

  /** The restore request, or a staged snapshot opened as one, or null. */
  async function takeRestore(): Promise<{ request: PendingRestore; staged: boolean } | null> {
    const request = await deps.takePendingRestore();
    if (request) return { request, staged: false };
    const snapshot = await deps.peekStagedPortableRestore();
    if (!snapshot) return null;
    const key = deps.localVaultKey();
    if (!key) {
      // An account installation: its copy is on the server.
      await deps.clearStagedPortableRestore();
      return null;
    }
    const backup = await refusedUnlessOk(async () => {
      const text = await deps.openPortableSnapshot(snapshot, key);
      if (text === null)
        throw new Error(tr("the-mivo-backup-file-is-damaged-and-cannot-be-restored"));
      return text;
    });
    return { request: { backup, previousNoteIds: [] }, staged: true };
  }

  function archive(): void {
    try {
      deps.workspace.archiveCompletedBranches();
    } catch {
      // A later trigger tries again; the space stays usable either way.
    }
  }

  function tick(): void {
    archive();
    try {
      deps.watchTrash();
    } catch {
      // Unread, the clock counts less: a purge comes later, never sooner.
    }
  }

  /** Restores a pending backup and loads the root; true when a backup was restored. */
  async function loadRoot(alone: boolean): Promise<boolean> {
    const restore = await takeRestore();
    let validated: Validated;
    if (restore) {
      // Validated again right before the wipe: the request may have been damaged on disk since.
      validated = await refusedUnlessOk(() => deps.validatePortableBackup(restore.request.backup));
      await deps.wipeLocalData(restore.request.previousNoteIds, alone);
    }
    await deps.initRootPersistence();
    markStart("root");
    if (restore) {
      // The very text just checked, held in memory since: a second check would find the same.
      await deps.applyRestoredBackup(restore.request.backup, validated!);
      if (restore.staged) await deps.clearStagedPortableRestore();
      else await deps.clearPendingRestore();
    }
    return restore !== null;
  }

  /**
   * Clears what no note owns and brings level what a stopped page left behind, then lets other
   * pages have the space.
   */
  async function sweepThenShare(claim: SpaceClaim, restored: boolean): Promise<void> {
    try {
      try {
        // WebKit's listing holds up every other read for its seconds: the texts come first.
        await deps.searchIndexLoaded();
        await deps.removeOrphanTexts();
        // Marks another page holds are its own to take off.
        await deps.catchUpLeftNotes();
      } catch {
        // Texts that failed to load are refilled at the next start; the sweep need not wait.
      }
      await deps.removeOrphanNoteBodies(restored);
    } catch {
      // Spare databases stay until a later start.
    } finally {
      claim.share();
    }
  }

  async function run(): Promise<void> {
    await deps.probeIndexedDB();
    const claim = await deps.claimSpace();
    let restored: boolean;
    try {
      restored = await start(claim.sole);
    } catch (error) {
      claim.share();
      throw error;
    }
    // Only alone: another page's new notes are missing from this page's document. The sweep lists
    // every database, which can take seconds, so the start does not wait for it; other pages do.
    if (claim.sole) void sweepThenShare(claim, restored);
    else claim.share();
  }

  /** Loads the space; true when a backup was restored. */
  async function start(alone: boolean): Promise<boolean> {
    const restored = await loadRoot(alone);
    try {
      await deps.restoreUnsavedChanges(restored);
    } catch (error) {
      // Kept for the next start; the space opens meanwhile with what its stores hold.
      console.error(error);
    }
    await deps.loadSearchIndex();
    deps.workspace.runMigrations();
    const purge = async () => {
      const notYetDue = deps.trashNotYetDue();
      await deps.purgeExpiredNoteData(notYetDue);
      deps.workspace.purgeExpiredTasks(undefined, notYetDue);
    };
    // With sync on, what this copy holds as long in the trash may have been restored or edited on
    // another device meanwhile, and a purge merged with that would delete it everywhere: it waits
    // until the space has caught up with the server.
    const purgeAfterSync = deps.syncEnabled();
    if (!purgeAfterSync) await purge();
    deps.workspace.archiveCompletedBranches();
    // The page stays open for weeks: a check made only at launch would never run again.
    setInterval(tick, ARCHIVE_INTERVAL_MS);
    (deps.onPageVisible ?? whenPageVisible)(tick);
    inBackground(() => deps.requestPersistentStorage());
    inBackground(() => deps.restartSync());
    if (purgeAfterSync) inBackground(() => deps.whenSpaceCaughtUp().then(purge));
    inBackground(() => deps.flushPendingRevocations());
    markStart("ready");
    return restored;
  }

  /** Loads the space for the main screen; every call after the first returns the first promise. */
  function bootstrap(): Promise<void> {
    started ??= run().catch((error: unknown) => {
      refused = error instanceof PendingRestoreError;
      throw error;
    });
    return started;
  }

  /**
   * After a start refused by its restore: drops the restore request and the staged snapshot and
   * reloads, to start with the data as it is. False, with nothing touched, in any other state:
   * once the old data is wiped the request is the only copy left.
   */
  async function discardPendingRestore(): Promise<boolean> {
    if (!refused) return false;
    await deps.clearPendingRestore();
    await deps.clearStagedPortableRestore();
    (deps.reload ?? reloadPage)();
    return true;
  }

  return { bootstrap, discardPendingRestore };
}

/** What the start-up sequence takes from backups and portable snapshots. */
export type RestoreDeps<Snapshot = unknown, Validated = unknown> = Pick<
  BootstrapDeps<Snapshot, Validated>,
  | "peekStagedPortableRestore"
  | "openPortableSnapshot"
  | "clearStagedPortableRestore"
  | "validatePortableBackup"
  | "applyRestoredBackup"
>;

/**
 * The start-up sequence wired to the page's own storage, search index and data lifecycle, with
 * what it starts in sync and publishing once the space is loaded.
 */
export function pageBootstrapDeps<Snapshot, Validated>(
  store: LocalStore,
  searchIndex: Pick<
    SearchIndex,
    "beginLoadingSearchIndex" | "searchIndexLoaded" | "removeOrphanTexts"
  >,
  lifecycle: Pick<DataLifecycle, "purgeExpiredNoteData">,
  restore: RestoreDeps<Snapshot, Validated>,
  started: StartupHooks,
): BootstrapDeps<Snapshot, Validated> {
  return {
    workspace: store.workspace,
    probeIndexedDB: () => probeIndexedDB(),
    claimSpace: () => claimSpace(store.SPACE_ID),
    takePendingRestore: () => takePendingRestore(store.SPACE_ID),
    localVaultKey,
    wipeLocalData: store.wipeLocalData,
    initRootPersistence: () => store.initRootPersistence(),
    restoreUnsavedChanges: store.restoreUnsavedChanges,
    clearPendingRestore,
    removeOrphanNoteBodies: (restored) =>
      removeOrphanNoteBodiesWhenDue(
        store.SPACE_ID,
        (noteId) => store.workspace.notes.has(noteId) || store.workspace.bodies.has(noteId),
        localStorage,
        restored,
      ),
    loadSearchIndex: searchIndex.beginLoadingSearchIndex,
    searchIndexLoaded: searchIndex.searchIndexLoaded,
    catchUpLeftNotes: () => started.catchUpLeftNotes(),
    removeOrphanTexts: searchIndex.removeOrphanTexts,
    trashNotYetDue: () => trashNotYetDue(store.SPACE_ID, store.workspace, localStorage),
    watchTrash: () => void watchedNow(localStorage),
    purgeExpiredNoteData: lifecycle.purgeExpiredNoteData,
    requestPersistentStorage,
    restartSync: () => started.restartSync(),
    syncEnabled: () => started.syncEnabled(),
    whenSpaceCaughtUp: () => started.whenSpaceCaughtUp(),
    flushPendingRevocations: () => started.flushPendingRevocations(),
    ...restore,
  };
}
