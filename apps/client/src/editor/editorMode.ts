// Source or live preview: a setting of this device, never synchronised.
import { writeRecord } from "../storage/durableRecords";

/** `live` (live preview, the default) or `source` (plain Markdown). */
export type EditorMode = "live" | "source";

const KEY = "mivo:editorMode";
const listeners = new Set<(mode: EditorMode) => void>();

/** The stored mode; `live` unless "source" is stored, and when storage cannot be read. */
export function readEditorMode(): EditorMode {
  try {
    return globalThis.localStorage?.getItem(KEY) === "source" ? "source" : "live";
  } catch {
    return "live";
  }
}

/** Stores the mode, then tells every listener at once; a storage error reaches the caller. */
export function writeEditorMode(mode: EditorMode): void {
  writeRecord(KEY, mode);
  for (const listener of [...listeners]) listener(mode);
}

/** Calls `listener` on every change of the mode; returns its removal. */
export function subscribeEditorMode(listener: (mode: EditorMode) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
