// The pure rules the sync connection obeys: catch-up cursors capped by a damage floor, receipts
// that prove a full state accepted, and when to fold a journal.

/** Prefix of a cursor record's storage key. */
export const CLOCKS_KEY_PREFIX = "mivo:syncClocks:v2:";
/** Prefix of a state receipt's storage key. */
export const RECEIPT_KEY_PREFIX = "mivo:syncReceipt:";
const MARKS_KEY_SUFFIX = ":marks";
/** Updates since the last fold after which a loaded document folds. */
export const SNAPSHOT_EVERY = 200;
/** After a reconnect, fold again only this long after the document's last fold. */
export const SNAPSHOT_MIN_GAP_MS = 300_000;
/** Full replays of unopened notes that one socket may start for maintenance. */
export const BACKGROUND_FOLD_LIMIT = 4;

/** The page's key-value storage as far as cursors and receipts use it. */
export type KeyValueStore = Pick<Storage, "getItem" | "setItem" | "removeItem" | "key" | "length">;

/** Proof material for one exact full state of one document on one server under one token. */
export interface StateReceipt {
  key: string;
  digest: string;
}

/** The next cursor: `proposed`, capped below the floor, never below `current`. */
export function advancedClock(current: number, proposed: number, floor?: number): number {
  const ceiling = floor === undefined ? proposed : Math.min(proposed, floor - 1);
  return ceiling > current ? ceiling : current;
}

/** The floor after damage at `clock`: only ever lower until cleared. */
export function lowerDamageFloor(current: number | undefined, clock: number): number {
  return current === undefined ? clock : Math.min(current, clock);
}

function fnv(text: string, seed: number, prime: number): string {
  let hash = seed;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, prime) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

/** The two 32-bit hashes of a text's UTF-16 code units, as 16 hexadecimal digits. */
export function clockKeyHash(input: string): string {
  return fnv(input, 0x811c9dc5, 0x01000193) + fnv(input, 0x9e3779b9, 0x85ebca6b);
}

/** The cursor record's key; the token never reaches storage itself. */
export function syncClockStorageKey(url: string, token: string): string {
  return CLOCKS_KEY_PREFIX + clockKeyHash(`${url}\u0000${token}`);
}

/** The key of the entry marks that belong to a cursor record, stored beside it. */
export function syncMarkStorageKey(clocksKey: string): string {
  return `${clocksKey}${MARKS_KEY_SUFFIX}`;
}

/**
 * The mark of the server entry a payload carries: what the server must hand back at a cursor's
 * clock when the cursor belongs to it, and not to a server replaced or restored since.
 */
export function entryMark(payload: string): string {
  return clockKeyHash(payload);
}

/** The stored entry marks; empty when missing or unreadable. */
export function readMarkRecord(store: KeyValueStore, key: string): Record<string, string> {
  try {
    const value: unknown = JSON.parse(store.getItem(key) ?? "{}");
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const marks: Record<string, string> = {};
    for (const [name, mark] of Object.entries(value)) {
      if (typeof mark === "string") marks[name] = mark;
    }
    return marks;
  } catch {
    return {};
  }
}

/** The stored cursors; empty when missing, unreadable or not a JSON object. */
export function readClockRecord(store: KeyValueStore, key: string): Record<string, number> {
  try {
    const value: unknown = JSON.parse(store.getItem(key) ?? "{}");
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const clocks: Record<string, number> = {};
    for (const [name, clock] of Object.entries(value)) {
      if (Number.isSafeInteger(clock) && (clock as number) >= 0) clocks[name] = clock as number;
    }
    return clocks;
  } catch {
    return {};
  }
}

/** Stores the cursors; a storage failure only loses them (the next catch-up starts from 0). */
export function writeClockRecord(
  store: KeyValueStore,
  key: string,
  clocks: Record<string, number | string>,
): void {
  try {
    store.setItem(key, JSON.stringify(clocks));
  } catch {
    // Full storage: ignored by design.
  }
}

/**
 * Removes the cursor records of every other (address, token) pair and, when there were any, every
 * receipt: renewed tokens would otherwise pile up records until storage fills.
 */
export function forgetOtherSyncTargets(store: KeyValueStore, keep: string): void {
  try {
    const keys: string[] = [];
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i);
      if (key !== null) keys.push(key);
    }
    const own = new Set([keep, syncMarkStorageKey(keep)]);
    const stale = keys.filter((key) => key.startsWith(CLOCKS_KEY_PREFIX) && !own.has(key));
    if (stale.length === 0) return;
    for (const key of stale) store.removeItem(key);
    for (const key of keys) if (key.startsWith(RECEIPT_KEY_PREFIX)) store.removeItem(key);
  } catch {
    // Storage that refuses: nothing to clean.
  }
}

