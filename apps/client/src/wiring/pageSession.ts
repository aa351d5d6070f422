import { createAutoBackup } from "../backup/autoBackup";
import { createBackups } from "../backup/backups";
import { downloadBlob } from "../backup/downloadBlob";
import { pruneFolderFiles, writeIntoFolder } from "../backup/folders";
import { createMarkdownTransfer } from "../backup/markdownTransfer";
import { createPortableSnapshots, openPortableSnapshot } from "../backup/portableSnapshots";
import { restoreDeps } from "../backup/restoreDeps";
import { reportRestoreProgress } from "../backup/restoreProgress";
import { watchSpaceEdits } from "../backup/spaceEdits";
import { phraseMatchesStoredAccount } from "../cloud/accountPhrase";
import { openCloudSpaceKey } from "@mivo/core";
import {
  cloudKeyring,
  cloudMasterKey,
  eraseCloudDocs,
  finishSpaceDeletion,
  isCloudSessionRejected,
  isCloudUnlocked,
  keyringTakenByWrite,
  pageAccountSeam,
  queueSpaceDeletion,
  readCloudAccount,
  refreshCloudKeyring,
  removeSpaceFromKeyring,
  subscribeCloud,
} from "../cloud/pageCloud";
import { adoptCloudSpaces, createCloudSpace, spacesNotYetUploaded } from "../cloud/pageCloudSpaces";
import { insertWikiLinkAtPoint } from "../editor/wikiLinkDrop";
import { closingWaitsFor, portableInfo } from "../host";
import { isDesktopWindowingAvailable, openNoteWindow } from "../host/noteWindows";
import { bindPageSpace } from "../hooks/pageSpace";
import { setBootstrap } from "../hooks/startupLinks";
import {
  catchUpLeftNotes,
  catchUpNoteMeta,
  completionTitles,
  moveMarkdownTasksToTree,
  pageLinks,
  syncNoteMeta,
  toggleMarkdownTask,
} from "../notes/pageNotes";
import {
  flushPendingRevocations,
  queueRevocation,
  revokeNotePublication,
} from "../publish/pagePublishing";
import { watchReplacedPublications } from "../publish/publishing";
import { createBootstrap, pageBootstrapDeps } from "../storage/bootstrap";
import { openClosedSpace } from "../storage/closedSpace";
import { isSpaceLocked, isVaultSpaceEnvelope, spaceEnvelope, spaceKey } from "../storage/keyStore";
import { createDataLifecycle } from "../storage/lifecycle";
import type { LocalStore } from "../storage/localStore";
import { hasLocalVault, localVaultKey } from "../storage/localVault";
import { createNoteHistory } from "../storage/noteHistory";
import * as searchIndex from "../storage/pageSearchIndex";
import { writePendingRestore } from "../storage/pendingRestore";
import * as page from "../storage/persistence";
import { lookUpSpaceKey } from "../storage/spaceKeyLookup";
import { spaceOpenElsewhere } from "../storage/spaceClaim";
import { activeSpaceId, listSpaces, reloadPage, SPACES_KEY, spaceName } from "../storage/spaces";
import type { AccountHooks, PublishingHooks } from "../storage/storageHooks";
import { isStoreOrigin } from "../storage/storeOrigin";
import { createVaultPackage } from "../storage/vaultPackage";
import * as pageSync from "../sync/pageSync";
import { createSpaceUploads } from "../sync/spaceUploads";
import type { AccountSeam } from "../sync/syncSetup";
import type { PageServices } from "./PageServicesProvider";

// The page's composition root: the one place that knows stores, lifecycle, search, history, sync,
// the account, publishing, backups and the views together. It builds the open space's operations
// once and hands them down; below it, no layer reaches up for what it needs. Switching spaces
// reloads the page, so nothing here is ever rebuilt.

const store: LocalStore = {
  SPACE_ID: page.SPACE_ID,
  workspace: page.workspace,
  ROOT_DB: page.ROOT_DB,
  noteDbName: page.noteDbName,
  initRootPersistence: page.initRootPersistence,
  storedRootState: page.storedRootState,
  rootPersistenceBarrier: page.rootPersistenceBarrier,
  restoreUnsavedChanges: page.restoreUnsavedChanges,
  openNoteBody: page.openNoteBody,
  noteBodyLoaded: page.noteBodyLoaded,
  closeNoteBody: page.closeNoteBody,
  withNoteBody: page.withNoteBody,
  deleteNoteBodyData: page.deleteNoteBodyData,
  closeAllPersistence: page.closeAllPersistence,
  wipeLocalData: page.wipeLocalData,
};

