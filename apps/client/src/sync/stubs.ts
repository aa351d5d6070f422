import type * as Y from "yjs";
import type { NoteMeta } from "@mivo/core";
import { tr } from "../i18n";
import { parseJson, readStored, writeStored } from "../storage/pageStorage";

// The calls the storage layer makes into synchronisation. Until the sync client exists they keep
// only the bookkeeping their contracts promise; the sync client takes their place.

const attached = new Set<string>();
let stopped = false;

/** Closes the sync connection at once and opens no new one. */
export function stopSync(): void {
  stopped = true;
}

/** Whether synchronisation was stopped on this page. */
export function syncStopped(): boolean {
  return stopped;
}

/**
 * Subscribes an open note body to the connection. Nothing is sent or folded for it before `loaded`
 * settles, and `durable` is awaited before a stored cursor advances. Attaching twice does nothing.
 */
export function attachNoteToSync(
  noteId: string,
  _doc: Y.Doc,
  _loaded: Promise<void>,
  _durable: () => Promise<void>,
): void {
  if (attached.has(noteId)) return;
  attached.add(noteId);
}

/** Called when a body closes; a subscription stays until the whole connection closes. */
export function detachNoteFromSync(_noteId: string): void {}

// ---------------------------------------------------------------- sync connection

/** Starts the sync connection for the configured target, without waiting; none is configured yet. */
export function restartSync(): void {}

// ---------------------------------------------------------------- publishing

/** The persistent queue of slugs whose public pages still have to be withdrawn. */
export const PENDING_REVOCATIONS_KEY = "mivo:pendingRevocations";

/** The queued slugs; garbage in storage reads as an empty queue. */
export function pendingRevocations(): string[] {
  const value = parseJson(readStored(PENDING_REVOCATIONS_KEY) ?? "");
  if (!Array.isArray(value)) return [];
  return [...new Set(value.filter((slug): slug is string => typeof slug === "string"))];
}

/**
 * Withdraws a note's public page and then removes `published` from it; nothing for an unpublished
 * note. No publishing endpoint exists on this page yet, so a published note cannot be withdrawn.
 */
export async function revokeNotePublication(note: NoteMeta): Promise<void> {
  if (!note.published) return;
  throw new Error(tr("publishing-needs-a-mivo-account"));
}

/** Adds a slug to the revocation queue (duplicates collapse); storage errors reach the caller. */
export function queueRevocation(slug: string): void {
  const queue = pendingRevocations();
  if (queue.includes(slug)) return;
  writeStored(PENDING_REVOCATIONS_KEY, JSON.stringify([...queue, slug]));
}

/** Retries the queued revocations; never throws. Without an endpoint every slug stays queued. */
export async function flushPendingRevocations(): Promise<void> {}

// ---------------------------------------------------------------- account session and keyring

/** One space of the account keyring, as far as deleting a space needs it. */
export interface KeyringSpaceEntry {
  docs?: string[];
}

/** The decrypted keyring held in memory. */
export interface KeyringContents {
  spaces: Record<string, KeyringSpaceEntry>;
}

/** This device's account record, as far as deleting a space needs it. */
export interface StoredCloudAccount {
  account: { id: string };
}

/** Whether the account master key is in memory; no account session exists yet. */
export function isCloudUnlocked(): boolean {
  return false;
}

/** The keyring held in memory: empty without an account session. */
export function cloudKeyring(): KeyringContents {
  return { spaces: {} };
}

/** The stored account record, or null. */
export function readCloudAccount(): StoredCloudAccount | null {
  return null;
}

/** Records a pending deletion of a space's server documents. Unreachable without an account. */
export function queueSpaceDeletion(_accountId: string, _spaceId: string, _names: string[]): void {}

/** Asks the service to delete documents: false without an account. */
export async function eraseCloudDocs(_names: string[]): Promise<boolean> {
  return false;
}

/** Takes a space out of the account keyring: false without an account. */
export async function removeSpaceFromKeyring(_spaceId: string): Promise<boolean> {
  return false;
}

/** Drops a pending deletion record. Unreachable without an account. */
export function finishSpaceDeletion(_accountId: string, _spaceId: string): void {}

// ---------------------------------------------------------------- account spaces

/** Reads the account keyring again; true when it changed since last read. No account exists yet. */
export async function refreshCloudKeyring(): Promise<boolean> {
  return false;
}

/** Brings spaces made or removed on other devices into the registry; nothing without an account. */
export async function adoptCloudSpaces(): Promise<void> {}

/** Creates a space through the account and registers it; its id, or null. No account exists yet. */
export async function createCloudSpace(_name: string): Promise<string | null> {
  return null;
}

/** Whether the phrase derives the stored autonomous account; no derivation exists yet. */
export async function phraseMatchesAccount(_phrase: string): Promise<boolean> {
  return false;
}
