import type { Workspace } from "@mivo/core";
import type { HeldNoteBody } from "../storage/localStore";

/** What the views read: the open space's root document and its note bodies. */
export interface PageSpace {
  workspace: Workspace;
  /** Opens a note body for a view, which releases it when it stops showing the note. */
  openNoteBody(noteId: string): HeldNoteBody;
}

let bound: PageSpace | null = null;

/** Binds the views to the space this page opened; the space loader calls it once per page. */
export function bindPageSpace(space: PageSpace): void {
  bound = space;
}

/** The space this page opened; a view mounted before loading is a programming error. */
export function pageSpace(): PageSpace {
  if (!bound) throw new Error("no space is bound to this page yet");
  return bound;
}
