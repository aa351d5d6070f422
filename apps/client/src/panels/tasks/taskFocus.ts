// What the tasks panel is told to show, as the shell's navigation keeps it.

/** The tasks panel's focus for the page of tasks without a project. */
export const NO_PROJECT_FOCUS = "project:none";

/** The shelf the tasks panel shows instead of its tree. */
export type TaskShelfKind = "archive" | "trash";
