import {
  canSealNow,
  warmSealing,
  type KeyEnvelope,
  type SpaceKeyEnvelope,
  type VaultSpaceEnvelope,
} from "@mivo/core";
import { tr } from "../i18n";
import { writeRecord } from "./durableRecords";
import { isRecord, readStored, parseJson } from "./pageStorage";
import { markStart } from "./startMarks";

export const SPACE_KEYS_KEY = "mivo:spaceKeys";

// Opened keys live only here and die with the page: stored beside the ciphertext they would make
// the password worthless.
const openedKeys = new Map<string, CryptoKey>();

/** The stored map; null when there is none; undefined when it is there but unreadable. */
function storedEnvelopeMap(): Record<string, unknown> | null | undefined {
  const text = readStored(SPACE_KEYS_KEY);
  if (text === null) return null;
  const value = parseJson(text);
  return isRecord(value) ? value : undefined;
}

function envelopeEntry(id: string): unknown {
  const map = storedEnvelopeMap();
  return map && Object.hasOwn(map, id) ? map[id] : undefined;
}

/** The space's key envelope, or null. */
export function spaceEnvelope(id: string): SpaceKeyEnvelope | null {
  const entry = envelopeEntry(id);
  return isRecord(entry) && (entry.v === 1 || entry.v === 2)
    ? (entry as unknown as SpaceKeyEnvelope)
    : null;
}

/** Whether the envelope is a version 1 envelope (the space's own password and phrase). */
export function isPasswordSpaceEnvelope(
  envelope: SpaceKeyEnvelope | null,
): envelope is KeyEnvelope {
  return envelope?.v === 1;
}

/** Whether the envelope is a version 2 envelope (wrapped by the vault or an account key). */
export function isVaultSpaceEnvelope(
  envelope: SpaceKeyEnvelope | null,
): envelope is VaultSpaceEnvelope {
  return envelope?.v === 2;
}

/** Whether the space is encrypted: it has an envelope entry, even one that no longer reads. */
export function isSpaceLocked(id: string): boolean {
  const entry = envelopeEntry(id);
  return entry !== undefined && entry !== null;
}

/** Stores the space's envelope beside the others. */
export function writeSpaceEnvelope(id: string, envelope: SpaceKeyEnvelope): void {
  const map = storedEnvelopeMap();
  // Writing over a map that does not read would throw away every other space's key for good.
  if (map === undefined) throw new Error(tr("could-not-write-the-changes"));
  writeRecord(SPACE_KEYS_KEY, JSON.stringify({ ...map, [id]: envelope }));
}

/** Removes the space's envelope; only once its data is gone or rewritten in plain form. */
export function removeSpaceEnvelope(id: string): void {
  const map = storedEnvelopeMap();
  if (!map || !Object.hasOwn(map, id)) return;
  const rest = { ...map };
  delete rest[id];
  writeRecord(SPACE_KEYS_KEY, JSON.stringify(rest));
}

/** Keeps an opened space key in memory for this page. */
export function rememberKey(id: string, key: CryptoKey): void {
  openedKeys.set(id, key);
  markStart("key");
  if (canSealNow(key)) warmSealing();
}

/** The opened key of the space, or null. */
export function spaceKey(id: string): CryptoKey | null {
  return openedKeys.get(id) ?? null;
}