const publishing: PublishingHooks = { revokeNotePublication, queueRevocation };

const account: AccountHooks = {
  isCloudUnlocked,
  cloudKeyring,
  readCloudAccount,
  queueSpaceDeletion,
  eraseCloudDocs,
  removeSpaceFromKeyring,
  finishSpaceDeletion,
};

/**
 * A keyring write that met another device's newer copy took on the spaces made or removed there.
 * They are adopted at once: the page may close before the switcher opens, and the next unlock can
 * no longer tell a space removed elsewhere from one of this device's own.
 */
async function adoptWhatWritesTook(): Promise<void> {
  if (keyringTakenByWrite() && (await refreshCloudKeyring())) await adoptCloudSpaces();
}

const syncAccount: AccountSeam = {
  ...pageAccountSeam,
  async saveSpaceDocsToKeyring(spaceId, names) {
    const saved = await pageAccountSeam.saveSpaceDocsToKeyring(spaceId, names);
    await adoptWhatWritesTook();
    return saved;
  },
};

async function createAccountSpace(name: string): Promise<string | null> {
  const id = await createCloudSpace(name);
  // The page reloads into the new space next, and with it goes what the write learned.
  await adoptWhatWritesTook().catch(() => {});
  return id;
}

/** A moved space's key: in memory, or opened from its envelope with the account's master key. */
async function accountSpaceKey(spaceId: string): Promise<CryptoKey | null> {
  const known = spaceKey(spaceId);
  if (known) return known;
  const envelope = spaceEnvelope(spaceId);
  const master = cloudMasterKey();
  if (!master || !isVaultSpaceEnvelope(envelope)) return null;
  return openCloudSpaceKey(envelope, master);
}

/**
 * Hands up the account's spaces that this page does not show and whose notes here the server
 * lacks (a move into the account says they are on every device): it goes with sync, and stops
 * when the account goes, when a space leaves the keyring, or when another window shows it.
 */
function wireSpaceUploads(): void {
  const uploads = createSpaceUploads({
    waiting: spacesNotYetUploaded,
    shownSomewhere: async (spaceId) =>
      spaceId === page.SPACE_ID ||
      spaceId === activeSpaceId() ||
      (await spaceOpenElsewhere(spaceId, false)),
    spaceKey: accountSpaceKey,
    spaceEnvelope,
    openSpace: openClosedSpace,
    account: syncAccount,
  });
  pageSync.bindSpaceUploads(uploads);
  // The page's own socket back online means the network is back for the closed spaces too.
  pageSync.subscribeSyncStatus((status) => {
    if (status === "online") uploads.start();
  });
  subscribeCloud(() => {
    if (!readCloudAccount() || !isCloudUnlocked() || isCloudSessionRejected())
      return void uploads.stop();
    const spaceId = uploads.uploading();
    if (spaceId && !(spaceId in cloudKeyring().spaces)) void uploads.leaveAlone(spaceId);
  });
  globalThis.addEventListener?.("storage", (event) => {
    if (event.key !== SPACES_KEY) return;
    const spaceId = uploads.uploading();
    // Another window switched to it: that window's own sync hands it up from here.
    if (spaceId && spaceId === activeSpaceId()) void uploads.leaveAlone(spaceId);
  });
}

