import * as Y from "yjs";
import {
  hideDocName,
  LOCAL_ORIGIN,
  parseNote,
  ulid,
  Workspace,
  type NoteInit,
  type NoteMeta,
  type SpaceKeyEnvelope,
} from "@mivo/core";
import { tr } from "../i18n";
import { DeletionBlockedError, deleteSpaceDatabases } from "./databases";
import { recordsKept } from "./durableRecords";
import { forgetNoteFolds } from "./foldRecords";
import { isErrorObject } from "./idb";
import { removeSpaceEnvelope, spaceEnvelope, writeSpaceEnvelope } from "./keyStore";
import type { LocalStore } from "./localStore";
import { setPurgeBlock } from "./purgeBlock";
import type { SearchIndex } from "./searchIndex";
import {
  dropQuarantineRecord,
  quarantinedSpaces,
  quarantineHasExpired,
  type QuarantinedSpace,
} from "./quarantine";
import {
  deleteSpace,
  LEGACY_SPACE_ID,
  listSpaces,
  reloadPage,
  setSpaceDatabaseDeleter,
} from "./spaces";
import { otherSpaceHolders } from "./spaceClaim";
import { beginSpaceErasure, endSpaceErasure } from "./spaceErasures";
import { reportStorageFailure, type StorageFailureScope } from "./storageFailure";
import { unboundHooks, type AccountHooks, type PublishingHooks } from "./storageHooks";

export type { AccountHooks, PublishingHooks } from "./storageHooks";

/**
 * What the data lifecycle works on: the page's store and the layers data also lives in. The page
 * hands in publishing, the account and sync; left out, their calls throw with their names.
 */
export interface DataLifecycleDeps {
  store: LocalStore;
  search: Pick<SearchIndex, "putText" | "removeText" | "closeSearchIndex">;
  publishing?: PublishingHooks;
  account?: AccountHooks;
  stopSync?: () => void;
  /** Stops handing up a closed space for the rest of the page; settles once its stores closed. */
  leaveSpaceAlone?: (spaceId: string) => Promise<void>;
  reportFailure?: (scope: StorageFailureScope, error: unknown) => void;
}

/** Options of a purge: `force` goes on when the publication cannot be withdrawn now. */
export interface PurgeOptions {
  force?: boolean;
}

function messageOf(error: unknown): string {
  return isErrorObject(error) ? error.message : "";
}

/** Whether the space document holds anything a person made. */
export function holdsContent(workspace: Workspace): boolean {
  return (
    workspace.notes.size > 0 ||
    workspace.tasks.size > 0 ||
    workspace.canvases.size > 0 ||
    workspace.projects.size > 0
  );
}

