import { closingWaitsFor } from "../host/bridge";
import { isSpaceLocked, spaceKey } from "./keyStore";
import { SPACE_ID, withNoteBody, workspace } from "./persistence";
import { createSearchIndex } from "./searchIndex";

// The page's note-text index, bound to the active space once: its database name is chosen here, so
// one space's search never finds another's notes.

const index = createSearchIndex({
  spaceId: SPACE_ID,
  workspace,
  spaceKey,
  isSpaceLocked,
  withNoteBody,
});

/** Records a note's text; a seal comes before its write, for which a closing window waits. */
export function putText(noteId: string, text: string): Promise<void> {
  return closingWaitsFor(index.putText(noteId, text));
}

/** Forgets a note's text; a window closed meanwhile waits for it as for `putText`. */
export function removeText(noteId: string): Promise<void> {
  return closingWaitsFor(index.removeText(noteId));
}

/** The note-text index of the active space. */
export const {
  loadSearchIndex,
  beginLoadingSearchIndex,
  searchIndexLoaded,
  holdText,
  pendingTexts,
  settlePendingText,
  removeOrphanTexts,
  indexedText,
  hasIndexedText,
  indexedFoldedText,
  indexedTextVersion,
  indexedTextsChangedSince,
  subscribeIndexedText,
  searchDocs,
  closeSearchIndex,
} = index;
