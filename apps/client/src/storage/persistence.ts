import { Workspace } from "@mivo/core";
import { deleteSpaceDatabases } from "./databases";
import { isSpaceLocked, spaceKey } from "./keyStore";
import { attachNoteToSync, detachNoteFromSync, stopSync } from "../sync/pageSync";
import { createLocalStore } from "./localStore";
import { watchPageLeaving } from "./pageLeaving";
import { activeSpaceId, setSpaceDatabaseDeleter } from "./spaces";

// The page's binding to its active space. Switching spaces reloads the page, so nothing here ever
// rebinds. Connecting the stores is left to the start-up sequence: a restore must delete the old
// databases before anything connects to them.

/** The active space id, read once when the page loads. */
export const SPACE_ID: string = activeSpaceId();
/** The page's one workspace. */
export const workspace = new Workspace(SPACE_ID);

const local = createLocalStore({
  spaceId: SPACE_ID,
  workspace,
  spaceKey,
  isSpaceLocked,
  sync: { stopSync, attachNoteToSync, detachNoteFromSync },
  leaving: watchPageLeaving(),
});

/** The database of the active space's root document. */
export const ROOT_DB: string = local.ROOT_DB;
/** The active space's stores, note bodies and databases. */
export const {
  noteDbName,
  initRootPersistence,
  rootPersistenceBarrier,
  openNoteBody,
  noteBodyLoaded,
  closeNoteBody,
  withNoteBody,
  deleteNoteBodyData,
  closeAllPersistence,
  wipeLocalData,
} = local;

setSpaceDatabaseDeleter(deleteSpaceDatabases);
