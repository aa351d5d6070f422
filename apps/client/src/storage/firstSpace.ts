import { canListDatabases, DeletionBlockedError, deleteSpaceDatabases } from "./databases";
import { otherSpaceHolders } from "./spaceClaim";
import { LEGACY_SPACE_ID, needsFirstSpaceSetup } from "./spaces";

/**
 * Strictly deletes whatever lies under the first space's database names while no registry exists:
 * sealed with a key whose envelope is gone, it can never open, and a new first space written
 * beside it would fail to load. Called by a first run right before it writes anything.
 */
export async function clearFirstSpaceLeftovers(): Promise<void> {
  // Without a listing there is nothing to find, and the first run goes on as it always did.
  if (!needsFirstSpaceSetup() || !canListDatabases()) return;
  // With no page holding the space, what holds a database is a page going away: waited for.
  const holders = await otherSpaceHolders(LEGACY_SPACE_ID, false);
  if (holders === "elsewhere") throw new DeletionBlockedError();
  await deleteSpaceDatabases(LEGACY_SPACE_ID, true, holders === "none");
}
