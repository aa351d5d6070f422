// The data attributes that mark drop targets and zones. Every view that draws rows or zones sets
// exactly these, and the drag engine finds them by hit-testing on every move.

/** Rows of the task tree; for board and calendar drags, the zone "into the tree". */
export const TASK_ID_ATTR = "data-task-id";
/** A project's heading in the tree: rows of the project drag. */
export const PROJECT_ID_ATTR = "data-project-id";
/** A project's section and heading: the task joins that project. */
export const PROJECT_DROP_ATTR = "data-project-drop";
/** The space under the tree and its archive and trash buttons: `root`, `archive`, `trash`. */
export const TASK_DROP_ATTR = "data-task-drop";
/** Board cards. */
export const KANBAN_TASK_ID_ATTR = "data-kanban-task-id";
/** Board columns: `todo`, `doing`, `done`. */
export const KANBAN_STATUS_ATTR = "data-kanban-status";
/** Calendar cards. */
export const CALENDAR_TASK_ID_ATTR = "data-calendar-task-id";
/** Day cells of the calendar and of the month grid. */
export const CALENDAR_DATE_ATTR = "data-calendar-date";
/** The open canvas surface, valued with the canvas id. */
export const CANVAS_DROP_ATTR = "data-canvas-drop";
/** The canvas viewport's offset and zoom, on the same surface. */
export const CANVAS_X_ATTR = "data-canvas-x";
export const CANVAS_Y_ATTR = "data-canvas-y";
export const CANVAS_ZOOM_ATTR = "data-canvas-zoom";
/** Rows of the task tree inside a canvas task card. */
export const CANVAS_TREE_TASK_ID_ATTR = "data-canvas-tree-task-id";
/** Pinned rows of the notes list. */
export const PINNED_NOTE_ATTR = "data-pinned-note";
/** Zones of the notes-list drag: `editor`; `all`, `archive`, `trash`; `tag:` and a tag path. */
export const NOTE_DROP_ATTR = "data-note-drop";
/** Tag branch rows of the Library. */
export const TAG_BRANCH_ATTR = "data-tag-branch";
/** The Library's "all notes" row, valued `root`: a tag branch moves to the top level. */
export const TAG_ROOT_ATTR = "data-tag-root";
/** Grips inside rows: a touch there drags at once. */
export const DRAG_HANDLE_ATTR = "data-drag-handle";

/** The prefix of a tag zone's value. */
export const TAG_ZONE_PREFIX = "tag:";

/** The value of a note zone for a tag row. */
export function tagZone(path: string): string {
  return TAG_ZONE_PREFIX + path;
}

/** Page events sent to the outside zone under the pointer. */
export const DRAG_OVER_EVENT = "mivo:dragover";
export const DRAG_LEAVE_EVENT = "mivo:dragleave";
/** Class the engine puts on the outside zone under the pointer. */
export const DRAG_OVER_CLASS = "drag-over";
