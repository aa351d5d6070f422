import { isUlid } from "@mivo/core";
import { tr } from "../i18n";
import { recordsKept, writeRecord } from "./durableRecords";
import { removeSpaceEnvelope } from "./keyStore";
import { isRecord, readStored, readStoredJson } from "./pageStorage";
import { beginSpaceErasure, endSpaceErasure } from "./spaceErasures";

/** One space registered on this device. */
export interface Space {
  id: string;
  name: string;
  /** ISO time when the space appeared on this device. */
  added: string;
}

/** The id of the first space, from before there was a registry; its data lies under names built from it. */
export const LEGACY_SPACE_ID = "default";

/**
 * Whether an id read from outside (a file, a package) is one this system makes. A database belongs
 * to space S when its name starts with "mivo:S:", so an id like "note" would own other spaces' data.
 */
export function isSpaceId(value: unknown): value is string {
  return value === LEGACY_SPACE_ID || isUlid(value);
}

export const SPACES_KEY = "mivo:spaces";
export const ACTIVE_SPACE_KEY = "mivo:activeSpace";

/**
 * Deletes every database of a space, strictly: it raises when one cannot be deleted. `alone` when
 * no page holds the space, so that a deletion held up by a page going away waits for it.
 */
export type SpaceDatabaseDeleter = (
  spaceId: string,
  legacy: boolean,
  alone: boolean,
) => Promise<void>;

let deleteSpaceDatabases: SpaceDatabaseDeleter = () =>
  Promise.reject(new Error("space databases cannot be deleted: no database deleter is connected"));
let pageReloader: () => void = () => globalThis.location.reload();

/** Connects the storage layer's strict deletion of a space's databases. */
export function setSpaceDatabaseDeleter(deleter: SpaceDatabaseDeleter): void {
  deleteSpaceDatabases = deleter;
}

/** Replaces how the page reloads (the host shells and tests provide their own). */
export function setPageReloader(reload: () => void): void {
  pageReloader = reload;
}

/** Reloads the page: storage, search and sync bind to their documents once per page. */
export function reloadPage(): void {
  pageReloader();
}

function storedSpaces(): Space[] {
  const value = readStoredJson(SPACES_KEY);
  if (!Array.isArray(value)) return [];
  return value
    .filter(
      (entry): entry is Record<string, unknown> => isRecord(entry) && typeof entry.id === "string",
    )
    .map((entry) => ({
      id: entry.id as string,
      name: typeof entry.name === "string" ? entry.name : "",
      added: typeof entry.added === "string" ? entry.added : "",
    }));
}

function writeSpaces(spaces: Space[]): void {
  writeRecord(SPACES_KEY, JSON.stringify(spaces));
}

function now(): string {
  return new Date().toISOString();
}

/** The registry in display order, or one made-up `default` entry while it is empty. */
export function listSpaces(): Space[] {
  const spaces = storedSpaces();
  if (spaces.length > 0) return spaces;
  return [{ id: LEGACY_SPACE_ID, name: "Space", added: now() }];
}

/** True while no registry was ever written: a new installation must not open even an empty store. */
export function needsFirstSpaceSetup(): boolean {
  return readStored(SPACES_KEY) === null;
}

function initialiseWith(space: Space): Space {
  writeSpaces([space]);
  writeRecord(ACTIVE_SPACE_KEY, space.id);
  return space;
}

/** Registers the first space (id `default`) and makes it active; called after its envelope is written. */
export function initialiseFirstSpace(name: string): Space {
  return initialiseWith({ id: LEGACY_SPACE_ID, name: name.trim() || "Space", added: now() });
}

/** Replaces the registry with an account's first space, never beside the made-up entry. */
export function initialiseCloudSpace(id: string, name: string): Space {
  return initialiseWith({ id, name: name.trim() || "Space", added: now() });
}

/** The stored active id when it is registered, else the first space's id. */
export function activeSpaceId(): string {
  const spaces = listSpaces();
  const stored = readStored(ACTIVE_SPACE_KEY);
  return spaces.some((space) => space.id === stored) ? stored! : spaces[0]!.id;
}

