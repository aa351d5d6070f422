import { recordsKept, removeRecord, writeRecord } from "./durableRecords";
import { isRecord, readStored, readStoredJson } from "./pageStorage";

/** The stored PIN record: a salt and the hash of salt, colon and PIN; never the PIN itself. */
export interface StoredPin {
  /** 16 lower-case hex characters (8 random bytes). */
  salt: string;
  /** SHA-256 of the UTF-8 text "salt:PIN", 64 lower-case hex characters. */
  hash: string;
}

export const APP_PIN_KEY = "mivo:appPin";
export const APP_LOCK_IDLE_KEY = "mivo:appLockIdle";

/** The idle time-outs on offer: one, two, five or thirty minutes. */
export const IDLE_CHOICES: readonly number[] = [60_000, 120_000, 300_000, 1_800_000];
export const DEFAULT_IDLE_MS = 120_000;

const HASH_SHAPE = /^[0-9a-f]{64}$/;

const listeners = new Set<() => void>();

// Another window of this page that sets or removes the PIN: this one follows, or its lock would
// stay off, or ask for a PIN that no longer exists.
function onStorage(event: StorageEvent): void {
  if (event.key === null || event.key === APP_PIN_KEY || event.key === APP_LOCK_IDLE_KEY) notify();
}

/** Calls the listener after every change of the PIN or the time-out; returns its removal. */
export function subscribeAppLock(listener: () => void): () => void {
  if (listeners.size === 0) globalThis.addEventListener?.("storage", onStorage);
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0) globalThis.removeEventListener?.("storage", onStorage);
  };
}

function notify(): void {
  for (const listener of [...listeners]) listener();
}

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

async function pinHash(salt: string, pin: string): Promise<string> {
  const text = new TextEncoder().encode(`${salt}:${pin}`);
  return hex(new Uint8Array(await crypto.subtle.digest("SHA-256", text)));
}

// A record that does not read counts as no PIN: it would arm a lock that no PIN ever opens.
function storedPin(): StoredPin | null {
  const value = readStoredJson(APP_PIN_KEY);
  if (!isRecord(value) || typeof value.salt !== "string" || typeof value.hash !== "string") {
    return null;
  }
  if (!HASH_SHAPE.test(value.hash)) return null;
  return { salt: value.salt, hash: value.hash };
}

/** Whether a usable PIN is set. */
export function appPinSet(): boolean {
  return storedPin() !== null;
}

/** Stores a fresh salt and the PIN's hash, then tells the listeners. */
export async function setAppPin(pin: string): Promise<void> {
  const salt = hex(crypto.getRandomValues(new Uint8Array(8)));
  const record: StoredPin = { salt, hash: await pinHash(salt, pin) };
  // Kept as the space records are: a PIN said to be set must still be set after a crash.
  writeRecord(APP_PIN_KEY, JSON.stringify(record));
  await recordsKept();
  notify();
}

/** Removes the PIN and tells the listeners; settles once the removal would survive a crash. */
export function clearAppPin(): Promise<void> {
  removeRecord(APP_PIN_KEY);
  notify();
  return recordsKept();
}

/** Whether the PIN matches the stored one; false when none is set, so nothing opens a missing lock. */
export async function appPinMatches(pin: string): Promise<boolean> {
  const record = storedPin();
  if (record === null) return false;
  return (await pinHash(record.salt, pin)) === record.hash;
}

/** The chosen idle time-out, or the default for anything that is not one of the choices. */
export function idleTimeout(): number {
  const text = readStored(APP_LOCK_IDLE_KEY);
  const ms = text === null || text.trim() === "" ? Number.NaN : Number(text);
  return IDLE_CHOICES.includes(ms) ? ms : DEFAULT_IDLE_MS;
}

/** Stores the idle time-out, then tells the listeners. */
export function setIdleTimeout(ms: number): void {
  writeRecord(APP_LOCK_IDLE_KEY, String(ms));
  notify();
}
