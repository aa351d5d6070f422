// What the versions dialog needs from the open space's note history, handed down once it is open.
import type { NoteVersion } from "@mivo/core";
import { defineService } from "../../ui/service";

/** The note-history operations the dialog calls. */
export interface VersionsServices {
  listNoteVersions(noteId: string): NoteVersion[];
  readNoteVersionText(noteId: string, version: NoteVersion): Promise<string>;
  saveNoteVersion(noteId: string, label?: string): Promise<NoteVersion>;
  restoreNoteVersion(noteId: string, version: NoteVersion): Promise<void>;
  /** The note's text now, read through a borrowed body. */
  readNoteText(noteId: string): Promise<string>;
}

/** The note history's services, as the page's wiring hands them down. */
export const versionsServices = defineService<VersionsServices>("note history services");