/** The active space's entry. */
export function activeSpace(): Space {
  const id = activeSpaceId();
  const spaces = listSpaces();
  return spaces.find((space) => space.id === id) ?? spaces[0]!;
}

/**
 * The name of a listed space. A page names the space it opened by its id: the registry's active
 * one may have been switched by another window since.
 */
export function spaceName(id: string): string {
  return listSpaces().find((space) => space.id === id)?.name ?? "";
}

/** How long a switch waits for the records' copies before it reloads regardless. */
const COPY_WAIT_MS = 5_000;

/** Makes the space active and reloads the page: storage binds to one space per page. */
export function switchSpace(id: string): void {
  writeRecord(ACTIVE_SPACE_KEY, id);
  // A reload cuts off the copies still being written, such as a new space's envelope and entry.
  let reloaded = false;
  const reload = () => {
    if (reloaded) return;
    reloaded = true;
    reloadPage();
  };
  void recordsKept()
    .catch(() => {})
    .then(reload);
  setTimeout(reload, COPY_WAIT_MS);
}

/** Registers a space with a known id; false when the id is already listed. */
export function adoptSpace(id: string, name: string): boolean {
  const spaces = listSpaces();
  if (spaces.some((space) => space.id === id)) return false;
  writeSpaces([...spaces, { id, name: name.trim() || tr("untitled"), added: now() }]);
  return true;
}

/**
 * Renames a space; a blank name keeps the old one. Settles once the new name would outlive a
 * crash: local storage reaches the disk seconds after the page shows it.
 */
export async function renameSpace(id: string, name: string): Promise<void> {
  const trimmed = name.trim();
  if (trimmed === "") return;
  writeSpaces(listSpaces().map((space) => (space.id === id ? { ...space, name: trimmed } : space)));
  await recordsKept();
}

/** Takes a space off the list and leaves its data; false when it is the last space. */
export function forgetSpace(id: string): boolean {
  const wasActive = activeSpaceId() === id;
  const rest = listSpaces().filter((space) => space.id !== id);
  if (rest.length === 0) return false;
  writeSpaces(rest);
  if (wasActive) writeRecord(ACTIVE_SPACE_KEY, rest[0]!.id);
  return true;
}

/**
 * Removes a space with its data: databases first (strictly), then its envelope, then its entry.
 * False for the last space. `openSpaceId` is the space this page shows: deleting that one
 * switches to the first remaining space. `alone` when no other page holds the space.
 */
export async function deleteSpace(
  id: string,
  openSpaceId: string,
  alone = false,
): Promise<boolean> {
  const rest = listSpaces().filter((space) => space.id !== id);
  if (rest.length === 0) return false;
  // The page's own space, not the registry's active one: another window may have switched that,
  // and this page would go on showing, and writing, a space that is gone.
  const open = id === openSpaceId;
  // Recorded before the first deletion: the next start finishes an erasure cut short.
  await beginSpaceErasure(id);
  await deleteSpaceDatabases(id, id === LEGACY_SPACE_ID, alone);
  // Only now: removed first, a failed deletion would leave ciphertext that nothing can open.
  removeSpaceEnvelope(id);
  writeSpaces(rest);
  await endSpaceErasure(id);
  if (open) switchSpace(rest[0]!.id);
  return true;
}

/** True when there is a local space and every local space was removed elsewhere. */
export function needsQuarantineReplacement(
  localIds: readonly string[],
  removedIds: readonly string[],
): boolean {
  const removed = new Set(removedIds);
  return localIds.length > 0 && localIds.every((id) => removed.has(id));
}

/** Writes the registry of an installed vault package and makes its first space active. */
export function writeInstalledRegistry(spaces: Space[]): void {
  writeSpaces(spaces.map(({ id, name, added }) => ({ id, name, added })));
  if (spaces[0]) writeRecord(ACTIVE_SPACE_KEY, spaces[0].id);
}
