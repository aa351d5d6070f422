// What the notes list needs from the rest of the page, handed down once the space is open: the
// note-text index, the complete purge, the link drop into the editor, and note windows. The list
// only calls their contracts.
import type { SearchDoc } from "@mivo/core";
import { defineService } from "../../ui/service";

/** The operations the notes list calls outside itself. */
export interface NotesServices {
  /** A note's text as the search index holds it in memory. */
  indexedText(noteId: string): string;
  /** Whether the index holds the note's text yet (it opens its store after the list is drawn). */
  hasIndexedText(noteId: string): boolean;
  /** A counter that rises whenever an indexed text changes. */
  indexedTextVersion(): number;
  /** Every note as a search document, text from the index. */
  searchDocs(): SearchDoc[];
  /** Calls `listener` after every change of an indexed text; returns its removal. */
  subscribeIndexedText(listener: () => void): () => void;
  /** Purges a note with its text and stored body, revoking a publication first. */
  purgeNoteCompletely(noteId: string): Promise<boolean>;
  /** Writes a wiki link to the title at the character under a screen point. */
  insertWikiLinkAtPoint(title: string, point: { clientX: number; clientY: number }): boolean;
  /** Whether notes can open in windows of their own. */
  isDesktopWindowingAvailable(): boolean;
  /** Opens a note in a window of its own. */
  openNoteWindow(noteId: string, title: string): void;
}

/** The notes list's services, as the page's wiring hands them down. */
export const notesServices = defineService<NotesServices>("notes list services");
