import { writeStored } from "../storage/pageStorage";
import { PORTABLE_RESTORE_KEY, type PortableSnapshot } from "./stubs";

// Portable snapshots as the local first run sees them. No snapshot reader exists yet: nothing is
// taken for a snapshot, so every chosen file is read as a vault package.

/** Whether the text is a portable snapshot. */
export function isPortableSnapshotText(_text: string): boolean {
  return false;
}

/** The parsed snapshot, or null when it is not one. */
export function parsePortableSnapshot(_text: string): PortableSnapshot | null {
  return null;
}

/** Keeps the whole snapshot text for the start-up sequence, which opens it with the vault key. */
export function stagePortableRestore(text: string): void {
  writeStored(PORTABLE_RESTORE_KEY, text);
}
