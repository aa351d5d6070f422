import {
  createCloudSpaceKey,
  hideDocName,
  openCloudSpaceKey,
  rewrapSpaceForVault,
  ulid,
  validVaultSpaceEnvelope,
  type KeyringContents,
  type KeyringSpace,
  type VaultSpaceEnvelope,
} from "@mivo/core";
import { tr } from "../i18n";
import {
  isPasswordSpaceEnvelope,
  isVaultSpaceEnvelope,
  rememberKey,
  spaceEnvelope,
  spaceKey,
  writeSpaceEnvelope,
} from "../storage/keyStore";
import { databaseExists, listDatabaseNames } from "../storage/databases";
import { isSpaceDatabase, noteIdOfDatabase, rootDbName } from "../storage/databaseNames";
import { localVaultKey } from "../storage/localVault";
import { recordsKept, removeRecord, writeRecord } from "../storage/durableRecords";
import { isRecord, parseJson, readStored } from "../storage/pageStorage";
import { quarantineSpace } from "../storage/quarantine";
import {
  activeSpaceId,
  adoptSpace,
  initialiseCloudSpace,
  isSpaceId,
  LEGACY_SPACE_ID,
  listSpaces,
  needsFirstSpaceSetup,
  needsQuarantineReplacement,
  switchSpace,
} from "../storage/spaces";

// The bridge between the account keyring (which spaces exist, and their keys) and this device's
// registry (which spaces it shows). Nothing here regenerates a key: a space keeps the key its
// notes are sealed with, whatever wraps it.

/** What adoption did to this device's spaces. */
export interface AdoptionResult {
  added: string[];
  kept: string[];
  failed: string[];
  removed: string[];
}

/** What a move into the account would do. */
export interface MigrationPlan {
  ready: { id: string; name: string; envelope: VaultSpaceEnvelope }[];
  blocked: { id: string; name: string }[];
  /** Spaces whose id the account already gives to another space: they stay on this device. */
  clashing: { id: string; name: string }[];
}

/** What a move into the account did. */
export interface MigrationResult {
  moved: string[];
  blocked: string[];
  reversible: boolean;
}

/** The envelopes spaces had before the last move into the account, by space id. */
export const PRE_CLOUD_ENVELOPES_KEY = "mivo:preCloudEnvelopes";

/** What the bridge needs of the account session. */
export interface CloudSpacesSession {
  cloudMasterKey(): CryptoKey | null;
  cloudKeyring(): KeyringContents;
  readCloudAccount(): { account: { id: string } } | null;
  spacesRemovedElsewhere(): string[];
  removedSpaceSalt(id: string): string | undefined;
  saveSpaceToKeyring(spaceId: string, entry: KeyringSpace): Promise<boolean>;
  retryPendingSpaceDeletions(): Promise<string[]>;
  finishSpaceDeletion(accountId: string, spaceId: string): void;
  removalsAdopted(ids: string[]): void;
}

export interface CloudSpacesEnv {
  session: CloudSpacesSession;
  /** The space the storage layer bound itself to when the page loaded. */
  loadedSpaceId: () => string;
  purgeExpiredQuarantine(): Promise<unknown>;
  /** Whether the account's server holds everything of the space that this device held. */
  spaceUploaded(spaceId: string): boolean;
}

/**
 * Whether a keyring entry can be a space here. The owner's other devices wrote it, whatever
 * version they run; an id outside the system's own would own other spaces' databases.
 */
function isUsableEntry(id: string, entry: unknown): entry is KeyringSpace {
  return (
    isSpaceId(id) &&
    isRecord(entry) &&
    typeof entry.name === "string" &&
    validVaultSpaceEnvelope(entry.envelope)
  );
}

const ADOPTION_LOCK = "mivo:adoption";

/**
 * Runs `run` once every earlier adoption of this page, and of the profile's other tabs where the
 * platform has locks, is done: two at once would each make a replacement space.
 */
