import { closingWaitsFor } from "../host/bridge";
import { isSpaceLocked, spaceKey } from "./keyStore";
import { createListSnapshots, type ListSnapshot } from "./listSnapshot";
import { SPACE_ID } from "./persistence";

const snapshots = createListSnapshots({
  spaceId: SPACE_ID,
  spaceKey,
  isSpaceLocked,
});

/** The notes list's snapshot record of the active space. */
export const { readListSnapshot } = snapshots;

/** Stores the list's snapshot; written as the page goes, after a seal and an open: waited for. */
export function writeListSnapshot(snapshot: ListSnapshot): Promise<void> {
  return closingWaitsFor(snapshots.writeListSnapshot(snapshot));
}
