// What the versions dialog needs from the open space's note history, bound once the space is open.
import type { NoteVersion } from "@mivo/core";

/** The note-history operations the dialog calls. */
export interface VersionsSeams {
  listNoteVersions(noteId: string): NoteVersion[];
  readNoteVersionText(noteId: string, version: NoteVersion): Promise<string>;
  saveNoteVersion(noteId: string, label?: string): Promise<NoteVersion>;
  restoreNoteVersion(noteId: string, version: NoteVersion): Promise<void>;
  /** The note's text now, read through a borrowed body. */
  readNoteText(noteId: string): Promise<string>;
}

const unbound = () => Promise.reject(new Error("no note history is bound to this page"));

const seams: VersionsSeams = {
  listNoteVersions: () => [],
  readNoteVersionText: unbound,
  saveNoteVersion: unbound,
  restoreNoteVersion: unbound,
  readNoteText: unbound,
};

/** Binds the note history of the open space (the page session does it once). */
export function bindVersionsSeams(bound: Partial<VersionsSeams>): void {
  Object.assign(seams, bound);
}

/** The bound operations. */
export function versionsSeams(): Readonly<VersionsSeams> {
  return seams;
}
