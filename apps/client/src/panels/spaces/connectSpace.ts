import { tr } from "../../i18n";
import { adoptSpaceKey, parseSpaceKeyPackage } from "../../storage/spaceKeyFile";
import { switchSpace } from "../../storage/spaces";
import { enrolSpace } from "./enrolSpace";

/** Connects a space from a key file's text; the message to show, or null when it switched. */
export function connectSpaceFromKeyFile(text: string): string | null {
  const file = parseSpaceKeyPackage(text);
  if (!file) return tr("this-is-not-a-mivo-key-file");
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
