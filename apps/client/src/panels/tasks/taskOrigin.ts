import { CALENDAR_TASK_ID_ATTR, KANBAN_TASK_ID_ATTR, TASK_ID_ATTR } from "../../drag/dropZones";

const ORIGIN_PROPERTY = "--detail-origin-y";

/** How far down the window a row's middle lies, from 0 (top) to 1 (bottom). */
export function originRatio(top: number, height: number, windowHeight: number): number {
  const viewport = windowHeight > 0 ? windowHeight : height > 0 ? height : 1;
  const ratio = (top + height / 2) / viewport;
  return Math.min(1, Math.max(0, ratio));
}

/** Sets the height a narrow detail page unfolds from to that of an element; none: the middle. */
export function rememberDetailOrigin(element: Element | null): void {
  const root = document.documentElement;
  if (!element) {
    root.style.removeProperty(ORIGIN_PROPERTY);
    return;
  }
  const rect = element.getBoundingClientRect();
  const ratio = originRatio(rect.top, rect.height, window.innerHeight);
  root.style.setProperty(ORIGIN_PROPERTY, `${Math.round(ratio * 100)}%`);
}

// Ids come from other devices: compared as values, never spliced into a selector.
function firstWith(attr: string, value: string): Element | null {
  const all = document.querySelectorAll(`[${attr}]`);
  for (let i = 0; i < all.length; i++) {
    if (all[i]!.getAttribute(attr) === value) return all[i]!;
  }
  return null;
}

/** Remembers the origin of the row or card that shows a task, before its page opens. */
export function rememberTaskOrigin(taskId: string): void {
  const element =
    firstWith(TASK_ID_ATTR, taskId) ??
    firstWith(KANBAN_TASK_ID_ATTR, taskId) ??
    firstWith(CALENDAR_TASK_ID_ATTR, taskId);
  rememberDetailOrigin(element);
}
