import { readCloudAccount } from "../cloud/pageCloud";
import { resolveTitleCandidates } from "../notes/pageNotes";
import { recordsKept, removeRecord, writeRecord } from "../storage/durableRecords";
import { readStored } from "../storage/pageStorage";
import { withNoteBody, workspace } from "../storage/persistence";
import type { KeyValueStore } from "../sync/cursors";
import { createPublishing } from "./publishing";

// The page's publishing, over the active space and the page's account. The store reaches these
// through the start-up sequence and the data lifecycle, so each binding is read when called.

// A queued slug is the only record left of a page whose note was purged: the queue is kept as the
// space records are, so that a crash seconds after the purge does not lose it.
const records: KeyValueStore = {
  getItem: readStored,
  setItem: writeRecord,
  removeItem: removeRecord,
  key: (index) => globalThis.localStorage.key(index),
  get length() {
    return globalThis.localStorage.length;
  },
};

export const {
  publicationState,
  publicationRemoteState,
  publishNote,
  revokeNotePublication,
  revokeSlug,
  queueRevocation,
  flushPendingRevocations,
  pendingRevocations,
} = createPublishing({
  get workspace() {
    return workspace;
  },
  withNoteBody: (noteId, reader) => withNoteBody(noteId, reader),
  resolveTitleCandidates: (target) => resolveTitleCandidates(target),
  readCloudAccount: () => readCloudAccount(),
  storage: () => records,
  recordsKept,
});
