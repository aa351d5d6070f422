import type { NoteMeta } from "@mivo/core";

/** What the publishing service says of a note's public page. */
export type PublicationRemoteState = "unknown" | "live" | "removed";

/** The server-side state of a published note; no publishing client exists yet, so always unknown. */
export async function publicationRemoteState(_note: NoteMeta): Promise<PublicationRemoteState> {
  return "unknown";
}