function hex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

// A receipt's key depends only on the document, and a large space asks for it several times
// per note while it arrives.
const receiptKeys = new Map<string, Promise<string>>();

function receiptKey(scope: Uint8Array<ArrayBuffer>, cacheKey: string): Promise<string> {
  let key = receiptKeys.get(cacheKey);
  if (!key) {
    key = crypto.subtle.digest("SHA-256", scope).then((bytes) => RECEIPT_KEY_PREFIX + hex(bytes));
    receiptKeys.set(cacheKey, key);
    key.catch(() => receiptKeys.delete(cacheKey));
  }
  return key;
}

/** The receipt of a full state, or null when hashing is unavailable (uploads then just go on). */
export async function stateReceipt(
  url: string,
  token: string,
  name: string,
  update: Uint8Array,
): Promise<StateReceipt | null> {
  try {
    const text = JSON.stringify([url, token, name]);
    const scope = new TextEncoder().encode(text);
    const both = new Uint8Array(scope.length + update.length);
    both.set(scope);
    both.set(update, scope.length);
    const [key, digest] = await Promise.all([
      receiptKey(scope, text),
      crypto.subtle.digest("SHA-256", both),
    ]);
    return { key, digest: hex(digest) };
  } catch {
    return null;
  }
}

/** Whether the stored receipt proves this exact state accepted at a clock the server still has. */
export function wasAccepted(
  store: KeyValueStore,
  receipt: StateReceipt | null,
  serverClock: number,
): boolean {
  if (!receipt) return false;
  try {
    const value: unknown = JSON.parse(store.getItem(receipt.key) ?? "null");
    if (typeof value !== "object" || value === null) return false;
    const { digest, clock } = value as { digest?: unknown; clock?: unknown };
    return (
      digest === receipt.digest &&
      Number.isSafeInteger(clock) &&
      (clock as number) > 0 &&
      (clock as number) <= serverClock
    );
  } catch {
    return false;
  }
}

/** Stores a receipt accepted at `clock`; a failure costs one conservative resend. */
export function rememberAcceptance(
  store: KeyValueStore,
  receipt: StateReceipt,
  clock: number,
): void {
  if (!Number.isSafeInteger(clock) || clock <= 0) return;
  try {
    store.setItem(receipt.key, JSON.stringify({ digest: receipt.digest, clock }));
  } catch {
    // Ignored by design.
  }
}

/**
 * Forgets a document's receipt: what it proves was accepted by a server that may be gone. False
 * when storage refused, and the receipt may still be there.
 */
export function forgetAcceptance(store: KeyValueStore, receipt: StateReceipt): boolean {
  try {
    store.removeItem(receipt.key);
    return true;
  } catch {
    return false;
  }
}

/** Whether a server journal is worth folding through a full replay. */
export function heavyJournal(journal?: { count: number; bytes: number }): boolean {
  if (!journal) return false;
  const { count, bytes } = journal;
  if (!Number.isSafeInteger(count) || !Number.isSafeInteger(bytes) || bytes < 0) return false;
  return count >= 2 && (count >= 64 || bytes >= 1_048_576);
}

/**
 * When a document's journal is folded into a snapshot. `journalCount`, when the server said it,
 * is the number of entries its journal holds: a catch-up folds only two or more, since a snapshot
 * in place of a single entry saves nothing (a fresh device pulling a large space would otherwise
 * seal and send every note once more).
 */
export function shouldFold(state: {
  loaded: boolean;
  sinceSnapshot: number;
  reconnected: boolean;
  now: number;
  lastFoldAt: number;
  journalCount?: number;
}): boolean {
  if (!state.loaded) return false;
  if (state.sinceSnapshot >= SNAPSHOT_EVERY) return true;
  if (state.journalCount !== undefined && state.journalCount < 2) return false;
  return state.reconnected && state.now - state.lastFoldAt >= SNAPSHOT_MIN_GAP_MS;
}

/**
 * What the answer to a subscription made one entry before the cursor says of the cursor: `same`
 * when its first payload is the entry the cursor's mark names (the server is the one the cursor
 * counted on, and that entry is already here); `snapshot` when a snapshot stands first, which
 * covers everything before it whoever wrote it; `other` when the server holds something else at
 * the cursor's clock: it was replaced or restored, and its own entries up to there were never
 * received.
 */
export function overlapVerdict(
  mark: string,
  updates: readonly string[],
  journal?: { count: number; bytes: number },
): "same" | "snapshot" | "other" {
  if (updates.length > 0 && entryMark(updates[0]!) === mark) return "same";
  // A snapshot comes first only in place of journal entries, all of which then follow it.
  if (journal && updates.length === journal.count + 1) return "snapshot";
  return "other";
}
