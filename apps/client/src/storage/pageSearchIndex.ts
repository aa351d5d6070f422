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

/** The note-text index of the active space. */
export const {
  loadSearchIndex,
  beginLoadingSearchIndex,
  searchIndexLoaded,
  putText,
  removeText,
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
