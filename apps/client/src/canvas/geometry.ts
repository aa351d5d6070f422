// The canvas's arithmetic, free of the page: world units are CSS pixels at zoom 1, and a screen
// point inside the stage is viewport offset + world point × zoom.
import type { CanvasNode } from "@mivo/core";

/** The view onto a canvas: offset in screen pixels and scale. */
export interface CanvasViewport {
  x: number;
  y: number;
  zoom: number;
}

/** A point, in world or screen units as the caller says. */
export interface CanvasPoint {
  x: number;
  y: number;
}

/** A rectangle in stage screen pixels. */
export interface ScreenRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The parts of a card the geometry reads. */
export type CanvasBox = Pick<CanvasNode, "x" | "y" | "w" | "h"> & { collapsed?: boolean };

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 2.25;
export const FIT_MAX_ZOOM = 1.5;
export const ZOOM_BUTTON_FACTOR = 1.15;
export const WHEEL_ZOOM_RATE = 0.0012;
export const VIEWPORT_SAVE_DELAY_MS = 180;
export const FIT_MARGIN = 56;
export const COLLAPSED_HEIGHT = 38;
export const GROUP_MARGIN = 28;
export const GROUP_HEADER = 18;
export const CASCADE_STEP = 18;
export const MIN_BEND = 36;
export const BEND_RATIO = 0.45;
export const NUDGE = 4;
export const NUDGE_SHIFT = 20;
export const THUMBNAIL_LIMIT = 24;
export const CARD_MIN_W = 180;
export const CARD_MIN_H = 96;
export const NEW_CARD_SIZE = { note: { w: 300, h: 220 }, task: { w: 280, h: 220 } } as const;

/** The viewport a canvas starts with and Show all returns to when empty. */
export const HOME_VIEWPORT: CanvasViewport = { x: 0, y: 0, zoom: 1 };

/** `value` kept within `min`..`max`. */
export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** The height a card takes in every computation: 38 when collapsed. */
export function boxHeight(node: CanvasBox): number {
  return node.collapsed ? COLLAPSED_HEIGHT : node.h;
}

/** Whether two viewports are the same view. */
export function sameViewport(a: CanvasViewport, b: CanvasViewport): boolean {
  return a.x === b.x && a.y === b.y && a.zoom === b.zoom;
}

/** Zooms by `factor` keeping the world point under the screen point `at` where it is. */
export function zoomAbout(
  viewport: CanvasViewport,
  factor: number,
  at: CanvasPoint,
  min = MIN_ZOOM,
  max = MAX_ZOOM,
): CanvasViewport {
  const zoom = clamp(viewport.zoom * factor, min, max);
  return {
    x: at.x - ((at.x - viewport.x) / viewport.zoom) * zoom,
    y: at.y - ((at.y - viewport.y) / viewport.zoom) * zoom,
    zoom,
  };
}

/** The zoom factor of one wheel event. */
export function wheelFactor(deltaY: number): number {
  return Math.exp(-WHEEL_ZOOM_RATE * deltaY);
}

/** The two-finger view: scaled by the fingers' spread, the start midpoint's world point kept under the current one. */
export function pinchViewport(
  viewport: CanvasViewport,
  startMid: CanvasPoint,
  mid: CanvasPoint,
  startDistance: number,
  distance: number,
  minZoom = MIN_ZOOM,
  maxZoom = MAX_ZOOM,
): CanvasViewport {
  const zoom = clamp((viewport.zoom * distance) / Math.max(startDistance, 1), minZoom, maxZoom);
  const worldX = (startMid.x - viewport.x) / viewport.zoom;
  const worldY = (startMid.y - viewport.y) / viewport.zoom;
  return { x: mid.x - worldX * zoom, y: mid.y - worldY * zoom, zoom };
}

/** The cards' bounding box in world units (collapsed cards 38 high unless `stored`), or null. */
export function boundsOf(
  nodes: readonly CanvasBox[],
  stored = false,
): { minX: number; minY: number; maxX: number; maxY: number } | null {
  if (nodes.length === 0) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const n of nodes) {
    const h = stored ? n.h : boxHeight(n);
    minX = Math.min(minX, n.x);
    minY = Math.min(minY, n.y);
    maxX = Math.max(maxX, n.x + n.w);
    maxY = Math.max(maxY, n.y + h);
  }
  return { minX, minY, maxX, maxY };
}

/** Show all: the box of every card centred in the stage, within the margin and zoom limits. */
export function fitViewport(
  nodes: readonly CanvasBox[],
  stage: { width: number; height: number } | null,
): CanvasViewport {
  const box = boundsOf(nodes);
  if (!box || !stage) return { ...HOME_VIEWPORT };
  const width = Math.max(box.maxX - box.minX, 1);
  const height = Math.max(box.maxY - box.minY, 1);
  const zoom = clamp(
    Math.min((stage.width - 2 * FIT_MARGIN) / width, (stage.height - 2 * FIT_MARGIN) / height),
    MIN_ZOOM,
    FIT_MAX_ZOOM,
  );
  return {
    x: (stage.width - (box.minX + box.maxX) * zoom) / 2,
    y: (stage.height - (box.minY + box.maxY) * zoom) / 2,
    zoom,
  };
}

