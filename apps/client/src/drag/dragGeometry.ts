// Where a point falls, in pure terms: the page lookup and the rectangles come in from outside, so
// the rules hold for any layout and are tested without one.

export type DropPosition = "before" | "inside" | "after";

export interface DropTarget {
  id: string;
  position: DropPosition;
}

/** The vertical extent of an element on screen. */
export interface VerticalRect {
  top: number;
  height: number;
}

/** The page as the geometry sees it: what lies under a point, and where an element is. */
export interface HitTester {
  elementAt(x: number, y: number): Element | null;
  rectOf(element: Element): VerticalRect;
}

/** Movement before a mouse or pen press becomes a drag. */
export const THRESHOLD = 5;
/** Touch: holding still this long starts a drag. */
export const TOUCH_HOLD_MS = 260;
/** Touch: moving this far before the hold ends gives the press back to scrolling. */
export const TOUCH_CANCEL_DISTANCE = 16;
/** The middle band of a row, as parts of its height, that means `inside`. */
export const INSIDE_BAND_TOP = 0.28;
export const INSIDE_BAND_BOTTOM = 0.72;
/** How far above and below a seam between cards is searched for a card. */
export const SEAM_PROBE = 4;
/** Auto-scroll band at the top and bottom of a scrolling list. */
export const EDGE_SCROLL_ZONE = 56;
/** Auto-scroll speed at the very edge, px per frame. */
export const EDGE_SCROLL_MAX_SPEED = 16;
/** After a real drop, the click that follows is ignored this long. */
export const CLICK_SUPPRESS_MS = 250;

/** The page itself. */
export const pageHitTester: HitTester = {
  elementAt(x, y) {
    return typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
  },
  rectOf(element) {
    const rect = element.getBoundingClientRect();
    return { top: rect.top, height: rect.height };
  },
};

/** `before` below the middle of a card's height, else `after`. */
export function sideOf(ratio: number): "before" | "after" {
  return ratio < 0.5 ? "before" : "after";
}

/** The drop position for a ratio down a row: the middle band is `inside` when allowed. */
export function bandPosition(ratio: number, allowInside: boolean): DropPosition {
  if (!allowInside) return sideOf(ratio);
  if (ratio < INSIDE_BAND_TOP) return "before";
  if (ratio > INSIDE_BAND_BOTTOM) return "after";
  return "inside";
}

/** The nearest ancestor-or-self carrying `attr`, or null. */
export function closestWithAttr(element: Element | null, attr: string): Element | null {
  return element ? element.closest(`[${attr}]`) : null;
}

/** The element carrying `attr` under a point and how far down it the point lies; seams probed. */
export function cardUnderPointer(
  hit: HitTester,
  attr: string,
  x: number,
  y: number,
): { id: string; ratio: number } | null {
  const found = (el: Element | null, ratio: (el: Element) => number) => {
    const card = closestWithAttr(el, attr);
    if (!card) return undefined;
    const id = card.getAttribute(attr);
    return id ? { id, ratio: ratio(card) } : null;
  };
  const here = found(hit.elementAt(x, y), (card) => {
    const rect = hit.rectOf(card);
    return rect.height > 0 ? (y - rect.top) / rect.height : 0;
  });
  if (here !== undefined) return here;
  // Between two cards: past the end of the one above, or before the start of the one below.
  const above = found(hit.elementAt(x, y - SEAM_PROBE), () => 1);
  if (above !== undefined) return above;
  return found(hit.elementAt(x, y + SEAM_PROBE), () => 0) ?? null;
}

/** The row target of a point: none over nothing or over the dragged item itself. */
export function rowTargetAt(
  hit: HitTester,
  attr: string,
  draggingId: string,
  x: number,
  y: number,
  allowInside: boolean,
): DropTarget | null {
  const card = cardUnderPointer(hit, attr, x, y);
  if (!card || card.id === draggingId) return null;
  return { id: card.id, position: bandPosition(card.ratio, allowInside) };
}

/** The outside zone under a point, or null; a point over the dragged row itself has none. */
export function zoneAt(
  hit: HitTester,
  attrs: readonly string[],
  x: number,
  y: number,
  own?: { attr: string; id: string },
): Element | null {
  if (attrs.length === 0) return null;
  const element = hit.elementAt(x, y);
  if (!element) return null;
  if (own && closestWithAttr(element, own.attr)?.getAttribute(own.attr) === own.id) return null;
  return element.closest(attrs.map((a) => `[${a}]`).join(","));
}

/** The value of the first attribute, in the surface's order, that a zone carries. */
export function zoneValue(zone: Element | null, attrs: readonly string[]): string | null {
  if (!zone) return null;
  for (const attr of attrs) {
    const value = zone.getAttribute(attr);
    if (value !== null) return value;
  }
  return null;
}

/** A scrolling list's measures, as auto-scroll needs them. */
export interface ScrollBox {
  top: number;
  bottom: number;
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/** Auto-scroll speed in px per frame for a point at `y`: negative up, positive down, 0 none. */
export function edgeScrollSpeed(box: ScrollBox, y: number): number {
  const height = box.bottom - box.top;
  const band = Math.min(EDGE_SCROLL_ZONE, height / 3);
  if (band <= 0) return 0;
  const above = y - box.top;
  const below = box.bottom - y;
  if (above < band && box.scrollTop > 0) {
    return -Math.ceil(((band - Math.max(above, 0)) / band) * EDGE_SCROLL_MAX_SPEED);
  }
  if (below < band && box.scrollTop < box.scrollHeight - box.clientHeight - 1) {
    return Math.ceil(((band - Math.max(below, 0)) / band) * EDGE_SCROLL_MAX_SPEED);
  }
  return 0;
}

/** Whether a pending press's distance starts, keeps or cancels it. */
export function pressMove(
  pointerType: "mouse" | "pen" | "touch",
  distance: number,
): "start" | "wait" | "cancel" {
  if (pointerType === "touch") return distance >= TOUCH_CANCEL_DISTANCE ? "cancel" : "wait";
  return distance >= THRESHOLD ? "start" : "wait";
}

/** Where a card of `size` goes on a canvas so that its centre is under `point`. */
export function canvasCardPlace(
  point: { clientX: number; clientY: number },
  surface: { left: number; top: number },
  viewport: { x: number; y: number; zoom: number },
  size: { w: number; h: number },
): { x: number; y: number } {
  const zoom = viewport.zoom > 0 ? viewport.zoom : 1;
  return {
    x: (point.clientX - surface.left - viewport.x) / zoom - size.w / 2,
    y: (point.clientY - surface.top - viewport.y) / zoom - size.h / 2,
  };
}
