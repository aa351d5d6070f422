import { readCloudAccount } from "../cloud/pageCloud";
import { resolveTitleCandidates } from "../notes/pageNotes";
import { withNoteBody, workspace } from "../storage/persistence";
import { createPublishing } from "./publishing";

// The page's publishing, over the active space and the page's account. The store reaches these
// through the start-up sequence and the data lifecycle, so each binding is read when called.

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
});
