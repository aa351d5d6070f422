import { useSyncExternalStore } from "react";
import type { LinkIndex } from "@mivo/core";
import type { NoteLinks } from "./linkIndex";

/** The current link index; re-renders the caller whenever the links may have changed. */
export function useLinkIndex(links: NoteLinks): LinkIndex {
  // The version is the snapshot: the index itself is rebuilt only when it is read.
  useSyncExternalStore(links.subscribeLinks, links.linksVersion, links.linksVersion);
  return links.getLinkIndex();
}
