import { Workspace } from "@mivo/core";
import { createLocalStore, type SyncHooks } from "./localStore";
import { createSearchIndex } from "./searchIndex";

// A space the page does not show, opened with its key for sync alone: its own document, its note
// bodies and its note-text index, in its own databases, as its page would open them.

/** The stores of a closed space. */
export function openClosedSpace(
  spaceId: string,
  key: CryptoKey,
  sync: SyncHooks,
  failed: (error: unknown) => void,
) {
  const workspace = new Workspace(spaceId);
  const local = createLocalStore({
    spaceId,
    workspace,
    spaceKey: () => key,
    isSpaceLocked: () => true,
    // A store's failure stops sync from the report below, in the same call stack.
    sync: { ...sync, stopSync: () => {} },
    // Nothing the person wrote is in these stores' memory, only what came from the server, which
    // keeps it: a failure is no failure of the page's own saving. The space's own document
    // failing ends the upload; a note's body failing leaves that note waiting (its load
    // rejects, and sync offers the others), and its barrier keeps its cursor where it was.
    reportFailure: (scope, error) => {
      if (scope.kind !== "root") return;
      sync.stopSync();
      failed(error);
    },
    stashUnsaved: async () => {},
  });
  const index = createSearchIndex({
    spaceId,
    workspace,
    spaceKey: () => key,
    isSpaceLocked: () => true,
    withNoteBody: local.withNoteBody,
  });
  return {
    workspace,
    load: () => local.initRootPersistence(),
    openNoteBody: local.openNoteBody,
    rootPersistenceBarrier: local.rootPersistenceBarrier,
    // Texts that arrive are indexed as the open space's are: the list shows them when it opens.
    putText: index.putText,
    holdText: index.holdText,
    close: async () => {
      await Promise.all([local.closeAllPersistence(), index.closeSearchIndex()]);
    },
  };
}
