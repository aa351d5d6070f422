import {
  compareKanbanCards,
  taskProgressById,
  type Id,
  type Progress,
  type ProgressTask,
  type Project,
  type Task,
  type TaskStatus,
} from "@mivo/core";
import { formatDateText, parseCalendarDate } from "../../calendar";
import { tr, type Language, type TranslationKey } from "../../i18n";
import { projectColors } from "./projectTint";

/** The columns, in order, with their titles' keys. */
export const KANBAN_COLUMNS: readonly { status: TaskStatus; title: TranslationKey }[] = [
  { status: "todo", title: "to-do" },
  { status: "doing", title: "in-progress" },
  { status: "done", title: "done" },
];

/** Done draws only this many of its cards. */
export const DONE_DRAWN = 10;

export interface BoardColumn {
  status: TaskStatus;
  /** Every card of the column in column order, hidden Done cards included. */
  cards: Task[];
  /** The cards drawn. */
  drawn: Task[];
}

export interface BoardModel {
  columns: BoardColumn[];
  /** Done and total below every card that has live subtasks. */
  progress: ReadonlyMap<Id, Progress>;
  colours: ReadonlyMap<Id, string>;
  /** No card in any column. */
  empty: boolean;
}

/** The board as drawn after a transaction: sorted columns, every card's progress, the tints. */
export function deriveBoard(
  cards: readonly Task[],
  projects: readonly Project[],
  tasks: readonly ProgressTask[],
): BoardModel {
  const byStatus = new Map<TaskStatus, Task[]>(KANBAN_COLUMNS.map((c) => [c.status, []]));
  for (const card of cards) byStatus.get(card.status)?.push(card);
  const columns = KANBAN_COLUMNS.map(({ status }) => {
    const sorted = byStatus.get(status)!.sort(compareKanbanCards);
    return {
      status,
      cards: sorted,
      drawn: status === "done" ? sorted.slice(0, DONE_DRAWN) : sorted,
    };
  });
  return {
    columns,
    progress: taskProgressById(tasks),
    colours: projectColors(projects),
    empty: cards.length === 0,
  };
}

/**
 * Where a card dropped on another card stands, as the id of the card it goes in front of: found in
 * the target column's whole sorted list (hidden Done cards included), the dragged card left out.
 * Undefined means the end, also for a target that is not in the list.
 */
export function kanbanDropPlace(
  column: readonly Pick<Task, "id">[],
  draggedId: Id,
  target: { id: Id; position: "before" | "after" | "inside" },
): Id | undefined {
  const rest = column.filter((c) => c.id !== draggedId);
  const i = rest.findIndex((c) => c.id === target.id);
  if (i < 0) return undefined;
  return target.position === "before" ? target.id : rest[i + 1]?.id;
}

const MAX_BREADCRUMB_DEPTH = 8;

/**
 * The titles of a task's ancestors, outermost first, joined by " › ". The walk stops at the depth
 * limit, at a missing parent, or at an id already seen, so a ring of parents ends.
 */
export function taskBreadcrumb(
  task: Pick<Task, "id" | "parentId">,
  tasksById: ReadonlyMap<Id, Pick<Task, "id" | "title" | "parentId">>,
  maxDepth = MAX_BREADCRUMB_DEPTH,
): string {
  const titles: string[] = [];
  const seen = new Set<Id>([task.id]);
  let parentId = task.parentId;
  while (parentId !== undefined && titles.length < maxDepth && !seen.has(parentId)) {
    const parent = tasksById.get(parentId);
    if (!parent) break;
    seen.add(parentId);
    titles.push(parent.title || tr("untitled"));
    parentId = parent.parentId;
  }
  return titles.reverse().join(" › ");
}

/** A card's due date: day and short month in the interface language, or the value as stored. */
export function kanbanDueText(due: string, language?: Language): string {
  // Read as a local day from its digits: a UTC parse would name the day before west of Greenwich.
  if (Number.isNaN(parseCalendarDate(due).getTime())) return due;
  return formatDateText(due, { day: "numeric", month: "short" }, false, language);
}
