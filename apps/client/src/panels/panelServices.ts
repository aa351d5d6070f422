// What the cards view, global search, outline, backlinks, choosers and note window need from the
// rest of the page, handed down once the space is open: note texts as the index holds them, bodies
// lent for a moment, the one writer of a note's derived data, and the links.
import type { NoteBodyLender, SearchDoc } from "@mivo/core";
import type { NoteLinks } from "../notes/linkIndex";
import { defineService } from "../ui/service";

/** The operations these views call outside themselves. */
export interface PanelServices {
  /** A note's text as the search index holds it in memory. */
  indexedText(noteId: string): string;
  /** A counter that rises whenever an indexed text changes. */
  indexedTextVersion(): number;
  /** Calls `listener` after every change of an indexed text; returns its removal. */
  subscribeIndexedText(listener: () => void): () => void;
  /** Every note as a search document, text from the index. */
  searchDocs(): SearchDoc[];
  /** Lends a note's body and closes it afterwards when nobody else had it open. */
  withNoteBody: NoteBodyLender;
  /** The single writer of a note's title, indexed text and `updated`; skips bodies not loaded. */
  syncNoteMeta(noteId: string, source: string): void;
  /** Backlinks and title lookups of the active notes. */
  links: Pick<
    NoteLinks,
    "getLinkIndex" | "backlinksOf" | "linksVersion" | "subscribeLinks" | "resolveTitleCandidates"
  >;
}

/** The panels' services, as the page's wiring hands them down. */
export const panelServices = defineService<PanelServices>("panel services");
