import { moveTaskBeside, type CanvasNode, type Workspace } from "@mivo/core";
import { pageSpace } from "../hooks/pageSpace";
import { canvasCardPlace, type HitTester, pageHitTester } from "./dragGeometry";
import {
  CANVAS_DROP_ATTR,
  CANVAS_X_ATTR,
  CANVAS_Y_ATTR,
  CANVAS_ZOOM_ATTR,
  TASK_ID_ATTR,
} from "./dropZones";
import type { ClientPoint } from "./useTreeDrag";

/** The element whose `attr` equals `value`; the value is escaped, as ids come from other devices. */
export function elementWithAttr(attr: string, value: string): Element | null {
  return document.querySelector(`[${attr}="${CSS.escape(value)}"]`);
}

/** Whether a release at `y` lands after a row: without a row, or below its middle. */
export function dropsAfterRow(rect: { top: number; height: number } | null, y: number): boolean {
  return !rect || y > rect.top + rect.height / 2;
}

/**
 * A task dropped from the board or the calendar into the tree: onto a project, or beside a row.
 * True when the zone was part of the tree and the move was made; its date and status stay.
 */
export function dropIntoTaskTree(
  taskId: string,
  target: string,
  point: ClientPoint,
  ws: Workspace = pageSpace().workspace,
  hit: HitTester = pageHitTester,
): boolean {
  if (ws.getProject(target)) return ws.moveTaskToProject(taskId, target);
  if (target === taskId || !ws.getTask(target)) return false;
  const row = elementWithAttr(TASK_ID_ATTR, target);
  const after = dropsAfterRow(row ? hit.rectOf(row) : null, point.clientY);
  return moveTaskBeside(ws, taskId, target, after ? "after" : "before");
}

const CARD_SIZE = { note: { w: 300, h: 220 }, task: { w: 280, h: 220 } } as const;

function numberAttr(el: Element, attr: string, fallback: number): number {
  const raw = el.getAttribute(attr);
  const value = raw === null || raw.trim() === "" ? NaN : Number(raw);
  return Number.isFinite(value) ? value : fallback;
}

/** Puts a note or task card on a canvas, centred under the point when the canvas is on screen. */
export function addEntityToCanvasAtClientPoint(
  canvasId: string,
  kind: "note" | "task",
  refId: string,
  point?: ClientPoint,
  ws: Workspace = pageSpace().workspace,
): CanvasNode | undefined {
  const size = CARD_SIZE[kind];
  const surface = elementWithAttr(CANVAS_DROP_ATTR, canvasId);
  let place = { x: 0, y: 0 };
  if (surface) {
    const rect = surface.getBoundingClientRect();
    const at = point ?? {
      clientX: rect.left + rect.width / 2,
      clientY: rect.top + rect.height / 2,
    };
    place = canvasCardPlace(
      at,
      { left: rect.left, top: rect.top },
      {
        x: numberAttr(surface, CANVAS_X_ATTR, 0),
        y: numberAttr(surface, CANVAS_Y_ATTR, 0),
        zoom: numberAttr(surface, CANVAS_ZOOM_ATTR, 1),
      },
      size,
    );
  }
  return ws.addCanvasNode(canvasId, { kind, refId, x: place.x, y: place.y, ...size });
}
