// The page's local storage, read so that a missing or refusing storage reads as nothing stored.
// Writes raise: a caller that writes must learn that nothing was kept.

function localStore(): Storage {
  return globalThis.localStorage;
}

/** The stored text under `key`, or null when absent or when storage cannot be read. */
export function readStored(key: string): string | null {
  try {
    return localStore().getItem(key);
  } catch {
    return null;
  }
}

/** Whether local storage answers at all: blocked site data raises on every access to it. */
export function localStorageReadable(): boolean {
  try {
    localStore().getItem("");
    return true;
  } catch {
    return false;
  }
}

/** Whether anything is stored under `key` (false when storage cannot be read). */
export function isStored(key: string): boolean {
  return readStored(key) !== null;
}

/** Stores text under `key`; raises when storage refuses. */
export function writeStored(key: string, value: string): void {
  localStore().setItem(key, value);
}

/** Removes `key`; raises when storage refuses. */
export function removeStored(key: string): void {
  localStore().removeItem(key);
}

/** The parsed JSON under `key`; undefined when absent or not JSON. */
export function readStoredJson(key: string): unknown {
  const text = readStored(key);
  if (text === null) return undefined;
  return parseJson(text);
}

/** Parsed JSON text, or undefined when it is not JSON. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Whether a parsed value is a plain JSON object. */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
