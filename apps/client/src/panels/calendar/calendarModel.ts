import { compareDayTasks, type Id, type Project, type Task } from "@mivo/core";
import { tr } from "../../i18n";
import type { CalendarDate } from "../../calendar";
import { taskBreadcrumb } from "../kanban/boardModel";
import { projectColors } from "../kanban/projectTint";

/** What every card of one redraw reads: derived once from the one query, never per card. */
export interface CalendarModel {
  /** Each day's tasks in card order. */
  byDay: ReadonlyMap<CalendarDate, readonly Task[]>;
  /** Open, unarchived tasks due before today, in card order. */
  overdue: readonly Task[];
  /** The No-date shelf: iterations first, then card order. */
  unscheduled: readonly Task[];
  /** Ancestor paths of scheduled and unscheduled tasks; absent when a task has none. */
  paths: ReadonlyMap<Id, string>;
  colours: ReadonlyMap<Id, string>;
  /** The shelf title of an iteration: the cycle's title, " / ", the iteration's. */
  shelfTitles: ReadonlyMap<Id, string>;
}

const NO_TASKS: readonly Task[] = [];

/** The tasks of a day in card order (none when the day is free). */
export function tasksOfDay(model: CalendarModel, day: CalendarDate): readonly Task[] {
  return model.byDay.get(day) ?? NO_TASKS;
}

/**
 * The calendar's derivation: days, overdue and undated lists, paths and colours. `today` decides
 * what is overdue; dates compare as `YYYY-MM-DD` text.
 */
export function deriveCalendar(
  scheduled: readonly Task[],
  unscheduled: readonly Task[],
  all: readonly Task[],
  projects: readonly Pick<Project, "id" | "color">[],
  today: CalendarDate,
): CalendarModel {
  const byId = new Map<Id, Task>();
  for (const task of all) byId.set(task.id, task);

  const days = new Map<CalendarDate, Task[]>();
  const overdue: Task[] = [];
  const paths = new Map<Id, string>();
  const pathOf = (task: Task) => {
    if (task.parentId === undefined) return;
    const path = taskBreadcrumb(task, byId);
    if (path) paths.set(task.id, path);
  };
  for (const task of scheduled) {
    const due = task.due!;
    const day = days.get(due);
    if (day) day.push(task);
    else days.set(due, [task]);
    if (task.status !== "done" && task.archivedAt === undefined && due < today) overdue.push(task);
    pathOf(task);
  }
  for (const list of days.values()) list.sort(compareDayTasks);
  overdue.sort(compareDayTasks);

  const shelfTitles = new Map<Id, string>();
  for (const task of unscheduled) {
    pathOf(task);
    if (task.kind !== "iteration") continue;
    const cycle = task.parentId === undefined ? undefined : byId.get(task.parentId);
    shelfTitles.set(task.id, `${cycle?.title || tr("cycle")} / ${task.title || tr("untitled")}`);
  }
  const iterationFirst = (t: Task) => (t.kind === "iteration" ? 0 : 1);
  const shelf = [...unscheduled].sort(
    (a, b) => iterationFirst(a) - iterationFirst(b) || compareDayTasks(a, b),
  );

  return {
    byDay: days,
    overdue,
    unscheduled: shelf,
    paths,
    colours: projectColors(projects),
    shelfTitles,
  };
}
