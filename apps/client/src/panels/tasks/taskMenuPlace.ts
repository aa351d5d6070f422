/** The room a task menu keeps from the window's right and bottom edges. */
export const TASK_MENU_RIGHT_ROOM = 228;
export const TASK_MENU_BOTTOM_ROOM = 252;
const EDGE = 8;

/**
 * Where a task menu opened at a point has its top left corner: at least 8 px from the left and
 * top edges and far enough from the right and bottom ones to fit. The tree, the board and the
 * calendar all place their task menus with it.
 */
export function placeTaskMenu(
  x: number,
  y: number,
  window: { width: number; height: number },
): { x: number; y: number } {
  return {
    x: Math.max(EDGE, Math.min(x, window.width - TASK_MENU_RIGHT_ROOM)),
    y: Math.max(EDGE, Math.min(y, window.height - TASK_MENU_BOTTOM_ROOM)),
  };
}