function afterOtherAdoptions<T>(queue: { tail: Promise<unknown> }, run: () => Promise<T>) {
  const locks = (globalThis.navigator as Navigator | undefined)?.locks;
  const next = queue.tail.then(() =>
    locks && typeof locks.request === "function"
      ? (locks.request(ADOPTION_LOCK, run) as Promise<T>)
      : run(),
  );
  queue.tail = next.catch(() => {});
  return next;
}

/** Adoption, account spaces and the move into an account, over one session. */
export function createCloudSpaces({
  session,
  loadedSpaceId,
  purgeExpiredQuarantine,
  spaceUploaded,
}: CloudSpacesEnv) {
  if (!spaceUploaded) throw new Error("The account's spaces need the sync record (spaceUploaded)");
  const knownIds = () => new Set(listSpaces().map((space) => space.id));
  // While no registry was written, `listSpaces` answers a made-up entry that is no space.
  const registeredIds = () => (needsFirstSpaceSetup() ? [] : listSpaces().map((s) => s.id));

  function register(id: string, name: string): void {
    if (needsFirstSpaceSetup()) initialiseCloudSpace(id, name);
    else adoptSpace(id, name);
  }

  function freshId(): string {
    const known = knownIds();
    let id = ulid();
    while (known.has(id)) id = ulid();
    return id;
  }

  /**
   * Whether this device's space of a removed id is the space the account removed: under the same
   * id it may hold one of its own (every installation's first is `default`), kept out of the
   * account, which must stay.
   */
  function isRemovedSpace(id: string): boolean {
    const salt = session.removedSpaceSalt(id);
    return salt === undefined || spaceEnvelope(id)?.nameSalt === salt;
  }

  const adoptions = { tail: Promise.resolve() as Promise<unknown> };

  /** Brings the keyring's spaces onto this device and takes away those deleted elsewhere. */
  function adoptCloudSpaces(): Promise<AdoptionResult> {
    return afterOtherAdoptions(adoptions, adopt);
  }

  async function adopt(): Promise<AdoptionResult> {
    const result: AdoptionResult = { added: [], kept: [], failed: [], removed: [] };
    const master = session.cloudMasterKey();
    if (!master) return result;
    let completed: string[] = [];
    try {
      completed = await session.retryPendingSpaceDeletions();
    } catch {
      // The queue stays for the next unlock; the notes here must open meanwhile.
    }
    const known = new Set(registeredIds());
    for (const [id, entry] of Object.entries(session.cloudKeyring().spaces)) {
      if (!isUsableEntry(id, entry)) {
        result.failed.push(id);
        continue;
      }
      if (known.has(id)) {
        const local = spaceEnvelope(id);
        // A registered space without an envelope is plain: its data is not under any key.
        if (local === null) {
          result.failed.push(id);
          continue;
        }
        // The same id can be another space (every installation's first is `default`): its key
        // would open nothing here, and the local space would fail at every unlock.
        if (local.nameSalt === entry.envelope?.nameSalt) {
          const key = await openCloudSpaceKey(entry.envelope, master);
          if (key) rememberKey(id, key);
        }
        result.kept.push(id);
        continue;
      }
      const key = await openCloudSpaceKey(entry.envelope, master);
      if (!key) {
        result.failed.push(id);
        continue;
      }
      writeSpaceEnvelope(id, entry.envelope);
      rememberKey(id, key);
      register(id, entry.name);
      known.add(id);
      result.added.push(id);
    }

    const removedIds = [...new Set([...session.spacesRemovedElsewhere(), ...completed])];
    const localIds = registeredIds();
    if (needsQuarantineReplacement(localIds, removedIds.filter(isRemovedSpace))) {
      const id = freshId();
      const { key, envelope } = await createCloudSpaceKey(master);
      writeSpaceEnvelope(id, envelope);
      rememberKey(id, key);
      adoptSpace(id, tr("space"));
    }
    const accountId = session.readCloudAccount()?.account.id;
    const finish = (id: string) => {
      if (accountId && completed.includes(id)) session.finishSpaceDeletion(accountId, id);
    };
    let reload = false;
    const settled: string[] = [];
    for (const id of removedIds) {
      if (!registeredIds().includes(id) || !isRemovedSpace(id)) {
        finish(id);
        settled.push(id);
        continue;
      }
      const wasActive = activeSpaceId() === id;
      if (!quarantineSpace(id)) continue;
      result.removed.push(id);
      if (wasActive) reload = true;
      finish(id);
      settled.push(id);
    }
    await purgeExpiredQuarantine();

    const inKeyring = session.cloudKeyring().spaces;
    for (const id of registeredIds()) {
      if (id in inKeyring || spaceKey(id)) continue;
      const envelope = spaceEnvelope(id);
      if (!isVaultSpaceEnvelope(envelope)) continue;
      const key = await openCloudSpaceKey(envelope, master);
      if (key) rememberKey(id, key);
    }
    // The keyring's new revision is kept already: a removal lost in a crash now would never
    // come again.
    await recordsKept();
    session.removalsAdopted(settled);
    if (reload) switchSpace(activeSpaceId());
    return result;
  }

  /** Creates a space in the account first, then here; its id, or null when the keyring refused. */
  async function createCloudSpace(name: string): Promise<string | null> {
    const master = session.cloudMasterKey();
    if (!master) return null;
    const id = needsFirstSpaceSetup() ? loadedSpaceId() : freshId();
    const { key, envelope } = await createCloudSpaceKey(master);
    // Offline counts as not saved: a key no other device can learn is worse than no space.
    const saved = await session.saveSpaceToKeyring(id, { name, envelope }).catch(() => false);
    if (!saved) return null;
    writeSpaceEnvelope(id, envelope);
    rememberKey(id, key);
    register(id, name);
    return id;
  }

  /** Whether only a reload puts the running page onto the active space. */
  function needsRestartForActiveSpace(): boolean {
    return activeSpaceId() !== loadedSpaceId();
  }

  /**
   * Whether the keyring's space of this id is another space than this device's: every
   * installation's first space is `default`, so ids alone do not tell.
   */
  function clashesWithKeyring(id: string): boolean {
    const entry = session.cloudKeyring().spaces[id];
    const local = spaceEnvelope(id);
    return entry !== undefined && local !== null && local.nameSalt !== entry.envelope?.nameSalt;
  }

  function missingFromCloud(id: string): boolean {
    return !(id in session.cloudKeyring().spaces) || clashesWithKeyring(id);
  }

  /** The names of this device's spaces that the account's keyring does not hold. */
  function spacesMissingFromCloud(): string[] {
    return listSpaces()
      .filter((space) => missingFromCloud(space.id))
      .map((space) => space.name);
  }

  /**
   * The names of the account's spaces with notes here that this device has not yet handed to
   * the account whole: a space that moved in goes up only once it is opened with sync, and
   * another device having opened it says nothing of what this one holds.
   */
  async function spacesStillUploading(): Promise<string[]> {
    return (await stillUploading()).map((space) => space.name);
  }

  /** The ids of the spaces `spacesStillUploading` names, in registry order. */
  async function spacesNotYetUploaded(): Promise<string[]> {
    return (await stillUploading()).map((space) => space.id);
  }

  async function stillUploading(): Promise<{ id: string; name: string }[]> {
    const out: { id: string; name: string }[] = [];
    for (const space of listSpaces()) {
      if (missingFromCloud(space.id) || spaceUploaded(space.id)) continue;
      if (await databaseExists(rootDbName(space.id))) out.push(space);
    }
    return out;
  }

  /** Which spaces could move into the account with what was supplied; changes nothing. */
  async function planMigration(passwords: Record<string, string> = {}): Promise<MigrationPlan> {
    const plan: MigrationPlan = { ready: [], blocked: [], clashing: [] };
    const master = session.cloudMasterKey();
    if (!master) return plan;
    const vault = localVaultKey();
    const held = session.cloudKeyring().spaces;
    for (const { id, name } of listSpaces()) {
      const envelope = spaceEnvelope(id);
      if (envelope === null) continue;
      if (clashesWithKeyring(id)) {
        plan.clashing.push({ id, name });
        continue;
      }
      if (isVaultSpaceEnvelope(envelope) && id in held) continue;
      const opener = isPasswordSpaceEnvelope(envelope)
        ? Object.hasOwn(passwords, id)
          ? passwords[id]!
          : null
        : vault;
      const rewrapped =
        opener === null ? null : await rewrapSpaceForVault(envelope, opener, master);
      if (rewrapped) plan.ready.push({ id, name, envelope: rewrapped });
      else plan.blocked.push({ id, name });
    }
    return plan;
  }

  /**
   * The hidden names of the documents this device holds of a space: its root and every note body
   * here. Recorded as the space moves in, they let it be erased in the account while it has never
   * been opened since, on this device or another; sync records the rest once it is opened.
   */
  async function heldDocNames(spaceId: string, nameSalt: string): Promise<string[]> {
    // Without a listing the notes are not known here; the root's name is known still.
    const names = await listDatabaseNames().catch(() => [] as string[]);
    const legacy = spaceId === LEGACY_SPACE_ID;
    const notes = names
      .filter((name) => isSpaceDatabase(spaceId, legacy, name))
      .flatMap((name) => noteIdOfDatabase(name) ?? []);
    const plain = [`${spaceId}/root`, ...notes.map((id) => `${spaceId}/note:${id}`)];
    return Promise.all(plain.map((name) => hideDocName(nameSalt, name)));
  }

  /**
   * Moves the plan's spaces into the account: backup, then the keyring, then (stashed) the local
   * envelopes. An interruption at any point leaves every space opening with something.
   */
  async function migrateToCloud(
    plan: MigrationPlan,
    backup: () => Promise<unknown>,
  ): Promise<MigrationResult> {
    const blocked = [...plan.blocked, ...plan.clashing].map((space) => space.id);
    const nothing = { moved: [], blocked, reversible: false };
    if (!session.cloudMasterKey() || plan.ready.length === 0) return nothing;
    await backup();
    const uploaded: MigrationPlan["ready"] = [];
    for (const space of plan.ready) {
      const docs = await heldDocNames(space.id, space.envelope.nameSalt);
      if (!(await session.saveSpaceToKeyring(space.id, { ...space, docs }))) break;
      uploaded.push(space);
    }
    if (uploaded.length === 0) return nothing;
    const stash: Record<string, unknown> = {};
    for (const { id } of uploaded) stash[id] = spaceEnvelope(id);
    // The way back must outlive a crash just after the move says done, as the envelopes do.
    writeRecord(PRE_CLOUD_ENVELOPES_KEY, JSON.stringify(stash));
    for (const { id, envelope } of uploaded) writeSpaceEnvelope(id, envelope);
    await recordsKept();
    const moved = uploaded.map((space) => space.id);
    const notUploaded = plan.ready.slice(uploaded.length).map((space) => space.id);
    return { moved, blocked: [...blocked, ...notUploaded], reversible: true };
  }

  return {
    adoptCloudSpaces,
    createCloudSpace,
    needsRestartForActiveSpace,
    spacesMissingFromCloud,
    spacesStillUploading,
    spacesNotYetUploaded,
    planMigration,
    migrateToCloud,
  };
}

/** Whether a move into the account can still be undone. */
export function migrationIsReversible(): boolean {
  return readStored(PRE_CLOUD_ENVELOPES_KEY) !== null;
}

/** Puts back the envelopes spaces had before the move; false without a readable stash. */
export function rollbackMigration(): boolean {
  const text = readStored(PRE_CLOUD_ENVELOPES_KEY);
  if (text === null) return false;
  const stash = parseJson(text);
  if (!isRecord(stash)) return false;
  const entries = Object.entries(stash);
  if (
    !entries.every(([, envelope]) => isRecord(envelope) && (envelope.v === 1 || envelope.v === 2))
  )
    return false;
  for (const [id, envelope] of entries) writeSpaceEnvelope(id, envelope as never);
  removeRecord(PRE_CLOUD_ENVELOPES_KEY);
  return true;
}
