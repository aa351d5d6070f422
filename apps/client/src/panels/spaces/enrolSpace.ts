import { removeSpaceEnvelope } from "../../storage/keyStore";
import { adoptSpace } from "../../storage/spaces";

/** How an enrolment ended: listed, a key already here, or the id already listed. */
export type Enrolment = "enrolled" | "key-present" | "id-taken";

/**
 * Writes a space's envelope, then its registry entry that needs it. The envelope is removed again
 * when the entry is refused or anything throws, so no orphan key stays behind.
 */
export function enrolSpace(id: string, name: string, writeEnvelope: () => boolean): Enrolment {
  // A refusal here wrote nothing, and an envelope already present is not ours to remove.
  if (!writeEnvelope()) return "key-present";
  try {
    if (!adoptSpace(id, name)) {
      removeSpaceEnvelope(id);
      return "id-taken";
    }
  } catch (error) {
    removeSpaceEnvelope(id);
    throw error;
  }
  return "enrolled";
}
