import { bindPageEditor } from "../editor/pageEditor";
import { bindPageSpace } from "../hooks/pageSpace";
import { setBootstrap } from "../hooks/startupLinks";
import { syncNoteMeta } from "../notes/pageNotes";
import { isDesktopWindowingAvailable, openNoteWindow } from "../host/noteWindows";
import { bindNotesSeams } from "../panels/notes/notesSeams";
import { createBootstrap, pageBootstrapDeps } from "./bootstrap";
import { createDataLifecycle } from "./lifecycle";
import type { LocalStore } from "./localStore";
import { createNoteHistory } from "./noteHistory";
import * as searchIndex from "./pageSearchIndex";
import * as page from "./persistence";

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
const startup = createBootstrap(pageBootstrapDeps(store, searchIndex.loadSearchIndex, lifecycle));

/** The data lifecycle of the open space. */
export const { createNoteWithBody, purgeNoteCompletely, lockSpaceAndRestart } = lifecycle;
/** Automatic version marks of the open note. */
export const { watchNoteForVersions } = history;
/** Drops a refused restore and starts with the data as it is. */
export const { discardPendingRestore } = startup;

let bound = false;

/** Connects the start-up gates, the views and the editor to the open space; once per page. */
export function bindPageSession(): void {
  if (bound) return;
  bound = true;
  setBootstrap(startup.bootstrap);
  bindPageSpace({ workspace: page.workspace, openNoteBody: page.openNoteBody });
  bindPageEditor();
  bindNotesSeams({
    indexedText: searchIndex.indexedText,
    searchDocs: searchIndex.searchDocs,
    subscribeIndexedText: searchIndex.subscribeIndexedText,
    purgeNoteCompletely: lifecycle.purgeNoteCompletely,
    isDesktopWindowingAvailable,
    // A window the host could not create leaves nothing behind: the offer is withdrawn.
    openNoteWindow: (noteId, title) => void openNoteWindow(noteId, title).catch(() => {}),
  });
}
