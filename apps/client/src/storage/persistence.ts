import { Workspace } from "@mivo/core";
import { closingWaitsFor } from "../host/bridge";
import { deleteSpaceDatabases } from "./databases";
import { isSpaceLocked, spaceKey } from "./keyStore";
import { createLocalStore, type SyncHooks } from "./localStore";
import { watchPageLeaving } from "./pageLeaving";
import { activeSpaceId, setSpaceDatabaseDeleter } from "./spaces";

// The page's binding to its active space. Switching spaces reloads the page, so nothing here ever
// rebinds. Connecting the stores is left to the start-up sequence: a restore must delete the old
// databases before anything connects to them. Sync is built above this layer: the page's wiring
// joins it to the stores before anything opens a body.

/** The active space id, read once when the page loads. */
export const SPACE_ID: string = activeSpaceId();
/** The page's one workspace. */
export const workspace = new Workspace(SPACE_ID);

let joined: SyncHooks | null = null;

/** Joins the page's stores to the page's sync; once, by the wiring. */
export function joinStoresToSync(sync: SyncHooks): void {
  if (joined) throw new Error("the page's stores are already joined to sync");
  joined = sync;
}

function sync(): SyncHooks {
  if (!joined) throw new Error("the page's stores are not joined to sync: the wiring joins them");
  return joined;
}

const local = createLocalStore({
  spaceId: SPACE_ID,
  workspace,
  spaceKey,
  isSpaceLocked,
  sync: {
    // Nothing can have connected before the join, so a failure then has nothing to stop.
    stopSync: () => joined?.stopSync(),
    attachNoteToSync: (noteId, doc, loaded, durable) =>
      sync().attachNoteToSync(noteId, doc, loaded, durable),
    detachNoteFromSync: (noteId) => sync().detachNoteFromSync(noteId),
  },
  leaving: watchPageLeaving(closingWaitsFor),
});

/** The database of the active space's root document. */
export const ROOT_DB: string = local.ROOT_DB;
/** The active space's stores, note bodies and databases. */
export const {
  noteDbName,
  initRootPersistence,
  storedRootState,
  rootPersistenceBarrier,
  restoreUnsavedChanges,
  openNoteBody,
  noteBodyLoaded,
  closeNoteBody,
  withNoteBody,
  deleteNoteBodyData,
  closeAllPersistence,
  wipeLocalData,
} = local;

setSpaceDatabaseDeleter(deleteSpaceDatabases);
