import { useEffect, useRef } from "react";

const EDGE_PX = 36;
const EDGE_AXIS_PX = 6;
const HORIZONTAL_SHARE = 0.7;
const COMMIT_SHARE = 0.3;
const COMMIT_SPEED = 0.5;
const COMMIT_MIN_PX = 40;
/** How long a committed page takes to leave. */
export const EDGE_LEAVE_MS = 180;
/** How long a released page takes to spring back. */
export const EDGE_RETURN_MS = 260;

function leftInset(): number {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--mivo-inset-left");
  const number = Number.parseFloat(value);
  return Number.isFinite(number) ? number : 0;
}

/** A swipe from the left edge of a detail page acts as Back. */
export function useEdgeSwipeBack(enabled: boolean, onBack: () => void): void {
  const latest = useRef(onBack);
  latest.current = onBack;

  useEffect(() => {
    if (!enabled) return;
    let gesture: {
      x: number;
      y: number;
      time: number;
      page: HTMLElement;
      axis: "unknown" | "x";
      offset: number;
    } | null = null;

    const clear = (page: HTMLElement) => {
      page.style.transition = "";
      page.style.transform = "";
    };

    const onStart = (event: TouchEvent) => {
      gesture = null;
      const touch = event.touches[0];
      if (event.touches.length !== 1 || !touch) return;
      if (touch.clientX > EDGE_PX + leftInset()) return;
      const target = event.target instanceof Element ? event.target : null;
      // A note page stands in the root itself; a task page inside the scene that holds it.
      const page = target?.closest<HTMLElement>(
        ".app-narrow > .panel, .app-narrow > .mobile-scene",
      );
      if (!page) return;
      gesture = {
        x: touch.clientX,
        y: touch.clientY,
        time: event.timeStamp,
        page,
        axis: "unknown",
        offset: 0,
      };
    };

    const onMove = (event: TouchEvent) => {
      const touch = event.touches[0];
      if (!gesture || !touch) return;
      const dx = touch.clientX - gesture.x;
      const dy = touch.clientY - gesture.y;
      if (gesture.axis === "unknown") {
        if (Math.abs(dx) < EDGE_AXIS_PX && Math.abs(dy) < EDGE_AXIS_PX) return;
        if (!(dx > 0 && dx > HORIZONTAL_SHARE * Math.abs(dy))) {
          gesture = null;
          return;
        }
        gesture.axis = "x";
        gesture.page.style.transition = "none";
      }
      if (event.cancelable) event.preventDefault();
      gesture.offset = Math.max(0, dx);
      gesture.page.style.transform = `translateX(${gesture.offset}px)`;
    };

    const onEnd = (event: TouchEvent) => {
      const g = gesture;
      gesture = null;
      if (!g || g.axis !== "x") return;
      // The lifted finger must not place a caret and raise the keyboard.
      if (event.cancelable) event.preventDefault();
      const width = g.page.getBoundingClientRect().width;
      const speed = g.offset / Math.max(1, event.timeStamp - g.time);
      const commit =
        g.offset > COMMIT_SHARE * width || (speed > COMMIT_SPEED && g.offset > COMMIT_MIN_PX);
      g.page.style.transition = "transform var(--motion-page) var(--ease-settle)";
      g.page.style.transform = commit ? `translateX(${width}px)` : "translateX(0px)";
      setTimeout(
        () => {
          if (commit) latest.current();
          requestAnimationFrame(() => clear(g.page));
        },
        commit ? EDGE_LEAVE_MS : EDGE_RETURN_MS,
      );
    };

    const onCancel = () => {
      if (gesture) clear(gesture.page);
      gesture = null;
    };

    window.addEventListener("touchstart", onStart, { capture: true, passive: true });
    window.addEventListener("touchmove", onMove, { capture: true, passive: false });
    window.addEventListener("touchend", onEnd, { capture: true, passive: false });
    window.addEventListener("touchcancel", onCancel, true);
    return () => {
      window.removeEventListener("touchstart", onStart, true);
      window.removeEventListener("touchmove", onMove, true);
      window.removeEventListener("touchend", onEnd, true);
      window.removeEventListener("touchcancel", onCancel, true);
    };
  }, [enabled]);
}
