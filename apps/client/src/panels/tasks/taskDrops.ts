import { hasCalendarDateShape, moveTaskBeside, type Workspace } from "@mivo/core";
import {
  cardUnderPointer,
  pageHitTester,
  sideOf,
  type DropTarget,
  type HitTester,
} from "../../drag/dragGeometry";
import {
  CALENDAR_DATE_ATTR,
  CALENDAR_TASK_ID_ATTR,
  CANVAS_DROP_ATTR,
  KANBAN_STATUS_ATTR,
  KANBAN_TASK_ID_ATTR,
  PROJECT_DROP_ATTR,
  TASK_DROP_ATTR,
} from "../../drag/dropZones";
import { addEntityToCanvasAtClientPoint } from "../../drag/treeDrops";
import type { ClientPoint } from "../../drag/useTreeDrag";

/** The zones a dragged row may land on outside the tree, in the order they are tried. */
export const TASK_OUTSIDE_ZONES = [
  TASK_DROP_ATTR,
  CALENDAR_DATE_ATTR,
  KANBAN_STATUS_ATTR,
  CANVAS_DROP_ATTR,
  PROJECT_DROP_ATTR,
] as const;

const BOARD_STATUSES = new Set(["todo", "doing", "done"]);

/** The card beside which a drop lands in a board column or a day, or none (the end). */
function slotUnder(
  hit: HitTester,
  attr: string,
  taskId: string,
  point: ClientPoint,
): { id: string; position: "before" | "after" } | undefined {
  const card = cardUnderPointer(hit, attr, point.clientX, point.clientY);
  if (!card || card.id === taskId) return undefined;
  return { id: card.id, position: sideOf(card.ratio) };
}

/** A row dropped on a zone outside the tree; false when the zone took nothing. */
export function dropTaskOutside(
  ws: Workspace,
  taskId: string,
  zone: string,
  point: ClientPoint,
  hit: HitTester = pageHitTester,
): boolean {
  if (ws.getCanvas(zone)) {
    return addEntityToCanvasAtClientPoint(zone, "task", taskId, point, ws) !== undefined;
  }
  if (ws.getProject(zone)) return ws.moveTaskToProject(taskId, zone);
  if (zone === "archive" || zone === "trash") {
    if (!ws.getTask(taskId)) return false;
    if (zone === "archive") ws.archiveTask(taskId);
    else ws.trashTask(taskId);
    return true;
  }
  if (zone === "root") return ws.moveTaskToProject(taskId, null);
  if (BOARD_STATUSES.has(zone)) {
    const task = ws.getTask(taskId);
    const root = task?.parentId === undefined || !ws.getTask(task.parentId);
    if (!task || task.kind !== "task" || !root) return false;
    const status = zone as "todo" | "doing" | "done";
    return ws.addToBoard(taskId, status, slotUnder(hit, KANBAN_TASK_ID_ATTR, taskId, point));
  }
  if (hasCalendarDateShape(zone)) {
    return ws.moveCalendarTask(taskId, zone, slotUnder(hit, CALENDAR_TASK_ID_ATTR, taskId, point));
  }
  return false;
}

/**
 * A row dropped on another row: inside makes it the last child (true when accepted, so the target
 * unfolds); before and after take the target's parent and project.
 */
export function dropTaskOnRow(ws: Workspace, taskId: string, target: DropTarget): boolean {
  if (!ws.getTask(target.id)) return false;
  if (target.position === "inside") return ws.moveTask(taskId, target.id, null);
  return moveTaskBeside(ws, taskId, target.id, target.position);
}
