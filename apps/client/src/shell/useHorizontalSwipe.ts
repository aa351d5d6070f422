import { useEffect, useRef } from "react";
import { isDragActive } from "../drag/useTreeDrag";
import { AXIS_PX, sampledSwipeSpeed, type SwipeSample } from "./swipe";

// Touch events, not pointer events: the browser cancels a pointer sequence once it decides to
// scroll, while touch moves keep arriving until the axis is known.

/** What a horizontal swipe reports. */
export interface SwipeHandlers {
  /** The offset the gesture has taken so far. */
  onMove?: (offset: number) => void;
  /** The final offset and the last speed in px/ms, signed. */
  onEnd?: (offset: number, speed: number) => void;
  enabled?: boolean;
}

const SCROLL_SLACK = 2;

function canScrollSideways(element: HTMLElement): boolean {
  return element.scrollWidth - element.clientWidth > SCROLL_SLACK;
}

/** The element inside `host` that keeps the horizontal movement, or "always" for none at all. */
export function swipeOwner(
  target: EventTarget | null,
  host: Element,
): HTMLElement | "always" | null {
  let node = target instanceof Element ? target : null;
  while (node && node !== host) {
    if (node instanceof HTMLElement && node.hasAttribute("data-owns-swipe")) {
      if (node.getAttribute("data-owns-swipe") === "always") return "always";
      if (canScrollSideways(node)) return node;
    }
    node = node.parentElement;
  }
  return null;
}

function hasSelection(): boolean {
  const selection = typeof getSelection === "function" ? getSelection() : null;
  return selection !== null && selection.rangeCount > 0 && !selection.isCollapsed;
}

/** Watches one element for horizontal swipes; the listeners are installed once per element. */
export function useHorizontalSwipe(element: HTMLElement | null, handlers: SwipeHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  const enabled = handlers.enabled ?? true;

  useEffect(() => {
    if (!element || !enabled) return;
    let start: { x: number; y: number } | null = null;
    let axis: "unknown" | "x" | "y" = "unknown";
    let owner: HTMLElement | null = null;
    let taken = false;
    let base = 0;
    let offset = 0;
    let sample: SwipeSample = { offset: 0, time: 0 };
    let speed = 0;

    const reset = () => {
      start = null;
      axis = "unknown";
      owner = null;
      taken = false;
      base = 0;
      offset = 0;
      speed = 0;
    };

    const onStart = (event: TouchEvent) => {
      reset();
      const touch = event.touches[0];
      if (event.touches.length !== 1 || !touch) return;
      if (isDragActive() || hasSelection()) return;
      const found = swipeOwner(event.target, element);
      if (found === "always") return;
      owner = found;
      taken = owner === null;
      start = { x: touch.clientX, y: touch.clientY };
      sample = { offset: 0, time: event.timeStamp };
    };

    const onMove = (event: TouchEvent) => {
      const touch = event.touches[0];
      if (!start || event.touches.length !== 1 || !touch) return;
      if (isDragActive()) {
        reset();
        return;
      }
      const dx = touch.clientX - start.x;
      const dy = touch.clientY - start.y;
      if (axis === "unknown") {
        if (Math.abs(dy) > AXIS_PX && Math.abs(dy) > Math.abs(dx)) axis = "y";
        else if (Math.abs(dx) > AXIS_PX && Math.abs(dx) > Math.abs(dy)) axis = "x";
        else return;
      }
      if (axis !== "x") return;
      if (!taken && owner) {
        const room = owner.scrollWidth - owner.clientWidth - 1;
        const canGo = dx < 0 ? owner.scrollLeft < room : owner.scrollLeft > 1;
        if (canGo) {
          // The owner scrolls itself; the shell only remembers what it spent.
          base = dx;
          return;
        }
        taken = true;
        base = dx;
        sample = { offset: 0, time: event.timeStamp };
      }
      offset = dx - base;
      speed = sampledSwipeSpeed(sample, offset, event.timeStamp);
      sample = { offset, time: event.timeStamp };
      if (event.cancelable) event.preventDefault();
      latest.current.onMove?.(offset);
    };

    const onEnd = () => {
      if (axis === "x") latest.current.onEnd?.(offset, speed);
      reset();
    };
    const onCancel = () => {
      if (axis === "x") latest.current.onEnd?.(0, 0);
      reset();
    };

    element.addEventListener("touchstart", onStart, { capture: true, passive: true });
    element.addEventListener("touchmove", onMove, { capture: true, passive: false });
    element.addEventListener("touchend", onEnd, true);
    element.addEventListener("touchcancel", onCancel, true);
    return () => {
      element.removeEventListener("touchstart", onStart, true);
      element.removeEventListener("touchmove", onMove, true);
      element.removeEventListener("touchend", onEnd, true);
      element.removeEventListener("touchcancel", onCancel, true);
    };
  }, [element, enabled]);
}