/** The box of a new group around its members: the margin on every side and the header above. */
export function groupBox(members: readonly CanvasBox[]): {
  x: number;
  y: number;
  w: number;
  h: number;
} | null {
  const box = boundsOf(members);
  if (!box) return null;
  return {
    x: box.minX - GROUP_MARGIN,
    y: box.minY - GROUP_MARGIN - GROUP_HEADER,
    w: box.maxX - box.minX + 2 * GROUP_MARGIN,
    h: box.maxY - box.minY + 2 * GROUP_MARGIN + GROUP_HEADER,
  };
}

/** Where an arrow meets a card: the middle of the side facing the other card; ties go to the sides. */
export function canvasEdgePoint(node: CanvasBox, other: CanvasBox): CanvasPoint {
  const h = boxHeight(node);
  const cx = node.x + node.w / 2;
  const cy = node.y + h / 2;
  const dx = other.x + other.w / 2 - cx;
  const dy = other.y + boxHeight(other) / 2 - cy;
  if (Math.abs(dx) / Math.max(node.w, 1) >= Math.abs(dy) / Math.max(h, 1)) {
    return { x: dx >= 0 ? node.x + node.w : node.x, y: cy };
  }
  return { x: cx, y: dy >= 0 ? node.y + h : node.y };
}

/** The two control points of the arrow's curve from `start` to `end`. */
export function curveControls(start: CanvasPoint, end: CanvasPoint): [CanvasPoint, CanvasPoint] {
  const dx = end.x - start.x;
  const dy = end.y - start.y;
  if (Math.abs(dx) >= Math.abs(dy)) {
    const bend = Math.max(MIN_BEND, BEND_RATIO * Math.abs(dx));
    const s = dx >= 0 ? 1 : -1;
    return [
      { x: start.x + s * bend, y: start.y },
      { x: end.x - s * bend, y: end.y },
    ];
  }
  const bend = Math.max(MIN_BEND, BEND_RATIO * Math.abs(dy));
  const s = dy >= 0 ? 1 : -1;
  return [
    { x: start.x, y: start.y + s * bend },
    { x: end.x, y: end.y - s * bend },
  ];
}

/** The ids of the cards lying wholly inside a stage rectangle. */
export function nodesInsideScreenRect(
  nodes: readonly (CanvasBox & { id: string })[],
  viewport: CanvasViewport,
  rect: ScreenRect,
): string[] {
  const left = Math.min(rect.left, rect.right);
  const right = Math.max(rect.left, rect.right);
  const top = Math.min(rect.top, rect.bottom);
  const bottom = Math.max(rect.top, rect.bottom);
  const { x, y, zoom } = viewport;
  return nodes
    .filter((n) => {
      const l = x + n.x * zoom;
      const t = y + n.y * zoom;
      return l >= left && t >= top && l + n.w * zoom <= right && t + boxHeight(n) * zoom <= bottom;
    })
    .map((n) => n.id);
}

/** A thumbnail box in percent of the tile. */
export interface ThumbnailBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The gallery thumbnail's boxes for the first 24 cards, laid out by stored sizes. */
export function thumbnailBoxes(nodes: readonly CanvasBox[]): ThumbnailBox[] {
  const box = boundsOf(nodes, true);
  if (!box) return [];
  const spanX = Math.max(box.maxX - box.minX, 1);
  const spanY = Math.max(box.maxY - box.minY, 1);
  return nodes.slice(0, THUMBNAIL_LIMIT).map((n) => ({
    left: 8 + (72 * (n.x - box.minX)) / spanX,
    top: 8 + (72 * (n.y - box.minY)) / spanY,
    width: Math.max(8, (64 * n.w) / spanX),
    height: Math.max(7, (54 * n.h) / spanY),
  }));
}

/** Where the palette puts a new card: the stage's centre in world units, cascaded by the card count. */
export function paletteCardPlace(
  viewport: CanvasViewport,
  stage: { width: number; height: number },
  size: { w: number; h: number },
  cardCount: number,
): CanvasPoint {
  const cascade = CASCADE_STEP * cardCount;
  return {
    x: (stage.width / 2 - viewport.x) / viewport.zoom - size.w / 2 + cascade,
    y: (stage.height / 2 - viewport.y) / viewport.zoom - size.h / 2 + cascade,
  };
}

/** The arrow's path: one cubic curve from `start` to `end`. */
export function arrowPath(start: CanvasPoint, end: CanvasPoint): string {
  const [c1, c2] = curveControls(start, end);
  return `M ${start.x} ${start.y} C ${c1.x} ${c1.y} ${c2.x} ${c2.y} ${end.x} ${end.y}`;
}

/** The direction of the curve's last leg at `end`, in radians. */
export function arrowAngle(start: CanvasPoint, end: CanvasPoint): number {
  const [, c2] = curveControls(start, end);
  return Math.atan2(end.y - c2.y, end.x - c2.x);
}

/** The cards a move or nudge carries: the given ones and every member of a group among them, once each. */
export function movingSet(
  nodes: readonly Pick<CanvasNode, "id" | "kind" | "memberIds">[],
  ids: Iterable<string>,
): Set<string> {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const out = new Set<string>();
  for (const id of ids) {
    const node = byId.get(id);
    if (!node) continue;
    out.add(id);
    if (node.kind !== "group") continue;
    for (const member of node.memberIds ?? []) if (byId.has(member)) out.add(member);
  }
  return out;
}
