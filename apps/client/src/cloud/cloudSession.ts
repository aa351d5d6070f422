import {
  decryptKeyring,
  deriveLoginKey,
  deriveRecoveryKey,
  rewrapWithNewPassword,
  rewrapWithRecoveryPhrase,
  sealAccount,
  unlockAccountWithPassword,
  unlockAccountWithPhrase,
  type KeyringContents,
} from "@mivo/core";
import type {
  CloudAccountProfile,
  CloudKeyEnvelope,
  CloudKeyring,
  CloudSessionResponse,
} from "@mivo/protocol";
import * as api from "./cloudApi";
import { CloudError } from "./cloudApi";
import { createKeyringWrites } from "./keyringWrites";
import type { CloudStorage, SessionCore, StoredCloudAccount } from "./sessionTypes";
import type { TokenSeal } from "./tokenSeal";

export type { CloudStorage, SessionCore, StoredCloudAccount } from "./sessionTypes";

// This device's account session: the stored record (token, profile, password door, the last
// keyring as ciphertext) and, in memory only, the master key and the opened keyring. One instance
// per device: the page has one, tests make several in one process.

export const CLOUD_ACCOUNT_KEY = "mivo:cloud";

/**
 * Spaces removed elsewhere that adoption has not yet taken away here. Kept with the keyring's
 * revision: once that is kept, no later copy is newer, and the removal would never come again.
 */
export const REMOVED_ELSEWHERE_KEY = "mivo:spacesRemovedElsewhere";

/** One space removed elsewhere, awaiting adoption on this device. */
interface RemovedElsewhere {
  accountId: string;
  spaceId: string;
  nameSalt?: string;
}

export interface CreatedCloudAccount {
  account: CloudAccountProfile;
  recoveryPhrase: string;
}

export interface SignedInCloud {
  account: CloudAccountProfile;
  spaces: KeyringContents["spaces"];
}

