import type { RestoreDeps } from "../storage/bootstrap";
import type { Backups, ValidatedBackup } from "./backups";
import {
  clearStagedPortableRestore,
  openPortableSnapshot,
  peekStagedPortableRestore,
  type PortableSnapshot,
} from "./portableSnapshots";

/** What the start-up sequence takes from the bound backups and the staged snapshot. */
export function restoreDeps(
  backups: Pick<Backups, "validatePortableBackup" | "applyRestoredBackup">,
): RestoreDeps<PortableSnapshot, ValidatedBackup> {
  return {
    peekStagedPortableRestore,
    openPortableSnapshot,
    clearStagedPortableRestore,
    validatePortableBackup: backups.validatePortableBackup,
    applyRestoredBackup: backups.applyRestoredBackup,
  };
}
