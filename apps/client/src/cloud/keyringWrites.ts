import {
  decryptKeyring,
  encryptKeyring,
  type KeyringContents,
  type KeyringSpace,
} from "@mivo/core";
import type { CloudKeyring } from "@mivo/protocol";
import * as api from "./cloudApi";
import { CloudError } from "./cloudApi";
import type { CloudStorage, SessionCore, StoredCloudAccount } from "./sessionTypes";

// Writes to the account keyring and the two-stage deletion of a space's server data. A stale write
// is never forced: on a conflict the change is applied on top of the server's copy, once.

export const PENDING_DELETIONS_KEY = "mivo:pendingSpaceDeletions";

/** A space whose server data is still being deleted. */
export interface PendingSpaceDeletion {
  accountId: string;
  spaceId: string;
  docs: string[];
}

const text = (v: unknown): v is string => typeof v === "string" && v !== "";

/** The queued deletions; anything malformed is dropped. */
export function readPendingDeletions(storage: CloudStorage): PendingSpaceDeletion[] {
  let value: unknown;
  try {
    value = JSON.parse(storage.getItem(PENDING_DELETIONS_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.flatMap((r: unknown) => {
    if (typeof r !== "object" || r === null) return [];
    const { accountId, spaceId, docs } = r as Record<string, unknown>;
    if (!text(accountId) || !text(spaceId)) return [];
    if (!Array.isArray(docs) || docs.length === 0 || !docs.every(text)) return [];
    return [{ accountId, spaceId, docs: docs as string[] }];
  });
}

const union = (a: readonly string[], b: readonly string[]) => [...new Set([...a, ...b])];

function collides(existing: KeyringSpace | undefined, incoming: KeyringSpace): boolean {
  return existing !== undefined && existing.envelope?.nameSalt !== incoming.envelope.nameSalt;
}

function mergeSpace(existing: KeyringSpace | undefined, incoming: KeyringSpace): KeyringSpace {
  if (!existing) return incoming;
  const docs = union(existing.docs ?? [], incoming.docs ?? []);
  return docs.length === 0 ? incoming : { ...incoming, docs };
}

const withSpace = (contents: KeyringContents, id: string, entry: KeyringSpace) => ({
  spaces: { ...contents.spaces, [id]: entry },
});

function without(contents: KeyringContents, id: string): KeyringContents {
  const spaces = { ...contents.spaces };
  delete spaces[id];
  return { spaces };
}

const is401 = (error: unknown) => error instanceof CloudError && error.status === 401;

/** The keyring writes and the deletion queue of one session. */
export function createKeyringWrites(core: SessionCore) {
  const ready = (): { record: StoredCloudAccount; key: CryptoKey } | null => {
    const record = core.readCloudAccount();
    const key = core.masterKey();
    return record && key ? { record, key } : null;
  };

  async function upload(
    record: StoredCloudAccount,
    key: CryptoKey,
    baseRevision: number,
    contents: KeyringContents,
  ) {
    const { iv, payload } = await encryptKeyring(key, contents);
    return api.putKeyring(record.serverUrl, record.token, {
      baseRevision,
      iv,
      payload,
      spaceIds: Object.keys(contents.spaces),
    });
  }

  async function accept(
    from: number,
    contents: KeyringContents,
    stored: CloudKeyring,
    removed?: string[],
  ) {
    const record = core.readCloudAccount();
    // Another write or a refresh landed a later revision while this one was on its way, and that
    // one holds this. Lower with nothing else landed is a restored service, and is taken.
    const moved = record !== null && record.keyringRevision !== from;
    if (moved && stored.revision <= record.keyringRevision) return;
    core.setKeyring(contents, removed, true);
    if (record)
      await core.writeRecord({ ...record, keyringRevision: stored.revision, keyringBlob: stored });
  }

  // The spaces a newer server copy no longer holds, leaving out the one this write touches.
  function removedBy(record: StoredCloudAccount, server: CloudKeyring, copy: KeyringContents) {
    if (server.revision <= record.keyringRevision) return undefined;
    return Object.keys(core.keyring().spaces).filter((id) => !(id in copy.spaces));
  }

  /**
   * One write with one retry on the server's copy. `change` builds the next contents from a copy,
   * or null to refuse (nothing is uploaded then).
   */
  async function write(
    change: (copy: KeyringContents, fromServer: boolean) => KeyringContents | null,
  ): Promise<boolean> {
    const open = ready();
    if (!open) return false;
    const { record, key } = open;
    try {
      const next = change(core.keyring(), false);
      if (!next) return false;
      const first = await upload(record, key, record.keyringRevision, next);
      if (first.ok && first.keyring)
        return (await accept(record.keyringRevision, next, first.keyring), true);
      if (!first.keyring) return false;
      const opened = await decryptKeyring(key, first.keyring);
      if (!opened) return false;
      // A copy no newer than the one held comes from a service restored from an older backup:
      // what it lacks was lost there, not removed elsewhere, and goes back up with the change.
      const server =
        first.keyring.revision <= record.keyringRevision
          ? { spaces: { ...core.keyring().spaces, ...opened.spaces } }
          : opened;
      const merged = change(server, true);
      if (!merged) return false;
      const removed = removedBy(record, first.keyring, server);
      const second = await upload(record, key, first.keyring.revision, merged);
      if (!second.ok || !second.keyring) return false;
      await accept(record.keyringRevision, merged, second.keyring, removed);
      return true;
    } catch (error) {
      if (is401(error)) return false;
      throw error;
    }
  }

  /** Adds or replaces one entry; never replaces a different space under the same id. */
  function saveSpaceToKeyring(spaceId: string, entry: KeyringSpace): Promise<boolean> {
    const held = core.keyring().spaces[spaceId];
    if (collides(held, entry)) return Promise.resolve(false);
    // What this device meant to write; on a conflict it lands on the server's entry.
    const meant = mergeSpace(held, entry);
    return write((copy, fromServer) => {
      if (!fromServer) return withSpace(copy, spaceId, meant);
      const there = copy.spaces[spaceId];
      return collides(there, entry) ? null : withSpace(copy, spaceId, mergeSpace(there, meant));
    });
  }

  /** Records the documents of a space the keyring holds; never adds a space. */
  async function saveSpaceDocsToKeyring(spaceId: string, names: string[]): Promise<boolean> {
    const held = core.keyring().spaces[spaceId];
    if (!held) return false;
    const recorded = held.docs ?? [];
    if (names.every((n) => recorded.includes(n))) return true;
    const entry = { ...held, docs: union(recorded, names) };
    return write((copy) => {
      const there = copy.spaces[spaceId];
      // A copy without the space says it was deleted elsewhere: recording names must not revive it.
      if (!there || collides(there, entry)) return null;
      return withSpace(copy, spaceId, mergeSpace(there, entry));
    });
  }

  /** Takes a space out of the keyring; true when it no longer holds it. */
  async function removeSpaceFromKeyring(spaceId: string): Promise<boolean> {
    if (!ready()) return false;
    if (!(spaceId in core.keyring().spaces)) return true;
    return write((copy) => without(copy, spaceId));
  }

  /** Asks the service to delete documents; true only when it did. */
  async function eraseCloudDocs(names: string[]): Promise<boolean> {
    const open = ready();
    if (!open || names.length === 0) return false;
    return api.deleteDocs(open.record.serverUrl, open.record.token, names).then(
      () => true,
      () => false,
    );
  }

  /** Reads the keyring again; true when a newer one was taken. */
  async function refreshCloudKeyring(): Promise<boolean> {
    const open = ready();
    if (!open) return false;
    const { record, key } = open;
    let remote: CloudKeyring | null;
    try {
      remote = (await api.fetchKeyring(record.serverUrl, record.token)).keyring;
    } catch {
      return core.handOnWrittenCopy();
    }
    // Equal is nothing new; lower is a restored service, whose copy cannot prove removals. Asked
    // of the record as it is now: a write of this device may have gone past the copy read.
    if (!remote) return core.handOnWrittenCopy();
    const read = remote;
    const newer = () => {
      const now = core.readCloudAccount();
      return now && read.revision > now.keyringRevision ? now : null;
    };
    if (!newer()) return core.handOnWrittenCopy();
    const opened = await core.openKeyring(key, read);
    const current = newer();
    if (!current) return core.handOnWrittenCopy();
    const held = Object.keys(core.keyring().spaces);
    core.setKeyring(
      opened,
      held.filter((id) => !(id in opened.spaces)),
    );
    core.handOnWrittenCopy();
    await core.writeRecord({ ...current, keyringRevision: read.revision, keyringBlob: read });
    return true;
  }

  const pendingSpaceDeletions = () => readPendingDeletions(core.storage);

  function writeQueue(list: PendingSpaceDeletion[]): void {
    core.storage.setItem(PENDING_DELETIONS_KEY, JSON.stringify(list));
  }

  const same = (accountId: string, spaceId: string) => (r: PendingSpaceDeletion) =>
    r.accountId === accountId && r.spaceId === spaceId;

  /** Records a pending deletion, joining names into an existing record (moved to the end). */
  function queueSpaceDeletion(accountId: string, spaceId: string, names: string[]): void {
    const list = pendingSpaceDeletions();
    const old = list.find(same(accountId, spaceId));
    const rest = list.filter((r) => !same(accountId, spaceId)(r));
    writeQueue([...rest, { accountId, spaceId, docs: union(old?.docs ?? [], names) }]);
  }

  /** Drops a pending deletion record. */
  function finishSpaceDeletion(accountId: string, spaceId: string): void {
    writeQueue(pendingSpaceDeletions().filter((r) => !same(accountId, spaceId)(r)));
  }

  /** Retries this account's deletions; the ids whose server stages are now done. */
  async function retryPendingSpaceDeletions(): Promise<string[]> {
    const record = core.readCloudAccount();
    if (!record) return [];
    const done: string[] = [];
    for (const pending of pendingSpaceDeletions()) {
      if (pending.accountId !== record.account.id) continue;
      if (!(await eraseCloudDocs(pending.docs))) continue;
      if (!(await removeSpaceFromKeyring(pending.spaceId))) continue;
      done.push(pending.spaceId);
    }
    return done;
  }

  return {
    saveSpaceToKeyring,
    saveSpaceDocsToKeyring,
    removeSpaceFromKeyring,
    eraseCloudDocs,
    refreshCloudKeyring,
    pendingSpaceDeletions,
    queueSpaceDeletion,
    finishSpaceDeletion,
    retryPendingSpaceDeletions,
  };
}
