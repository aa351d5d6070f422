import { tr } from "../../i18n";
import { spaceEnvelope } from "../../storage/keyStore";
import {
  adoptSpaceKey,
  parseSpaceKeyPackage,
  type SpaceKeyPackage,
} from "../../storage/spaceKeyFile";
import { LEGACY_SPACE_ID, listSpaces, switchSpace } from "../../storage/spaces";
import { enrolSpace } from "./enrolSpace";

/**
 * Every installation's first space has the same id, so a key of another installation's first space
 * names a space listed here that it cannot open. The same space carries the same name salt under
 * any of its envelopes; a first space here without one is another space too.
 */
function isAnotherFirstSpace(file: SpaceKeyPackage): boolean {
  if (file.spaceId !== LEGACY_SPACE_ID) return false;
  if (!listSpaces().some((space) => space.id === LEGACY_SPACE_ID)) return false;
  return spaceEnvelope(LEGACY_SPACE_ID)?.nameSalt !== file.envelope.nameSalt;
}

/** Connects a space from a key file's text; the message to show, or null when it switched. */
export function connectSpaceFromKeyFile(text: string): string | null {
  const file = parseSpaceKeyPackage(text);
  if (!file) return tr("this-is-not-a-mivo-key-file");
  if (isAnotherFirstSpace(file))
    return tr("this-key-is-for-the-first-space-of-another-installation");
  let result;
  try {
    result = enrolSpace(file.spaceId, file.spaceName, () => adoptSpaceKey(file));
  } catch {
    return tr("could-not-connect-the-space");
  }
  if (result === "key-present") return tr("a-key-for-this-space-is-already-here");
  if (result === "id-taken") return tr("that-space-is-already-here");
  // The id stays the one of the device it came from: the server's document names derive from it.
  switchSpace(file.spaceId);
  return null;
}
