import { tr } from "../i18n";
import { isSpaceDatabase } from "./databaseNames";
import { idbFactory } from "./idb";

/** A strict deletion refused because another tab or window holds the database open. */
export class DeletionBlockedError extends Error {
  override name = "DeletionBlockedError";
  constructor() {
    super(tr("close-other-mivo-tabs-and-press-try-again"));
  }
}

// Names the last listing found. A database of a live note is deleted only with the note, so a name
// seen once stays true; a name not seen is listed again, since another page may have made it since.
// WebKit opens every database file to list them (seconds with ten thousand notes), and a backup or
// an export asks once per note.
let listed: { factory: IDBFactory; names: Set<string> } | null = null;

/**
 * How long a deletion held up by a page going away waits for it: such a page lets go within
 * moments, and one that never does is told as another window.
 */
export const BLOCKED_DELETION_WAIT_MS = 15_000;

/**
 * Deletes a database. Strict: an error or a `blocked` answer (another connection is open) rejects,
 * because going on without an actual deletion would turn a replacement into a merge; with
 * `blockedWaitMs` a `blocked` answer is waited out that long, and it settles when the deletion
 * does. Non-strict: always resolves.
 */
export function deleteDatabase(name: string, strict = false, blockedWaitMs = 0): Promise<void> {
  listed?.names.delete(name);
  return new Promise((resolve, reject) => {
    const factory = idbFactory();
    if (!factory) {
      if (strict) reject(new Error(`Не удалось удалить ${name}`));
      else resolve();
      return;
    }
    let request: IDBOpenDBRequest;
    try {
      request = factory.deleteDatabase(name);
    } catch (error) {
      if (strict) reject(error);
      else resolve();
      return;
    }
    let waiting: ReturnType<typeof setTimeout> | undefined;
    const refuse = () => {
      if (strict) reject(new DeletionBlockedError());
      else resolve();
    };
    request.onsuccess = () => {
      clearTimeout(waiting);
      resolve();
    };
    request.onerror = () => {
      clearTimeout(waiting);
      if (strict) reject(request.error ?? new Error(`Не удалось удалить ${name}`));
      else resolve();
    };
    request.onblocked = () => {
      // The deletion stays queued and goes through once the other connections close.
      if (blockedWaitMs > 0) waiting ??= setTimeout(refuse, blockedWaitMs);
      else refuse();
    };
  });
}

/** Whether the engine can list the page's databases. */
export function canListDatabases(): boolean {
  return typeof idbFactory()?.databases === "function";
}

/** Names of every database of the page; rejects when the engine cannot list them. */
export async function listDatabaseNames(): Promise<string[]> {
  const factory = idbFactory();
  if (!factory || !canListDatabases()) {
    throw new Error(tr("local-storage-is-unavailable"));
  }
  const infos = await factory.databases();
  const names = infos.flatMap((info) => (typeof info.name === "string" ? [info.name] : []));
  listed = { factory, names: new Set(names) };
  return names;
}

/** Whether the database exists; true when the engine cannot list them, so a read still happens. */
export async function databaseExists(name: string): Promise<boolean> {
  if (listed?.factory === idbFactory() && listed.names.has(name)) return true;
  try {
    return (await listDatabaseNames()).includes(name);
  } catch {
    return true;
  }
}

/**
 * Strictly deletes every database of a space, found by listing: its note bodies are known only to
 * the space itself, which may not be open. A listing that fails rejects, since the caller removes
 * the key envelope next and must not do so over ciphertext left behind. With no page holding the
 * space (`alone`), a deletion held up by a page going away waits for it.
 */
export async function deleteSpaceDatabases(
  spaceId: string,
  legacy: boolean,
  alone = false,
): Promise<void> {
  const names = (await listDatabaseNames()).filter((name) =>
    isSpaceDatabase(spaceId, legacy, name),
  );
  const wait = alone ? BLOCKED_DELETION_WAIT_MS : 0;
  await Promise.all(names.map((name) => deleteDatabase(name, true, wait)));
}