/** Builds the open space's operations, binds the start-up gates and hands back the views' services. */
function wirePage(): PageServices {
  page.joinStoresToSync(pageSync);
  pageSync.bindPageSync({
    workspace: page.workspace,
    // The space this page opened: another tab's switch changes the registry's active one, and
    // this page's documents must not go up under that space's names and key.
    activeSpaceId: () => page.SPACE_ID,
    spaceEnvelope,
    spaceKey,
    openNoteBody: page.openNoteBody,
    rootPersistenceBarrier: page.rootPersistenceBarrier,
    putText: searchIndex.putText,
    holdText: searchIndex.holdText,
    account: syncAccount,
  });
  wireSpaceUploads();

  const lifecycle = createDataLifecycle({
    store,
    search: searchIndex,
    publishing,
    account,
    stopSync: pageSync.stopSync,
    leaveSpaceAlone: pageSync.leaveSpaceAlone,
  });
  const history = createNoteHistory({ store, putText: searchIndex.putText, syncNoteMeta });
  const backups = createBackups({
    store,
    putText: searchIndex.putText,
    listSpaces,
    isSpaceLocked,
    lookUpSpaceKey,
    writePendingRestore,
    downloadBlob,
    onRestoreProgress: reportRestoreProgress,
  });
  const autoBackup = createAutoBackup({
    completeInstallationBackup: backups.completeInstallationBackup,
    downloadInstallationBackup: backups.downloadInstallationBackup,
    hasAccount: () => readCloudAccount() !== null,
  });
  const markdown = createMarkdownTransfer({
    store,
    createNoteWithBody: lifecycle.createNoteWithBody,
    // Another window may have switched the active space; the export is of this page's.
    spaceName: () => spaceName(store.SPACE_ID),
  });
  const snapshots = createPortableSnapshots({
    portableInfo,
    hasLocalVault,
    localVaultKey,
    createVaultPackage,
    createInstallationBackupRecord: backups.createInstallationBackupRecord,
    writeIntoFolder,
    pruneFolderFiles,
    onSpaceUpdate: (listener) => watchSpaceEdits(page.workspace.doc, listener, isStoreOrigin),
    closingWaitsFor,
  });
  const startup = createBootstrap(
    pageBootstrapDeps(store, searchIndex, lifecycle, restoreDeps(backups), {
      restartSync: pageSync.restartSync,
      syncEnabled: pageSync.syncEnabled,
      whenSpaceCaughtUp: pageSync.whenSpaceCaughtUp,
      flushPendingRevocations,
      catchUpLeftNotes,
    }),
  );

  setBootstrap(startup.bootstrap);
  bindPageSpace({ workspace: page.workspace, openNoteBody: page.openNoteBody });
  // A page a merge left without its note is withdrawn as a purged note's page is.
  watchReplacedPublications(page.workspace, (slug) => {
    queueRevocation(slug).then(
      () => flushPendingRevocations(),
      (error: unknown) => console.error(error),
    );
  });

  return {
    shell: {
      createNoteWithBody: lifecycle.createNoteWithBody,
      purgeNoteCompletely: lifecycle.purgeNoteCompletely,
      watchNoteForVersions: history.watchNoteForVersions,
    },
    editor: {
      syncNoteMeta,
      holdNoteMeta: searchIndex.holdText,
      catchUpNoteMeta,
      toggleMarkdownTask,
      moveMarkdownTasksToTree,
      completionTitles,
    },
    canvas: { createNoteWithBody: lifecycle.createNoteWithBody },
    notes: {
      indexedText: searchIndex.indexedText,
      hasIndexedText: searchIndex.hasIndexedText,
      indexedTextVersion: searchIndex.indexedTextVersion,
      searchDocs: searchIndex.searchDocs,
      subscribeIndexedText: searchIndex.subscribeIndexedText,
      purgeNoteCompletely: lifecycle.purgeNoteCompletely,
      insertWikiLinkAtPoint,
      isDesktopWindowingAvailable,
      // A window the host could not create leaves nothing behind: the offer is withdrawn.
      openNoteWindow: (noteId, title) => void openNoteWindow(noteId, title).catch(() => {}),
    },
    panels: {
      indexedText: searchIndex.indexedText,
      indexedTextVersion: searchIndex.indexedTextVersion,
      subscribeIndexedText: searchIndex.subscribeIndexedText,
      searchDocs: searchIndex.searchDocs,
      withNoteBody: page.withNoteBody,
      syncNoteMeta,
      links: pageLinks,
    },
    versions: {
      listNoteVersions: history.listNoteVersions,
      readNoteVersionText: history.readNoteVersionText,
      saveNoteVersion: history.saveNoteVersion,
      restoreNoteVersion: history.restoreNoteVersion,
      readNoteText: history.readNoteText,
    },
    backup: {
      backups,
      auto: autoBackup,
      exportMarkdownFolder: markdown.exportMarkdownFolder,
      importMarkdownFolder: markdown.importMarkdownFolder,
      startPortableSnapshots: snapshots.startPortableSnapshots,
      openPortableSnapshot,
      reload: reloadPage,
    },
    spaces: {
      spaceId: page.SPACE_ID,
      lockSpaceAndRestart: lifecycle.lockSpaceAndRestart,
      deleteSpaceCompletely: lifecycle.deleteSpaceCompletely,
      refreshCloudKeyring,
      adoptCloudSpaces,
      createCloudSpace: createAccountSpace,
      phraseMatchesAccount: phraseMatchesStoredAccount,
    },
  };
}

let services: PageServices | null = null;

/** Wires the open space once per page and hands back the same services at every later call. */
export function bindPageSession(): PageServices {
  services ??= wirePage();
  return services;
}
