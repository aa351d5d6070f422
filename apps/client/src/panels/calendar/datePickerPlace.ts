/** The date picker's popover width. */
export const DATE_POPOVER_WIDTH = 286;
const GAP = 6;
const MARGIN = 8;

/**
 * Where the date picker's popover goes, fixed at page level: its right edge on the button's, so it
 * opens leftwards; above when asked and there is room, else below when it fits, else as high as
 * the window allows.
 */
export function placeDatePopover(
  button: { top: number; bottom: number; right: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
  preferAbove = false,
): { left: number; top: number } {
  const left = Math.max(
    MARGIN,
    Math.min(button.right - size.width, window.width - size.width - MARGIN),
  );
  const above = button.top - size.height - GAP;
  const below = button.bottom + GAP;
  let top: number;
  if (preferAbove && above >= MARGIN) top = above;
  else if (below + size.height <= window.height - MARGIN) top = below;
  else top = Math.max(MARGIN, above);
  return { left, top };
}
