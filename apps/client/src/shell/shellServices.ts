// What the shell needs of the open space's data lifecycle and note history beyond its views:
// notes born with a body, the complete purge, and the automatic version marks of the open note.
// The page's wiring hands them down once the space is open.
import type { NoteInit, NoteMeta } from "@mivo/core";
import type { PurgeOptions } from "../storage/lifecycle";
import { defineService } from "../ui/service";

/** The operations the shell calls outside its views. */
export interface ShellServices {
  /** Creates a note whose text is on disk and in the search index when this resolves. */
  createNoteWithBody(body: string, fields?: NoteInit): Promise<NoteMeta>;
  /** Purges a note from every layer; false when its publication blocks the purge. */
  purgeNoteCompletely(noteId: string, options?: PurgeOptions): Promise<boolean>;
  /** Keeps the automatic version marks of a note while it is open; returns the stop. */
  watchNoteForVersions(noteId: string): () => void;
}

/** The shell's services, as the page's wiring hands them down. */
export const shellServices = defineService<ShellServices>("shell services");
