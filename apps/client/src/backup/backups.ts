import * as Y from "yjs";
import {
  adoptReservedTags,
  applyBackupUpdate,
  BACKUP_MEDIA_TYPE,
  BackupFileError,
  copyWorkspaceInto,
  encodeDocState,
  installationBackupText,
  manualBackupFilename,
  portableBackupText,
  RESERVED_TAG_DEFAULTS,
  tagIsUnder,
  validateBackupText,
  Workspace,
  type BackupSpaceData,
  type InstallationBackupSpace,
  type ReservedTagKind,
  type SkippedBackupSpace,
} from "@mivo/core";
import { tr } from "../i18n";
import { EncryptedPersistence } from "../storage/EncryptedPersistence";
import { PlainPersistence } from "../storage/PlainPersistence";
import { noteDbNameIn, rootDbName } from "../storage/databaseNames";
import { databaseExists } from "../storage/databases";
import { inPool, mapInPool } from "./pool";
import type { LocalStore } from "../storage/localStore";
import type { PendingRestore } from "../storage/pendingRestore";
import type { Space } from "../storage/spaces";

const RESERVED_TAG_KINDS = Object.keys(RESERVED_TAG_DEFAULTS) as ReservedTagKind[];

/** How long another space's store may take to load before the space counts as unreadable. */
export const OTHER_SPACE_LOAD_MS = 15_000;
/** Note bodies a restore writes at the same time. */
export const RESTORE_BODIES_AT_ONCE = 8;
/**
 * Note bodies a backup reads at the same time: each waits on its own database most of the time,
 * and only these few are open at once.
 */
export const BACKUP_BODIES_AT_ONCE = 16;

/** The backup text that was read and the spaces that could not be. */
export interface InstallationBackup {
  text: string;
  skipped: SkippedBackupSpace[];
}

/** The refusal of a backup that could not read every space; names them for a way to unlock. */
export class SpacesNotReadError extends Error {
  constructor(readonly skipped: readonly SkippedBackupSpace[]) {
    super(
      tr("cloud-backup-could-not-read-spaces", { spaces: skipped.map((s) => s.name).join(", ") }),
    );
    this.name = "SpacesNotReadError";
  }
}

/** What backups and restores work on. */
export interface BackupDeps {
  store: Pick<
    LocalStore,
    "SPACE_ID" | "workspace" | "withNoteBody" | "closeNoteBody" | "rootPersistenceBarrier"
  >;
  putText(noteId: string, text: string): Promise<void>;
  listSpaces(): Space[];
  isSpaceLocked(spaceId: string): boolean;
  /** The space's key when it is in memory or opens with a key that is. */
  lookUpSpaceKey(spaceId: string): Promise<CryptoKey | null>;
  writePendingRestore(request: PendingRestore): Promise<void>;
  /** Offers a file download; settles once the file is saved where the shell reports it. */
  downloadBlob(data: Blob, fileName: string): void | Promise<void>;
  now?: () => number;
  log?: (message: string) => void;
  /** Told how many of a restore's note bodies are written, of how many, as they are written. */
  onRestoreProgress?(done: number, total: number): void;
  loadTimeoutMs?: number;
}

type Store = EncryptedPersistence | PlainPersistence;

function whenLoaded(store: Store, timeoutMs: number): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(tr("storage-did-not-open"))), timeoutMs);
    const settle = () => {
      clearTimeout(timer);
      if (store.failure) reject(store.failure);
      else resolve();
    };
    if (store.synced) settle();
    else store.once("synced", settle);
  });
}

/** Bodies keyed by note id, in the order of the ids. */
function bodiesById(ids: readonly string[], bodies: readonly string[]): Record<string, string> {
  const byId: Record<string, string> = {};
  ids.forEach((id, i) => (byId[id] = bodies[i]!));
  return byId;
}

/** Turns a refused backup text into the person's language. */
function translated(error: unknown): unknown {
  return error instanceof BackupFileError ? new Error(tr(error.key)) : error;
}

/**
 * A backup text that passed the whole check, with the backups it holds. Only the check makes one,
 * so that applying it can skip a second check of every body: thousands of updates applied twice
 * before a restore shows its first count.
 */
export class ValidatedBackup {
  readonly #text: string;

  private constructor(
    text: string,
    readonly backups: readonly BackupSpaceData[],
  ) {
    this.#text = text;
  }

  /** Raises a translated error unless every root and body of the text applies. */
  static of(text: string): ValidatedBackup {
    try {
      return new ValidatedBackup(text, validateBackupText(text));
    } catch (error) {
      throw translated(error);
    }
  }

  /** The backups `text` holds when this is its check, else null. */
  backupsOf(text: string): readonly BackupSpaceData[] | null {
    return this.#text === text ? this.backups : null;
  }
}