/** The operations that create or destroy a note or a space across every layer it lives in. */
export function createDataLifecycle(deps: DataLifecycleDeps) {
  const { store, search } = deps;
  const { workspace } = store;
  const publishing = deps.publishing ?? unboundHooks<PublishingHooks>("publishing");
  const account = deps.account ?? unboundHooks<AccountHooks>("account");
  const stopSync = deps.stopSync ?? unboundHooks<{ stopSync(): void }>("sync").stopSync;
  const leaveSpaceAlone =
    deps.leaveSpaceAlone ??
    unboundHooks<{ leaveSpaceAlone(spaceId: string): Promise<void> }>("sync").leaveSpaceAlone;
  const reportFailure = deps.reportFailure ?? reportStorageFailure;
  setSpaceDatabaseDeleter(deleteSpaceDatabases);

  /**
   * Creates a note whose text is on disk and in the search index when this resolves. The text is
   * stored before the note is made: a page that dies between the two leaves a body no note owns
   * (swept later), never a note that lost its text.
   */
  async function createNoteWithBody(body: string, fields: NoteInit = {}): Promise<NoteMeta> {
    const parsed = parseNote(body);
    const { body: _body, updated: _updated, id: given, created, title, tags, ...others } = fields;
    const id = given ?? ulid();
    const text = await store.withNoteBody(id, async (md, opened) => {
      if (body !== "" && md.length === 0) {
        const insert = () => md.insert(0, body);
        if (md.doc) md.doc.transact(insert, LOCAL_ORIGIN);
        else insert();
      }
      // A failed write must fail the creation: an import would otherwise report notes it lost.
      await opened.durable();
      return md.toString();
    });
    const note = workspace.transact(() => {
      const made = workspace.createNote({
        id,
        ...(created === undefined ? {} : { created }),
        title: title ?? parsed.title,
        tags: tags ?? parsed.tags,
      });
      // The document's own creation keeps only names and times; the rest is set in the same step.
      if (Object.values(others).some((value) => value !== undefined)) {
        workspace.updateNote(made.id, others);
      }
      return made;
    });
    await search.putText(note.id, text);
    return workspace.getNote(note.id) ?? note;
  }

  /** Removes a purged note's search entry, body database and folds. */
  async function dropNoteData(ids: readonly string[]): Promise<void> {
    forgetNoteFolds(ids);
    await Promise.all(ids.flatMap((id) => [search.removeText(id), store.deleteNoteBodyData(id)]));
  }

  /**
   * Purges a note from every layer. A published note's page is withdrawn first: its record holds
   * the only slug that can withdraw it. When that fails the purge is blocked (false), unless forced.
   */
  async function purgeNoteCompletely(id: string, options: PurgeOptions = {}): Promise<boolean> {
    const note = workspace.getNote(id);
    if (note?.published) {
      try {
        await publishing.revokeNotePublication(note);
      } catch (error) {
        if (!options.force) {
          setPurgeBlock({
            noteId: id,
            title: note.title,
            reason: messageOf(error) || tr("the-publishing-server-is-unavailable"),
          });
          return false;
        }
        // Kept before the purge: after it, the queue is the page's only record.
        await publishing.queueRevocation(note.published.slug);
      }
    }
    workspace.purgeNote(id);
    await dropNoteData([id]);
    return true;
  }

  /**
   * Purges notes trashed more than 30 days ago but those in `keep`. A published one goes only once
   * its page is withdrawn; until then it stays in the trash, tried again at the next start. The
   * start does not wait on the service for it: with a service to ask, sync is on, and the purge
   * runs once the space has caught up.
   */
  async function purgeExpiredNoteData(keep: ReadonlySet<string>): Promise<void> {
    const expired = new Set(workspace.expiredNotes().filter((id) => !keep.has(id)));
    for (const id of expired) {
      const note = workspace.getNote(id);
      if (!note?.published) continue;
      try {
        await publishing.revokeNotePublication(note);
      } catch {
        // Its record stays, and with it the note.
      }
    }
    // Decided after the withdrawals: a note may have come due, or been published on another
    // device, while they waited.
    const kept = new Set(keep);
    for (const id of workspace.expiredNotes()) {
      if (!expired.has(id) || workspace.getNote(id)?.published) kept.add(id);
    }
    await dropNoteData(workspace.purgeExpiredNotes(undefined, kept));
  }

  /** The hidden server names of the open space's documents, from its envelope's salt. */
  async function openSpaceDocNames(spaceId: string, salt: string): Promise<string[]> {
    const plain = [
      `${spaceId}/root`,
      ...[...workspace.notes.keys()].map((n) => `${spaceId}/note:${n}`),
    ];
    return Promise.all(plain.map((name) => hideDocName(salt, name)));
  }

  /**
   * Erases an account space on the server and in the keyring; true when done or not an account
   * space, with the account id when a pending deletion was recorded.
   */
  async function eraseAccountSpace(
    spaceId: string,
    active: boolean,
  ): Promise<{ ok: boolean; accountId?: string }> {
    if (!account.isCloudUnlocked()) return { ok: true };
    const entry = account.cloudKeyring()?.spaces[spaceId];
    if (!entry) return { ok: true };
    // Under the account's id this device may hold a space of its own (every installation's
    // first is `default`): the account's space, its documents and its key are not this one's.
    if (entry.envelope?.nameSalt !== spaceEnvelope(spaceId)?.nameSalt) return { ok: true };
    const names = [...(entry.docs ?? [])];
    if (active) {
      const envelope = spaceEnvelope(spaceId);
      if (!envelope) return { ok: false };
      for (const name of await openSpaceDocNames(spaceId, envelope.nameSalt)) {
        if (!names.includes(name)) names.push(name);
      }
    }
    if (names.length === 0) return { ok: false };
    const accountId = account.readCloudAccount()?.account.id;
    if (!accountId) return { ok: false };
    account.queueSpaceDeletion(accountId, spaceId, names);
    if (!(await account.eraseCloudDocs(names))) return { ok: false };
    if (!(await account.removeSpaceFromKeyring(spaceId))) return { ok: false };
    return { ok: true, accountId };
  }

  /** Withdraws every page of the open space, queueing what cannot be withdrawn now. */
  async function withdrawOpenSpacePublications(): Promise<void> {
    for (const note of workspace.listNotes()) {
      if (!note.published) continue;
      try {
        await publishing.revokeNotePublication(note);
      } catch {
        await publishing.queueRevocation(note.published.slug);
      }
    }
  }

  /**
   * Closes every store, runs a strict deletion, and when it is refused records the page's storage
   * failure: the stores stay closed, and edits made after this must not look saved.
   */
  async function closeAndDelete<T>(remove: () => Promise<T>): Promise<T> {
    stopSync();
    await store.closeAllPersistence();
    try {
      return await remove();
    } catch (error) {
      // The overlay that follows offers a restart, not "Try again": say what works from there.
      const told =
        error instanceof DeletionBlockedError
          ? new Error(tr("mivo-is-open-in-another-tab-or-window-close-it-and-press-restart-mivo"))
          : error;
      reportFailure({ kind: "root" }, told);
      throw told;
    }
  }

  /**
   * Deletes a space on the account server first and on this device second; false when refused
   * (the last space, the server unreachable, nothing to erase it by).
   */
  async function deleteSpaceCompletely(spaceId: string): Promise<boolean> {
    // Decided before anything is erased or closed: refusing afterwards would leave the server
    // emptied, or this page running on closed stores.
    if (!listSpaces().some((space) => space.id !== spaceId)) return false;
    const active = spaceId === store.SPACE_ID;
    // Another page's open databases would stop the deletion half-way, the rest already gone.
    const holders = await otherSpaceHolders(spaceId, active);
    if (holders === "elsewhere") throw new DeletionBlockedError();
    const alone = holders === "none";
    // A closed space being handed up would put back on the server what is erased there, and its
    // open databases would stop the deletion here.
    if (!active) await leaveSpaceAlone(spaceId);
    const erased = await eraseAccountSpace(spaceId, active);
    if (!erased.ok) return false;
    let deleted: boolean;
    if (active) {
      await withdrawOpenSpacePublications();
      deleted = await closeAndDelete(async () => {
        await search.closeSearchIndex();
        return deleteSpace(spaceId, store.SPACE_ID, alone);
      });
    } else {
      await search.closeSearchIndex();
      deleted = await deleteSpace(spaceId, store.SPACE_ID, alone);
    }
    if (deleted && erased.accountId) account.finishSpaceDeletion(erased.accountId, spaceId);
    return deleted;
  }

  async function storedRootHoldsContent(): Promise<boolean> {
    const stored = new Workspace(store.SPACE_ID);
    try {
      Y.applyUpdate(stored.doc, await store.storedRootState());
      return holdsContent(stored);
    } finally {
      stored.destroy();
    }
  }

  /**
   * Gives the open, empty space its first key envelope: its plain databases are wiped first, then
   * the envelope is written and the page reloads, so stores and sync are built with the key.
   */
  async function lockSpaceAndRestart(envelope: SpaceKeyEnvelope): Promise<void> {
    // Windows share the databases but not their documents: another may have written notes since
    // this page loaded, and the wipe would take them with it.
    if (holdsContent(workspace) || (await storedRootHoldsContent())) {
      throw new Error(
        tr(
          "this-space-already-contains-notes-and-cannot-be-encrypted-in-place-safely-export-a-backup-from-data-and-attach-it-in-a-new-password-protected-space",
        ),
      );
    }
    const noteIds = [...new Set([...workspace.notes.keys(), ...workspace.bodies.keys()])];
    const alone = (await otherSpaceHolders(store.SPACE_ID, true)) === "none";
    await search.closeSearchIndex();
    await closeAndDelete(async () => {
      await store.wipeLocalData(noteIds, alone);
      // Only now: an envelope over plain data left by a refused wipe would fail every later start.
      writeSpaceEnvelope(store.SPACE_ID, envelope);
    });
    // A reload cuts off the envelope's copy while it is being written.
    await recordsKept().catch(() => {});
    reloadPage();
  }

  return {
    createNoteWithBody,
    purgeNoteCompletely,
    purgeExpiredNoteData,
    deleteSpaceCompletely,
    lockSpaceAndRestart,
  };
}