export interface CloudSessionEnv {
  storage: CloudStorage;
  /** This device's name in the owner's device list. */
  deviceName: () => string;
  /** Seals the token at rest; without one it is stored as it came. */
  tokenSeal?: TokenSeal | null;
  /** Settles once what `storage` was given is safe from a crash; a step that reports waits. */
  recordsKept?: () => Promise<void>;
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function damaged(): CloudError {
  return new CloudError("keyring-damaged", 500);
}

/** An account session bound to one storage. */
export function createCloudSession(env: CloudSessionEnv) {
  const storage: CloudStorage = {
    getItem: (key) => env.storage.getItem(key),
    setItem: (key, value) => env.storage.setItem(key, value),
    removeItem: (key) => env.storage.removeItem(key),
  };
  let masterKey: CryptoKey | null = null;
  let keyring: KeyringContents = { spaces: {} };
  let removedSpaces: string[] = [];
  // A write that met a newer copy took it on; no refresh finds it newer afterwards, so what it
  // brought waits here, removals gathered, until a refresh hands it to adoption.
  let writtenCopy = false;
  // The name salt each removed space had: an id alone does not say which space went (every
  // installation's first space is `default`).
  const removedSalts = new Map<string, string>();
  let sessionRejected = false;
  // The token in the clear, in memory only, beside the sealed text it came from.
  let token: { sealed: string; clear: string } | null = null;
  const listeners = new Set<() => void>();

  /** This account's removals awaiting adoption, as stored; anything malformed is dropped. */
  function storedRemovals(): RemovedElsewhere[] {
    const accountId = storedRecord()?.account.id;
    let value: unknown;
    try {
      value = JSON.parse(storage.getItem(REMOVED_ELSEWHERE_KEY) ?? "[]");
    } catch {
      return [];
    }
    if (!accountId || !Array.isArray(value)) return [];
    return value.flatMap((entry: unknown) => {
      if (!isRecord(entry) || entry.accountId !== accountId) return [];
      const { spaceId, nameSalt } = entry;
      if (typeof spaceId !== "string" || spaceId === "") return [];
      return [{ accountId, spaceId, ...(typeof nameSalt === "string" && { nameSalt }) }];
    });
  }

  function storeRemovals(list: RemovedElsewhere[]): void {
    if (list.length === 0) storage.removeItem(REMOVED_ELSEWHERE_KEY);
    else storage.setItem(REMOVED_ELSEWHERE_KEY, JSON.stringify(list));
  }

  /** Records removals before the revision that brought them is kept. */
  function keepRemovals(next: KeyringContents, removed: string[]): void {
    const accountId = storedRecord()?.account.id;
    if (!accountId) return;
    const before = storedRemovals();
    const added = removed
      .filter((id) => !before.some((entry) => entry.spaceId === id))
      .map((spaceId) => {
        const nameSalt = removedSalts.get(spaceId);
        return { accountId, spaceId, ...(nameSalt !== undefined && { nameSalt }) };
      });
    // A space the new copy holds again is not one to take away.
    const list = [...before, ...added].filter((entry) => !(entry.spaceId in next.spaces));
    if (added.length > 0 || list.length !== before.length) storeRemovals(list);
  }

  function clearRemoved(): void {
    removedSpaces = [];
    removedSalts.clear();
    writtenCopy = false;
  }

  /** Takes up the removals a crash or a closed page kept from adoption. */
  function takeStoredRemovals(): void {
    for (const { spaceId, nameSalt } of storedRemovals()) {
      if (nameSalt !== undefined) removedSalts.set(spaceId, nameSalt);
      if (!removedSpaces.includes(spaceId)) removedSpaces.push(spaceId);
    }
  }

  /** Takes `next` in place of the keyring held, `removed` being what it no longer holds. */
  function takeKeyring(next: KeyringContents, removed: string[], gather: boolean): void {
    if (!gather) removedSalts.clear();
    for (const id of removed) {
      const salt = keyring.spaces[id]?.envelope?.nameSalt;
      if (salt) removedSalts.set(id, salt);
    }
    const all = gather ? [...new Set([...removedSpaces, ...removed])] : removed;
    removedSpaces = all.filter((id) => !(id in next.spaces));
    keepRemovals(next, removedSpaces);
    keyring = next;
  }

  function notify(): void {
    for (const listener of [...listeners]) listener();
  }

  function storedRecord(): StoredCloudAccount | null {
    let value: unknown;
    try {
      value = JSON.parse(storage.getItem(CLOUD_ACCOUNT_KEY) ?? "");
    } catch {
      return null;
    }
    if (!isRecord(value) || value.v !== 1 || typeof value.token !== "string") return null;
    return value as unknown as StoredCloudAccount;
  }

  /** The stored record, with the token as this device uses it. */
  function readCloudAccount(): StoredCloudAccount | null {
    const record = storedRecord();
    if (!record) return null;
    if (token && token.sealed === record.token) return { ...record, token: token.clear };
    return record;
  }

  /** Opens a sealed token into memory once, before anything reads the account. */
  async function loadCloudSession(): Promise<void> {
    const record = storedRecord();
    if (!record || !env.tokenSeal || !env.tokenSeal.isSealed(record.token)) return;
    const clear = await env.tokenSeal.unseal(record.token).catch(() => null);
    if (clear === null) {
      // A token that no longer opens proves nothing: the person signs in again.
      sessionRejected = true;
      return;
    }
    token = { sealed: record.token, clear };
  }

  async function sealed(clear: string): Promise<string> {
    if (!env.tokenSeal) return clear;
    if (token?.clear === clear) return token.sealed;
    let text: string;
    try {
      text = await env.tokenSeal.seal(clear);
    } catch {
      // An engine that cannot keep the device key must still sign in: clear now, sealed next write.
      return clear;
    }
    token = { sealed: text, clear };
    return text;
  }

  async function writeRecord(record: StoredCloudAccount): Promise<void> {
    // Records read as stored carry the sealed text already; it is never sealed twice.
    const kept = env.tokenSeal?.isSealed(record.token) ? record.token : await sealed(record.token);
    const stored = { ...record, token: kept };
    storage.setItem(CLOUD_ACCOUNT_KEY, JSON.stringify(stored));
    await env.recordsKept?.();
    notify();
  }

  async function openKeyring(key: CryptoKey, remote: CloudKeyring | null) {
    if (remote === null) return { spaces: {} };
    const opened = await decryptKeyring(key, remote);
    if (!opened) throw damaged();
    return opened;
  }

  async function store(server: string, result: CloudSessionResponse, revision: number) {
    await writeRecord({
      v: 1,
      serverUrl: server,
      token: result.session.token,
      expiresAt: result.session.expiresAt,
      deviceId: result.session.deviceId,
      account: result.account,
      passwordEnvelope: result.passwordEnvelope,
      keyringRevision: revision,
      keyringBlob: result.keyring,
    });
  }

  async function settle(server: string, key: CryptoKey, result: CloudSessionResponse) {
    const opened = await openKeyring(key, result.keyring);
    masterKey = key;
    keyring = opened;
    clearRemoved();
    sessionRejected = false;
    await store(server, result, result.keyring?.revision ?? 0);
    return { account: result.account, spaces: opened.spaces };
  }

  async function createCloudAccount(
    server: string,
    displayName: string,
    password: string,
  ): Promise<CreatedCloudAccount> {
    const sealedAccount = await sealAccount(password);
    const result = await api.signUp(server, {
      displayName,
      accountSalt: sealedAccount.accountSalt,
      loginKey: sealedAccount.loginKey,
      recoveryKey: sealedAccount.recoveryKey,
      passwordEnvelope: sealedAccount.passwordEnvelope,
      recoveryEnvelope: sealedAccount.recoveryEnvelope,
      deviceName: env.deviceName(),
    });
    masterKey = sealedAccount.masterKey;
    keyring = { spaces: {} };
    clearRemoved();
    sessionRejected = false;
    await store(server, result, 0);
    return { account: result.account, recoveryPhrase: sealedAccount.recoveryPhrase };
  }

  async function signInToCloud(
    server: string,
    account: string,
    password: string,
  ): Promise<SignedInCloud> {
    const { accountSalt } = await api.fetchAccountSalt(server, account);
    const loginKey = await deriveLoginKey(password, accountSalt);
    const result = await api.signIn(server, { account, loginKey, deviceName: env.deviceName() });
    const key = await unlockAccountWithPassword(result.passwordEnvelope, password);
    if (!key) throw new CloudError("envelope-mismatch", 500);
    return settle(server, key, result);
  }

  async function signInToCloudWithPhrase(
    server: string,
    account: string,
    phrase: string,
  ): Promise<SignedInCloud> {
    const { recoveryEnvelope } = await api.fetchRecoveryEnvelope(server, account);
    const key = await unlockAccountWithPhrase(recoveryEnvelope, phrase);
    if (!key) throw new CloudError("invalid-recovery-phrase", 400);
    const recoveryKey = await deriveRecoveryKey(phrase, recoveryEnvelope.salt);
    const result = await api.recoverAccount(server, {
      account,
      recoveryKey,
      deviceName: env.deviceName(),
    });
    return settle(server, key, result);
  }

  async function recoverCloudAccount(
    server: string,
    account: string,
    phrase: string,
    password: string,
  ): Promise<SignedInCloud> {
    const { recoveryEnvelope } = await api.fetchRecoveryEnvelope(server, account);
    const next = await rewrapWithRecoveryPhrase(recoveryEnvelope, phrase, password);
    if (!next) throw new CloudError("invalid-recovery-phrase", 400);
    const recoveryKey = await deriveRecoveryKey(phrase, recoveryEnvelope.salt);
    const result = await api.recoverAccount(server, {
      account,
      recoveryKey,
      accountSalt: next.accountSalt,
      loginKey: next.loginKey,
      passwordEnvelope: next.passwordEnvelope,
      deviceName: env.deviceName(),
    });
    const key = await unlockAccountWithPassword(next.passwordEnvelope, password);
    if (!key) throw new CloudError("envelope-mismatch", 500);
    return settle(server, key, { ...result, passwordEnvelope: next.passwordEnvelope });
  }

  /**
   * Takes a fetched keyring when it is newer than the stored one. Only a newer copy proves that a
   * space was removed: an older one (a service restored from a backup) lacks spaces added since.
   */
  async function takeFresh(remote: CloudKeyring | null, key: CryptoKey): Promise<boolean> {
    const record = storedRecord();
    if (!record || remote === null || remote.revision <= record.keyringRevision) return false;
    const held = Object.keys(keyring.spaces);
    const opened = await openKeyring(key, remote);
    // Joined to the stored removals taken up at unlock, which adoption has yet to carry out.
    takeKeyring(
      opened,
      held.filter((id) => !(id in opened.spaces)),
      true,
    );
    await writeRecord({ ...record, keyringRevision: remote.revision, keyringBlob: remote });
    return true;
  }

  async function unlockWith(key: CryptoKey): Promise<true> {
    const record = storedRecord();
    if (!record) return true;
    try {
      keyring = record.keyringBlob ? await openKeyring(key, record.keyringBlob) : { spaces: {} };
      masterKey = key;
      clearRemoved();
      takeStoredRemovals();
      const { keyring: remote } = await api.fetchKeyring(record.serverUrl, currentToken(record));
      await takeFresh(remote, key);
    } catch (error) {
      if (error instanceof CloudError && error.code === "keyring-damaged") {
        // Unlocked over an empty keyring, the next saved space would be uploaded alone and every
        // other space key lost: a damaged keyring leaves the account locked.
        masterKey = null;
        keyring = { spaces: {} };
        notify();
        throw error;
      }
    }
    notify();
    return true;
  }

  function currentToken(record: StoredCloudAccount): string {
    return token && token.sealed === record.token ? token.clear : record.token;
  }

  /** Opens the account at launch with the password; works offline from the stored door. */
  async function unlockCloudWithPassword(password: string): Promise<boolean> {
    const record = storedRecord();
    if (!record) return false;
    let key = await unlockAccountWithPassword(record.passwordEnvelope, password);
    if (!key) {
      // The password may have changed on another device: the service holds the current door.
      const served = await api
        .fetchSession(record.serverUrl, currentToken(record))
        .catch(() => null);
      if (!served) return false;
      key = await unlockAccountWithPassword(served.passwordEnvelope, password);
      if (!key) return false;
      await writeRecord({ ...readCloudAccount()!, passwordEnvelope: served.passwordEnvelope });
    }
    return unlockWith(key);
  }

  /** Opens the account with the recovery phrase (needs the network for the recovery door). */
  async function unlockCloudWithPhrase(phrase: string): Promise<boolean> {
    const record = storedRecord();
    if (!record) return false;
    const { recoveryEnvelope } = await api.fetchRecoveryEnvelope(
      record.serverUrl,
      record.account.publicId,
    );
    const key = await unlockAccountWithPhrase(recoveryEnvelope, phrase);
    return key ? unlockWith(key) : false;
  }

  /** Asks whether the session still stands; a 401 arrives through the rejection listener. */
  async function checkCloudSession(): Promise<void> {
    const record = storedRecord();
    if (!record || sessionRejected) return;
    await api.fetchSession(record.serverUrl, currentToken(record)).catch(() => {});
  }

  /** A new session for this device from the password; keys, spaces and notes stay. */
  async function renewCloudSession(password: string): Promise<void> {
    const record = readCloudAccount();
    if (!record) return;
    const handle = record.account.publicId;
    const { accountSalt } = await api.fetchAccountSalt(record.serverUrl, handle);
    const loginKey = await deriveLoginKey(password, accountSalt);
    const result = await api.signIn(record.serverUrl, {
      account: handle,
      loginKey,
      deviceName: env.deviceName(),
    });
    if (!masterKey) {
      const key = await unlockAccountWithPassword(result.passwordEnvelope, password);
      if (!key) throw new CloudError("envelope-mismatch", 500);
      masterKey = key;
    }
    await writeRecord({
      ...record,
      token: result.session.token,
      expiresAt: result.session.expiresAt,
      deviceId: result.session.deviceId,
      account: result.account,
      passwordEnvelope: result.passwordEnvelope,
    });
    sessionRejected = false;
    notify();
  }

  /** Changes the account password; false when the current one is wrong. */
  async function changeCloudPassword(current: string, next: string): Promise<boolean> {
    const record = readCloudAccount();
    if (!record) return false;
    const rewrapped = await rewrapWithNewPassword(record.passwordEnvelope, current, next);
    if (!rewrapped) return false;
    const { accountSalt } = await api.fetchAccountSalt(record.serverUrl, record.account.publicId);
    const currentLoginKey = await deriveLoginKey(current, accountSalt);
    await api.changePassword(record.serverUrl, record.token, {
      accountSalt: rewrapped.accountSalt,
      loginKey: rewrapped.loginKey,
      currentLoginKey,
      passwordEnvelope: rewrapped.passwordEnvelope,
    });
    await writeRecord({ ...readCloudAccount()!, passwordEnvelope: rewrapped.passwordEnvelope });
    return true;
  }

  /** Deletes the account on the service, then forgets it here; the service's counts. */
  async function deleteCloudAccount(password: string) {
    const record = readCloudAccount();
    if (!record) return null;
    const { accountSalt } = await api.fetchAccountSalt(record.serverUrl, record.account.publicId);
    const loginKey = await deriveLoginKey(password, accountSalt);
    const counts = await api.deleteAccount(record.serverUrl, record.token, { loginKey });
    forgetCloudAccount();
    return counts;
  }

  /** Ends the session on the service (failures ignored) and forgets the account here. */
  async function signOutOfCloud(): Promise<void> {
    const record = readCloudAccount();
    if (record) await api.signOut(record.serverUrl, record.token).catch(() => {});
    forgetCloudAccount();
  }

  /** Forgets the account on this device: record, master key and keyring. */
  function forgetCloudAccount(): void {
    storage.removeItem(REMOVED_ELSEWHERE_KEY);
    storage.removeItem(CLOUD_ACCOUNT_KEY);
    masterKey = null;
    keyring = { spaces: {} };
    clearRemoved();
    sessionRejected = false;
    token = null;
    notify();
  }

  const unsubscribeRejected = api.onSessionRejected((rejected) => {
    const record = readCloudAccount();
    if (!record || record.token !== rejected || sessionRejected) return;
    sessionRejected = true;
    notify();
  });

  const core = {
    storage,
    readCloudAccount,
    masterKey: () => masterKey,
    keyring: () => keyring,
    setKeyring(next: KeyringContents, removed?: string[], byWrite = false) {
      if (!removed) {
        keyring = next;
        return;
      }
      takeKeyring(next, removed, writtenCopy);
      if (byWrite) writtenCopy = true;
    },
    handOnWrittenCopy() {
      const taken = writtenCopy;
      writtenCopy = false;
      return taken;
    },
    writeRecord,
    openKeyring,
    notify,
  };

  return {
    readCloudAccount,
    loadCloudSession,
    cloudMasterKey: () => masterKey,
    /** Puts a master key in memory as an unlock would (start-up tests stand in for one). */
    rememberCloudMasterKey(key: CryptoKey | null) {
      masterKey = key;
    },
    isCloudUnlocked: () => masterKey !== null,
    cloudKeyring: () => keyring,
    spacesRemovedElsewhere: () => [...removedSpaces],
    /** The name salt the keyring gave a space removed elsewhere, when it is known. */
    removedSpaceSalt: (id: string): string | undefined => removedSalts.get(id),
    /** Drops the stored removals adoption has carried out here. */
    removalsAdopted(ids: string[]): void {
      const before = storedRemovals();
      const list = before.filter((entry) => !ids.includes(entry.spaceId));
      if (list.length !== before.length) storeRemovals(list);
    },
    /** Whether a keyring write took a newer copy that no refresh has handed on yet. */
    keyringTakenByWrite: () => writtenCopy,
    isCloudSessionRejected: () => sessionRejected && storedRecord() !== null,
    subscribeCloud(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    deviceName: env.deviceName,
    createCloudAccount,
    signInToCloud,
    signInToCloudWithPhrase,
    recoverCloudAccount,
    unlockCloudWithPassword,
    unlockCloudWithPhrase,
    renewCloudSession,
    checkCloudSession,
    changeCloudPassword,
    deleteCloudAccount,
    signOutOfCloud,
    forgetCloudAccount,
    ...createKeyringWrites(core),
    /** Stops hearing the service (tests drop a device with it). */
    dispose: unsubscribeRejected,
  };
}

export type CloudSession = ReturnType<typeof createCloudSession>;
