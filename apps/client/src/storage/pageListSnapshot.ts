import { isSpaceLocked, spaceKey } from "./keyStore";
import { createListSnapshots } from "./listSnapshot";
import { SPACE_ID } from "./persistence";

/** The notes list's snapshot record of the active space. */
export const { readListSnapshot, writeListSnapshot } = createListSnapshots({
  spaceId: SPACE_ID,
  spaceKey,
  isSpaceLocked,
});