/** The data lifecycle of one page. */
export type DataLifecycle = ReturnType<typeof createDataLifecycle>;

/**
 * Deletes a quarantined space's databases, envelope and record; false when the deletion fails.
 * Raises `DeletionBlockedError` while another window holds the space.
 */
async function purgeQuarantineRecord(record: QuarantinedSpace): Promise<boolean> {
  // A window that still shows the space blocks the deletion, which then goes through unseen once
  // that window closes, and the next start ends the erasure: a space put back meanwhile would go.
  const holders = await otherSpaceHolders(record.id, false);
  if (holders === "elsewhere") throw new DeletionBlockedError();
  try {
    // Recorded first: a purge cut short is finished at the next start, not put back half empty.
    await beginSpaceErasure(record.id);
    await deleteSpaceDatabases(record.id, record.id === LEGACY_SPACE_ID, holders === "none");
  } catch (error) {
    if (error instanceof DeletionBlockedError) throw error;
    return false;
  }
  removeSpaceEnvelope(record.id);
  dropQuarantineRecord(record.id);
  await endSpaceErasure(record.id);
  return true;
}

/** Purges every quarantined space whose term is over; a space whose deletion fails waits. */
export async function purgeExpiredQuarantine(now: number = Date.now()): Promise<string[]> {
  const purged: string[] = [];
  for (const record of quarantinedSpaces()) {
    if (!quarantineHasExpired(record, now)) continue;
    try {
      if (await purgeQuarantineRecord(record)) purged.push(record.id);
    } catch (error) {
      if (!(error instanceof DeletionBlockedError)) throw error;
    }
  }
  return purged;
}

/**
 * Purges one quarantined space now; false without a record or when the deletion fails. Raises
 * `DeletionBlockedError` while another window holds the space, which a person can close.
 */
export async function purgeQuarantinedSpace(spaceId: string): Promise<boolean> {
  const record = quarantinedSpaces().find((entry) => entry.id === spaceId);
  return record ? purgeQuarantineRecord(record) : false;
}
