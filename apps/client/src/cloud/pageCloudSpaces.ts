import { purgeExpiredQuarantine } from "../storage/lifecycle";
import { activeSpaceId } from "../storage/spaces";
import { spaceUploaded } from "../sync/pageSync";
import { createCloudSpaces } from "./cloudSpaces";
import * as session from "./pageCloud";

// Read once at load, exactly as the storage layer binds itself to its space (importing that
// binding here would tie the account calls to the stores' start-up).
const loadedSpaceId = activeSpaceId();

export const {
  adoptCloudSpaces,
  createCloudSpace,
  needsRestartForActiveSpace,
  spacesMissingFromCloud,
  spacesStillUploading,
  spacesNotYetUploaded,
  planMigration,
  migrateToCloud,
} = createCloudSpaces({
  session,
  loadedSpaceId: () => loadedSpaceId,
  purgeExpiredQuarantine: () => purgeExpiredQuarantine(),
  spaceUploaded,
});

export { migrationIsReversible, rollbackMigration } from "./cloudSpaces";
