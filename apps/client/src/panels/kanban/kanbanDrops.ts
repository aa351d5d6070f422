import { compareKanbanCards, defaultKanbanSlot, type TaskStatus, type Workspace } from "@mivo/core";
import { pageHitTester, type DropTarget, type HitTester } from "../../drag/dragGeometry";
import {
  KANBAN_STATUS_ATTR,
  PROJECT_DROP_ATTR,
  TASK_DROP_ATTR,
  TASK_ID_ATTR,
} from "../../drag/dropZones";
import { dropIntoTaskTree } from "../../drag/treeDrops";
import type { ClientPoint } from "../../drag/useTreeDrag";
import { kanbanDropPlace } from "./boardModel";

/** The zones a card may land on outside the board, in the order the engine reads them. */
export const BOARD_OUTSIDE_ZONES = [
  KANBAN_STATUS_ATTR,
  TASK_DROP_ATTR,
  TASK_ID_ATTR,
  PROJECT_DROP_ATTR,
] as const;

const STATUSES: ReadonlySet<string> = new Set<TaskStatus>(["todo", "doing", "done"]);

/** A card dropped on another card: it stands beside it in the target's column. */
export function dropCardOnCard(ws: Workspace, id: string, target: DropTarget): boolean {
  const onto = ws.getTask(target.id);
  if (!onto) return false;
  const column = ws
    .kanbanTasks()
    .filter((c) => c.status === onto.status)
    .sort(compareKanbanCards);
  return ws.moveKanbanTask(id, onto.status, kanbanDropPlace(column, id, target));
}

/**
 * A card dropped outside the cards: into the tree first (its date and status stay), then the
 * archive, the trash, or a column's empty part, where it takes the column's default slot (on top
 * of Done, at the end elsewhere). False when nothing took it.
 */
export function dropCardOutside(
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
  if (STATUSES.has(zone)) {
    const status = zone as TaskStatus;
    return ws.moveKanbanTask(id, status, defaultKanbanSlot(ws, id, status));
  }
  return false;
}
