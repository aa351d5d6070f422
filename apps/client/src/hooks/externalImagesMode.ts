// Whether pictures from other servers load at once: a setting of this device, never synchronised.
import type { ExternalImagesMode } from "@mivo/core";
import { writeRecord } from "../storage/durableRecords";

const KEY = "mivo:externalImages";
const listeners = new Set<(mode: ExternalImagesMode) => void>();

/** The stored mode; `ask` when missing, damaged or unreadable. */
export function readExternalImagesMode(): ExternalImagesMode {
  try {
    return globalThis.localStorage?.getItem(KEY) === "load" ? "load" : "ask";
  } catch {
    return "ask";
  }
}

/** Stores the mode, then tells every listener at once; a storage error reaches the caller. */
export function writeExternalImagesMode(mode: ExternalImagesMode): void {
  writeRecord(KEY, mode);
  for (const listener of [...listeners]) listener(mode);
}

/** Calls `listener` on every change of the mode; returns its removal. */
export function subscribeExternalImagesMode(
  listener: (mode: ExternalImagesMode) => void,
): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
