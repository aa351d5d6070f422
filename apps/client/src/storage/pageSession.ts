import { createAutoBackup } from "../backup/autoBackup";
import { bindBackupSeams } from "../backup/backupSeams";
import { createBackups } from "../backup/backups";
import { downloadBlob } from "../backup/downloadBlob";
import { pruneFolderFiles, writeIntoFolder } from "../backup/folders";
import { createMarkdownTransfer } from "../backup/markdownTransfer";
import { createPortableSnapshots, openPortableSnapshot } from "../backup/portableSnapshots";
import { restoreDeps } from "../backup/restoreDeps";
import { reportRestoreProgress } from "../backup/restoreProgress";
import { watchSpaceEdits } from "../backup/spaceEdits";
import { bindCanvasSeams } from "../canvas/canvasSeams";
import { portableInfo } from "../host";
import { readCloudAccount } from "../sync/stubs";
import { bindPageEditor } from "../editor/pageEditor";
import { bindPageSpace } from "../hooks/pageSpace";
import { setBootstrap } from "../hooks/startupLinks";
import { isDesktopWindowingAvailable, openNoteWindow } from "../host/noteWindows";
import { pageLinks, syncNoteMeta } from "../notes/pageNotes";
import { bindPanelSeams } from "../panels/panelSeams";
import { bindNotesSeams } from "../panels/notes/notesSeams";
import { bindSpaceSeams } from "../panels/spaces/spaceSeams";
import { bindVersionsSeams } from "../panels/versions/versionsSeams";
import { pageAccountSeam } from "../cloud/pageCloud";
import { bindPageSync } from "../sync/pageSync";
import { createBootstrap, pageBootstrapDeps } from "./bootstrap";
import { createDataLifecycle } from "./lifecycle";
import type { LocalStore } from "./localStore";
import { createNoteHistory } from "./noteHistory";
import * as searchIndex from "./pageSearchIndex";
import { isSpaceLocked, spaceEnvelope, spaceKey } from "./keyStore";
import { hasLocalVault, localVaultKey } from "./localVault";
import { writePendingRestore } from "./pendingRestore";
import * as page from "./persistence";
import { lookUpSpaceKey } from "./spaceKeyLookup";
import { isStoreOrigin } from "./storeOrigin";
import { activeSpace, activeSpaceId, listSpaces, reloadPage } from "./spaces";
import { createVaultPackage } from "./vaultPackage";

// The page's one open space with everything bound to it: the start-up sequence, the data lifecycle,
// note history and the editor's outside operations. Switching spaces reloads the page.

const store: LocalStore = {
  SPACE_ID: page.SPACE_ID,
  workspace: page.workspace,
  ROOT_DB: page.ROOT_DB,
  noteDbName: page.noteDbName,
  initRootPersistence: page.initRootPersistence,
  rootPersistenceBarrier: page.rootPersistenceBarrier,
  openNoteBody: page.openNoteBody,
  noteBodyLoaded: page.noteBodyLoaded,
  closeNoteBody: page.closeNoteBody,
  withNoteBody: page.withNoteBody,
  deleteNoteBodyData: page.deleteNoteBodyData,
  closeAllPersistence: page.closeAllPersistence,
  wipeLocalData: page.wipeLocalData,
};

const lifecycle = createDataLifecycle({ store, search: searchIndex });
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
  spaceName: () => activeSpace().name,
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
});
const startup = createBootstrap(
  pageBootstrapDeps(store, searchIndex.beginLoadingSearchIndex, lifecycle, restoreDeps(backups)),
);

/** The data lifecycle of the open space. */
export const {
  createNoteWithBody,
  purgeNoteCompletely,
  lockSpaceAndRestart,
  deleteSpaceCompletely,
} = lifecycle;
/** Version marks of the open space's notes. */
export const {
  watchNoteForVersions,
  listNoteVersions,
  readNoteVersionText,
  saveNoteVersion,
  restoreNoteVersion,
} = history;
/** Drops a refused restore and starts with the data as it is. */
export const { discardPendingRestore } = startup;

let bound = false;

/** Connects the start-up gates, the views and the editor to the open space; once per page. */
export function bindPageSession(): void {
  if (bound) return;
  bound = true;
  bindPageSync({
    workspace: page.workspace,
    activeSpaceId,
    spaceEnvelope,
    spaceKey,
    openNoteBody: page.openNoteBody,
    rootPersistenceBarrier: page.rootPersistenceBarrier,
    putText: searchIndex.putText,
    account: pageAccountSeam,
  });
  setBootstrap(startup.bootstrap);
  bindPageSpace({ workspace: page.workspace, openNoteBody: page.openNoteBody });
  bindPageEditor();
  bindCanvasSeams({ createNoteWithBody: lifecycle.createNoteWithBody });
  bindNotesSeams({
    indexedText: searchIndex.indexedText,
    searchDocs: searchIndex.searchDocs,
    subscribeIndexedText: searchIndex.subscribeIndexedText,
    purgeNoteCompletely: lifecycle.purgeNoteCompletely,
    isDesktopWindowingAvailable,
    // A window the host could not create leaves nothing behind: the offer is withdrawn.
    openNoteWindow: (noteId, title) => void openNoteWindow(noteId, title).catch(() => {}),
  });
  bindPanelSeams({
    indexedText: searchIndex.indexedText,
    indexedTextVersion: searchIndex.indexedTextVersion,
    subscribeIndexedText: searchIndex.subscribeIndexedText,
    searchDocs: searchIndex.searchDocs,
    withNoteBody: page.withNoteBody,
    syncNoteMeta,
    links: pageLinks,
  });
  bindVersionsSeams({
    listNoteVersions,
    readNoteVersionText,
    saveNoteVersion,
    restoreNoteVersion,
    readNoteText: (noteId) => page.withNoteBody(noteId, (md) => md.toString()),
  });
  bindBackupSeams({
    backups,
    auto: autoBackup,
    exportMarkdownFolder: markdown.exportMarkdownFolder,
    importMarkdownFolder: markdown.importMarkdownFolder,
    startPortableSnapshots: snapshots.startPortableSnapshots,
    openPortableSnapshot,
    reload: reloadPage,
  });
  bindSpaceSeams({
    spaceId: page.SPACE_ID,
    lockSpaceAndRestart,
    deleteSpaceCompletely,
  });
}
