import { compareDayTasks, type Task, type Workspace } from "@mivo/core";
import { addDays, parseCalendarDate, type CalendarDate } from "../../calendar";
import { pageHitTester, type DropTarget, type HitTester } from "../../drag/dragGeometry";
import {
  CALENDAR_DATE_ATTR,
  PROJECT_DROP_ATTR,
  TASK_DROP_ATTR,
  TASK_ID_ATTR,
} from "../../drag/dropZones";
import { dropIntoTaskTree } from "../../drag/treeDrops";
import type { ClientPoint } from "../../drag/useTreeDrag";

/** The zones a calendar card may land on outside the cards, in the order the engine reads them. */
export const CALENDAR_OUTSIDE_ZONES = [
  CALENDAR_DATE_ATTR,
  TASK_DROP_ATTR,
  TASK_ID_ATTR,
  PROJECT_DROP_ATTR,
] as const;

const DAY_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

/** The class of the No-date and Overdue bands. */
export const CALENDAR_SHELF_CLASS = "calendar-shelf";

/**
 * A card dropped on another card: it joins the target's day, before the target or before the
 * card that follows it. A target without a date takes nothing, and nor does a shelf card: a shelf
 * is no place in a day, though an overdue task there also shows on its own day under the same id,
 * so only the release point tells the two apart.
 */
export function dropCalendarCardOnCard(
  ws: Workspace,
  id: string,
  target: DropTarget,
  point: ClientPoint,
  hit: HitTester = pageHitTester,
): boolean {
  if (hit.elementAt(point.clientX, point.clientY)?.closest(`.${CALENDAR_SHELF_CLASS}`)) {
    return false;
  }
  const onto = ws.getTask(target.id);
  const day = onto?.due;
  if (!onto || day === undefined) return false;
  if (target.position === "before") return ws.moveCalendarTask(id, day, onto.id);
  const others = ws
    .calendarTasks()
    .filter((t) => t.due === day && t.id !== id)
    .sort(compareDayTasks);
  const next = others[others.findIndex((t) => t.id === onto.id) + 1];
  return ws.moveCalendarTask(id, day, next?.id);
}

/**
 * A card dropped outside the cards: into the tree first (its date stays), then the archive, the
 * trash, or a day's empty part, where it goes last. False when nothing took it.
 */
export function dropCalendarCardOutside(
  ws: Workspace,
  id: string,
  zone: string,
  point: ClientPoint,
  hit: HitTester = pageHitTester,
): boolean {
  if (dropIntoTaskTree(id, zone, point, ws, hit)) return true;
  if (zone === "archive" || zone === "trash") {
    if (!ws.getTask(id)) return false;
    if (zone === "archive") ws.archiveTask(id);
    else ws.trashTask(id);
    return true;
  }
  if (DAY_SHAPE.test(zone)) return ws.moveCalendarTask(id, zone);
  return false;
}

/**
 * Moves a task's due date by whole days, leaving the day's manual order alone. A task without a
 * date, or with one that names no real day (written by another device), stays put.
 */
export function shiftTaskDue(ws: Workspace, task: Task, days: number): boolean {
  if (task.due === undefined || Number.isNaN(parseCalendarDate(task.due).getTime())) return false;
  ws.updateTask(task.id, { due: addDays(task.due, days) });
  return true;
}

/** A task typed into a day: created and put last of that day, as one change. */
export function createTaskOnDay(ws: Workspace, title: string, day: CalendarDate): Task {
  return ws.transact(() => {
    const task = ws.createTask({ title, due: day });
    ws.moveCalendarTask(task.id, day);
    return task;
  });
}