/** Backups of the open space and the installation, their validation, and the restore. */
export function createBackups(deps: BackupDeps) {
  const now = deps.now ?? Date.now;
  const loadTimeoutMs = deps.loadTimeoutMs ?? OTHER_SPACE_LOAD_MS;
  const { workspace } = deps.store;

  /** Raises a translated error unless every root and body of the text applies. */
  function validatePortableBackup(text: string): ValidatedBackup {
    return ValidatedBackup.of(text);
  }

  /** The open space, bodies first: a note created meanwhile is then caught by validation. */
  async function readOpenSpace(): Promise<BackupSpaceData> {
    const ids = workspace.listNotes().map((note) => note.id);
    const bodies = await mapInPool(ids, BACKUP_BODIES_AT_ONCE, (id) =>
      deps.store
        .withNoteBody(
          id,
          (md) => {
            if (!md.doc) {
              throw new Error(tr("the-body-of-note-value-is-not-attached-to-a-document", { id }));
            }
            return encodeDocState(md.doc);
          },
          { readOnly: true },
        )
        .catch((error: unknown) => {
          // Which note: the person can open it, or delete it, and save the backup again.
          const title = workspace.getNote(id)?.title || tr("untitled");
          const reason = error instanceof Error ? error.message : String(error);
          throw new Error(tr("the-note-value-could-not-be-read-value", { title, reason }));
        }),
    );
    return { root: encodeDocState(workspace.doc), noteBodies: bodiesById(ids, bodies) };
  }

  function openStore(name: string, doc: Y.Doc, key: CryptoKey | null): Store {
    return key ? new EncryptedPersistence(name, doc, key) : new PlainPersistence(name, doc);
  }

  /** Reads a document from its own database and closes it again. */
  async function readStored(name: string, key: CryptoKey | null, guid: string): Promise<Y.Doc> {
    const doc = new Y.Doc({ guid, gc: false });
    const store = openStore(name, doc, key);
    try {
      await whenLoaded(store, loadTimeoutMs);
    } finally {
      await store.destroy();
    }
    return doc;
  }

  /** Another space, read from its own databases one document at a time. */
  async function readOtherSpace(spaceId: string, key: CryptoKey | null): Promise<BackupSpaceData> {
    const root = await readStored(rootDbName(spaceId), key, `mivo:${spaceId}`);
    try {
      const ids = [...root.getMap("notes").keys()];
      const bodies = await mapInPool(ids, BACKUP_BODIES_AT_ONCE, async (noteId) => {
        const name = noteDbNameIn(spaceId, noteId);
        // Never opened: reading it must not leave an empty database behind.
        if (!(await databaseExists(name))) return encodeDocState(new Y.Doc());
        const body = await readStored(name, key, `mivo:note:${noteId}`);
        try {
          return encodeDocState(body);
        } finally {
          body.destroy();
        }
      });
      return { root: encodeDocState(root), noteBodies: bodiesById(ids, bodies) };
    } finally {
      root.destroy();
    }
  }

  /** A version 1 backup of the open space, validated. */
  async function createPortableBackup(): Promise<string> {
    const space = await readOpenSpace();
    const text = portableBackupText(new Date(now()).toISOString(), space);
    validatePortableBackup(text);
    return text;
  }

  /** A version 2 backup of every space that could be read, naming the others. */
  async function createInstallationBackupRecord(): Promise<InstallationBackup> {
    const spaces: InstallationBackupSpace[] = [];
    const skipped: SkippedBackupSpace[] = [];
    for (const { id, name } of deps.listSpaces()) {
      if (id === deps.store.SPACE_ID) {
        spaces.push({ id, name, ...(await readOpenSpace()) });
        continue;
      }
      const key = await deps.lookUpSpaceKey(id);
      if (!key && deps.isSpaceLocked(id)) {
        skipped.push({ id, name, reason: "locked" });
        continue;
      }
      try {
        spaces.push({ id, name, ...(await readOtherSpace(id, key)) });
      } catch {
        skipped.push({ id, name, reason: "unreadable" });
      }
    }
    const text = installationBackupText(new Date(now()).toISOString(), spaces, skipped);
    if (skipped.length === 0) validatePortableBackup(text);
    return { text, skipped };
  }

  /** The text of a version 2 backup. */
  async function createInstallationBackup(): Promise<string> {
    return (await createInstallationBackupRecord()).text;
  }

  /** The version 2 backup, refused when any space could not be read. */
  async function completeInstallationBackup(): Promise<string> {
    const { text, skipped } = await createInstallationBackupRecord();
    if (skipped.length > 0) throw new SpacesNotReadError(skipped);
    return text;
  }

  function blobOf(text: string): Blob {
    return new Blob([text], { type: BACKUP_MEDIA_TYPE });
  }

  /** Offers the open space's backup as a download; settles once the shell has saved it. */
  async function downloadPortableBackup(
    fileName: string = manualBackupFilename(new Date(now())),
  ): Promise<void> {
    await deps.downloadBlob(blobOf(await createPortableBackup()), fileName);
  }

  /** Offers the installation's backup; nothing is offered when a space could not be read. */
  async function downloadInstallationBackup(
    fileName: string = manualBackupFilename(new Date(now())),
  ): Promise<void> {
    await deps.downloadBlob(blobOf(await completeInstallationBackup()), fileName);
  }

  /**
   * Validates the text, unless `validated` is its check (the data section checks a chosen file
   * at once), and files the restore request that the next start carries out.
   */
  async function requestRestoreFromBackup(
    text: string,
    validated?: ValidatedBackup,
  ): Promise<void> {
    if (!validated?.backupsOf(text)) validatePortableBackup(text);
    const previousNoteIds = workspace.listNotes().map((note) => note.id);
    await deps.writePendingRestore({ backup: text, previousNoteIds, spaceId: deps.store.SPACE_ID });
  }

  /**
   * Retags the copies of `source`'s notes from its reserved tag names to the open space's, so
   * that its decks and templates stay decks and templates there.
   */
  function moveUnderReservedTags(source: Workspace, ids: ReadonlyMap<string, string>): void {
    const moves = RESERVED_TAG_KINDS.flatMap((kind) => {
      const from = source.reservedTag(kind);
      const to = workspace.reservedTag(kind);
      return from === to ? [] : [{ from, to }];
    });
    if (moves.length === 0) return;
    workspace.transact(() => {
      for (const note of source.listNotes()) {
        const copy = workspace.getNote(ids.get(note.id) ?? "");
        if (!copy) continue;
        // Both names at once, from the tags as they were: one move never feeds the other.
        const tags = [
          ...new Set(
            copy.tags.map((tag) => {
              const move = moves.find(({ from }) => tagIsUnder(tag, from));
              return move ? move.to + tag.slice(move.from.length) : tag;
            }),
          ),
        ];
        if (tags.length !== copy.tags.length || tags.some((tag, i) => tag !== copy.tags[i]))
          workspace.updateNote(copy.id, { tags });
      }
    });
  }

  /**
   * Copies every space of the backup into the emptied open space, with new ids. The start checks
   * the text before its wipe and hands that check on (`validated`); any other text is checked here.
   */
  async function applyRestoredBackup(text: string, validated?: ValidatedBackup): Promise<void> {
    const backups = validated?.backupsOf(text) ?? ValidatedBackup.of(text).backups;
    for (const backup of backups) {
      const source = new Workspace("backup-source");
      try {
        applyBackupUpdate(source.doc, backup.root);
        const { ids, skipped } = copyWorkspaceInto(source, workspace);
        // The space a restore emptied takes the one backed-up space's settings, or its decks
        // and templates, tagged under renamed reserved tags, would be decks and templates no more.
        // Of several spaces in one file none is this space's own: its settings stay, and each
        // space's copies move under its reserved tags instead.
        if (backups.length === 1) {
          adoptReservedTags(workspace, source);
          const reminder = source.dailyReminder();
          if (reminder) workspace.setDailyReminder(reminder);
        } else {
          moveUnderReservedTags(source, ids);
        }
        const bodies = Object.entries(backup.noteBodies).flatMap(([oldId, body]) => {
          const copyId = ids.get(oldId);
          return copyId === undefined || !source.notes.has(oldId) ? [] : [{ copyId, body }];
        });
        const total = bodies.length;
        let done = 0;
        deps.onRestoreProgress?.(done, total);
        // A few bodies at a time: each waits on its own database most of the time, and a few
        // open connections are still far from thousands.
        await inPool(bodies, RESTORE_BODIES_AT_ONCE, async ({ copyId, body }) => {
          // Its store may be bound to a body instance the root update has since replaced.
          await deps.store.closeNoteBody(copyId);
          const text = await deps.store.withNoteBody(copyId, async (md, opened) => {
            if (!md.doc)
              throw new Error(
                tr("the-body-of-note-value-is-not-attached-to-a-document", { id: copyId }),
              );
            applyBackupUpdate(md.doc, body);
            await opened.durable();
            return md.toString();
          });
          await deps.putText(copyId, text);
          deps.onRestoreProgress?.(++done, total);
        });
        if (skipped > 0)
          (deps.log ?? console.warn)(`Восстановление: пропущено записей — ${skipped}`);
      } finally {
        source.destroy();
      }
    }
    // The request is removed once this resolves: copies still being written would be lost with it.
    await deps.store.rootPersistenceBarrier();
  }

  return {
    createPortableBackup,
    createInstallationBackup,
    createInstallationBackupRecord,
    completeInstallationBackup,
    downloadPortableBackup,
    downloadInstallationBackup,
    requestRestoreFromBackup,
    validatePortableBackup,
    applyRestoredBackup,
  };
}

/** The backups bound to one space. */
export type Backups = ReturnType<typeof createBackups>;
