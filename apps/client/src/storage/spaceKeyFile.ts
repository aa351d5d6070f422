import { validKeyEnvelope, type KeyEnvelope } from "@mivo/core";
import {
  isPasswordSpaceEnvelope,
  isSpaceLocked,
  spaceEnvelope,
  writeSpaceEnvelope,
} from "./keyStore";
import { isRecord, parseJson } from "./pageStorage";
import { isSpaceId } from "./spaces";

/** A password space's key file (`.mivokey`): the id travels with the envelope. */
export interface SpaceKeyPackage {
  format: "mivo-space-key";
  v: 1;
  spaceId: string;
  spaceName: string;
  envelope: KeyEnvelope;
}

export const SPACE_KEY_FORMAT = "mivo-space-key";

/** The key file text of a password space, or null when its envelope is not version 1. */
export function createSpaceKeyPackage(spaceId: string, spaceName: string): string | null {
  const envelope = spaceEnvelope(spaceId);
  if (!isPasswordSpaceEnvelope(envelope)) return null;
  const file: SpaceKeyPackage = { format: SPACE_KEY_FORMAT, v: 1, spaceId, spaceName, envelope };
  return JSON.stringify(file, null, 2);
}

/** The key file's contents, or null for anything that is not exactly a key file. */
export function parseSpaceKeyPackage(text: string): SpaceKeyPackage | null {
  const value = typeof text === "string" ? parseJson(text) : undefined;
  // Half an envelope would register a space that never opens: every field is checked.
  if (
    !isRecord(value) ||
    value.format !== SPACE_KEY_FORMAT ||
    value.v !== 1 ||
    !isSpaceId(value.spaceId) ||
    typeof value.spaceName !== "string" ||
    !validKeyEnvelope(value.envelope)
  ) {
    return null;
  }
  return {
    format: SPACE_KEY_FORMAT,
    v: 1,
    spaceId: value.spaceId,
    spaceName: value.spaceName,
    envelope: value.envelope,
  };
}

/** Writes the file's envelope; false when this device already has one for the space. */
export function adoptSpaceKey(file: SpaceKeyPackage): boolean {
  // The space open here has its own working key; replacing it would strand what is on disk.
  if (isSpaceLocked(file.spaceId)) return false;
  writeSpaceEnvelope(file.spaceId, file.envelope);
  return true;
}
