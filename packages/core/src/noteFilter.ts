import { tagMatches } from "./noteText";
import type { NoteMeta } from "./types";

/** What the notes list shows. */
export type NoteFilter =
  | { kind: "all" }
  | { kind: "untagged" }
  | { kind: "tag"; path: string }
  | { kind: "published" }
  | { kind: "archive" }
  | { kind: "trash" };

export const ALL_NOTES: NoteFilter = Object.freeze({ kind: "all" });

type FilterFields = Pick<NoteMeta, "tags" | "archived" | "deletedAt" | "published">;

/** True when the note is neither archived nor in the trash. */
export function isActiveNote(note: Pick<NoteMeta, "archived" | "deletedAt">): boolean {
  return note.archived !== true && note.deletedAt === undefined;
}

/** Whether the notes list shows the note under the filter. */
export function matchesFilter(note: FilterFields, filter: NoteFilter): boolean {
  switch (filter.kind) {
    case "all":
      return isActiveNote(note);
    case "untagged":
      return isActiveNote(note) && note.tags.length === 0;
    case "tag":
      return isActiveNote(note) && note.tags.some((t) => tagMatches(t, filter.path));
    case "published":
      return isActiveNote(note) && note.published !== undefined;
    case "archive":
      return note.archived === true && note.deletedAt === undefined;
    case "trash":
      return note.deletedAt !== undefined;
  }
}
