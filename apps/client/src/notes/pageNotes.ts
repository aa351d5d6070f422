import type { LinkIndex } from "@mivo/core";
import * as searchIndex from "../storage/pageSearchIndex";
import { noteBodyLoaded, withNoteBody, workspace } from "../storage/persistence";
import { createCheckboxTasks } from "./checkboxTasks";
import { createNoteLinks } from "./linkIndex";
import { catchUpLeftNotes as catchUpLeftNotesOf, createNoteMetaSync } from "./noteMeta";
import { createTemplates } from "./templates";
import { useLinkIndex as useLinkIndexOf } from "./useLinkIndex";

// What a note's text means, for the active space: its derived data, links, checkboxes and templates.

/** The single writer of a note's title, indexed text and `updated` time, and its catch-up. */
export const { syncNoteMeta, catchUpNoteMeta } = createNoteMetaSync({
  workspace,
  noteBodyLoaded,
  texts: searchIndex,
});

/** Brings level the notes a stopped page of this space left marked as edited past their title and text. */
export const catchUpLeftNotes = () =>
  catchUpLeftNotesOf({ workspace, texts: searchIndex, withNoteBody, syncNoteMeta });

const links = createNoteLinks({ workspace, texts: searchIndex });

/** The links of the active space, as one object for views that take them bound. */
export const pageLinks = links;

/** The links of the active space. */
export const { getLinkIndex, resolveTitleCandidates, completionTitles } = links;

/** The current link index; re-renders the caller whenever the links may have changed. */
export function useLinkIndex(): LinkIndex {
  return useLinkIndexOf(links);
}

/** Ticking checkboxes and moving checkbox lines into the task tree, in the active space. */
export const { toggleMarkdownTask, moveMarkdownTasksToTree } = createCheckboxTasks({
  workspace,
  withNoteBody,
  syncNoteMeta,
});

/** Template notes of the active space and their rendering. */
export const { templateNotes, renderTemplate } = createTemplates({ workspace, withNoteBody });
