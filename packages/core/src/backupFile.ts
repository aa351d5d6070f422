import * as Y from "yjs";
import { fromBase64, toBase64 } from "./crypto/base64";

// The backup file: a space's root document and note bodies as whole-state updates in base64 inside
// one JSON text. Version 1 holds one space, version 2 the installation.

export const BACKUP_FORMAT = "mivo-backup";
/** The media type a backup is offered under. */
export const BACKUP_MEDIA_TYPE = "application/vnd.mivo.backup+json";
/** The transaction origin of every update a backup brings in. */
export const BACKUP_IMPORT_ORIGIN = "backup-import";

/** One space as a backup carries it. */
export interface BackupSpaceData {
  root: string;
  noteBodies: Record<string, string>;
}

/** A space of a version 2 file. */
export interface InstallationBackupSpace extends BackupSpaceData {
  id: string;
  name: string;
}

/** A space a version 2 file could not hold, and why. */
export interface SkippedBackupSpace {
  id: string;
  name: string;
  reason: "locked" | "unreadable";
}

/** The translation keys of the three ways a backup text is refused. */
export type BackupErrorKey =
  | "the-file-is-not-a-valid-mivo-backup"
  | "unsupported-mivo-backup-format-or-version"
  | "the-mivo-backup-file-is-damaged-and-cannot-be-restored";

const MESSAGES: Record<BackupErrorKey, string> = {
  "the-file-is-not-a-valid-mivo-backup": "The file is not a valid Mivo backup",
  "unsupported-mivo-backup-format-or-version": "Unsupported Mivo backup format or version",
  "the-mivo-backup-file-is-damaged-and-cannot-be-restored":
    "The Mivo backup file is damaged and cannot be restored",
};

/** A refused backup text; `key` lets the page show the message in the person's language. */
export class BackupFileError extends Error {
  constructor(readonly key: BackupErrorKey) {
    super(MESSAGES[key]);
    this.name = "BackupFileError";
  }
}

/** The whole state of a document as base64 of its version 1 update. */
export function encodeDocState(doc: Y.Doc): string {
  return toBase64(Y.encodeStateAsUpdate(doc));
}

/** The version 1 backup text of one space. */
export function portableBackupText(exportedAt: string, space: BackupSpaceData): string {
  return JSON.stringify({
    format: BACKUP_FORMAT,
    version: 1,
    exportedAt,
    root: space.root,
    noteBodies: space.noteBodies,
  });
}

/** The version 2 backup text of the installation. */
export function installationBackupText(
  exportedAt: string,
  spaces: readonly InstallationBackupSpace[],
  skipped: readonly SkippedBackupSpace[],
): string {
  return JSON.stringify({
    format: BACKUP_FORMAT,
    version: 2,
    exportedAt,
    spaces: spaces.map(({ id, name, root, noteBodies }) => ({ id, name, root, noteBodies })),
    skipped: skipped.map(({ id, name, reason }) => ({ id, name, reason })),
  });
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function spaceRecord(value: unknown): BackupSpaceData | null {
  if (!isObject(value) || typeof value.root !== "string" || !isObject(value.noteBodies)) {
    return null;
  }
  const bodies = value.noteBodies;
  if (!Object.values(bodies).every((body) => typeof body === "string")) return null;
  return { root: value.root, noteBodies: bodies as Record<string, string> };
}

/** The backups a text holds, in order; refuses anything but a complete version 1 or 2 file. */
export function parseBackupText(text: string): BackupSpaceData[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new BackupFileError("the-file-is-not-a-valid-mivo-backup");
  }
  const unsupported = () => new BackupFileError("unsupported-mivo-backup-format-or-version");
  if (!isObject(value) || value.format !== BACKUP_FORMAT || value.version === undefined) {
    throw unsupported();
  }
  if (value.version === 1) {
    const one = spaceRecord(value);
    if (one) return [one];
    throw unsupported();
  }
  if (value.version === 2 && Array.isArray(value.spaces) && Array.isArray(value.skipped)) {
    // A file known to be incomplete is never restored.
    if (value.skipped.length > 0 || value.spaces.length === 0) throw unsupported();
    const spaces = value.spaces.map(spaceRecord);
    if (spaces.every((space): space is BackupSpaceData => space !== null)) return spaces;
  }
  throw unsupported();
}

/**
 * Applies a base64 update to a document; refuses one that decodes but applies as nothing or leaves
 * structs or deletes pending (a version 2 update, a missing dependency).
 */
export function applyBackupUpdate(doc: Y.Doc, base64: string): void {
  const bytes = fromBase64(base64);
  const wasEmpty = doc.store.clients.size === 0;
  Y.applyUpdate(doc, bytes, BACKUP_IMPORT_ORIGIN);
  if (doc.store.pendingStructs !== null || doc.store.pendingDs !== null) {
    throw new Error("the update does not apply completely");
  }
  // A version 2 update read as version 1 decodes as an empty one and adds nothing. The one
  // update that truly holds nothing is the two zero bytes of an empty document.
  const emptyUpdate = bytes.length === 2 && bytes[0] === 0 && bytes[1] === 0;
  if (wasEmpty && doc.store.clients.size === 0 && !emptyUpdate) {
    throw new Error("the update applies as nothing");
  }
}

function damaged(): BackupFileError {
  return new BackupFileError("the-mivo-backup-file-is-damaged-and-cannot-be-restored");
}

// A document only checked needs no random guid: making one costs dozens of random draws, which a
// backup of thousands of bodies pays thousands of times.
const CHECKED_GUID = "mivo:backup-check";

/** Checks every root and body of the text completely; gives the parsed backups. */
export function validateBackupText(text: string): BackupSpaceData[] {
  const backups = parseBackupText(text);
  for (const backup of backups) {
    const root = new Y.Doc({ guid: CHECKED_GUID });
    try {
      applyBackupUpdate(root, backup.root);
      for (const noteId of root.getMap("notes").keys()) {
        if (!Object.hasOwn(backup.noteBodies, noteId)) throw damaged();
      }
    } catch {
      throw damaged();
    } finally {
      root.destroy();
    }
    for (const body of Object.values(backup.noteBodies)) {
      const doc = new Y.Doc({ guid: CHECKED_GUID });
      try {
        applyBackupUpdate(doc, body);
      } catch {
        throw damaged();
      } finally {
        doc.destroy();
      }
    }
  }
  return backups;
}
