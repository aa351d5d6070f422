/** A rectangle in window coordinates. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Distance kept from the window's edges. */
export const POPOVER_MARGIN = 8;

function clamp(value: number, min: number, max: number): number {
  return Math.max(min, Math.min(value, Math.max(min, max)));
}

/**
 * Where a popover of `size` goes beside `anchor`: below it, or above when only there it fits,
 * aligned to its start edge and kept inside the viewport.
 */
export function placePopover(
  anchor: Box,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
  gap = 4,
): { left: number; top: number } {
  const below = anchor.top + anchor.height + gap;
  const above = anchor.top - gap - size.height;
  const fitsBelow = below + size.height <= viewport.height - POPOVER_MARGIN;
  const fitsAbove = above >= POPOVER_MARGIN;
  const top = fitsBelow || !fitsAbove ? below : above;
  return {
    left: clamp(anchor.left, POPOVER_MARGIN, viewport.width - size.width - POPOVER_MARGIN),
    top: clamp(top, POPOVER_MARGIN, viewport.height - size.height - POPOVER_MARGIN),
  };
}

/** Where a menu opened at a pointer goes: at the point, flipped left or up where it would overflow. */
export function placeAtPoint(
  point: { x: number; y: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const right = point.x + size.width <= viewport.width - POPOVER_MARGIN;
  const down = point.y + size.height <= viewport.height - POPOVER_MARGIN;
  const left = right ? point.x : point.x - size.width;
  const top = down ? point.y : point.y - size.height;
  return {
    left: clamp(left, POPOVER_MARGIN, viewport.width - size.width - POPOVER_MARGIN),
    top: clamp(top, POPOVER_MARGIN, viewport.height - size.height - POPOVER_MARGIN),
  };
}
