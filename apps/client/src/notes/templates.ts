import type * as Y from "yjs";
import { fillPlaceholders, lfLineBreaks, type NoteMeta, type Workspace } from "@mivo/core";
import { formatMomentText } from "../calendar/dateText";
import { localeTag } from "../i18n";

/** What templates need: the space and its bodies. */
export interface TemplatesBinding {
  workspace: Workspace;
  withNoteBody<T>(noteId: string, reader: (md: Y.Text) => T | Promise<T>): Promise<T>;
}

/** Template notes and their rendering. */
export function createTemplates(binding: TemplatesBinding) {
  const { workspace } = binding;

  /** The live template notes, in list order. */
  function templateNotes(): NoteMeta[] {
    return workspace.templateNotes();
  }

  /** The template's text with its placeholders filled for the interface language. */
  async function renderTemplate(
    note: Pick<NoteMeta, "id">,
    now: Date | number = Date.now(),
  ): Promise<string> {
    // Borrowing the body of a note that is gone would create an empty one in the document.
    if (!workspace.getNote(note.id)) return "";
    const body = await binding.withNoteBody(note.id, (md) => md.toString());
    // A template never opened since an import can still hold "\r\n" or "\r" breaks: the cursor
    // set after the inserted block would land off its end, or past the end of the note.
    const at = new Date(now);
    const texts = {
      date: formatMomentText(at, { day: "numeric", month: "short", year: "numeric" }, false),
      time: formatMomentText(at, {}, true),
    };
    return lfLineBreaks(fillPlaceholders(body, at, localeTag(), texts));
  }

  return { templateNotes, renderTemplate };
}

/** Templates of the open space. */
export type Templates = ReturnType<typeof createTemplates>;
