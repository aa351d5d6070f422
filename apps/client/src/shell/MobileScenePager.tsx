import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { swipeCommitted } from "./swipe";
import { useHorizontalSwipe } from "./useHorizontalSwipe";

/** One page of the pager. */
export interface PagerScene {
  key: string;
  render: () => ReactNode;
}

const RUBBER_BAND = 0.25;
const LIBRARY_PULL_PX = 14;
const IDLE_LIMIT_MS = 500;
const NO_IDLE_MS = 300;
const REST_MS = 400;

/**
 * The root scenes side by side as one wide surface. Every frame of the finger is one write of the
 * track's transform; React renders only when the neighbours mount and when the page changes.
 */
export function MobileScenePager({
  index,
  scenes,
  onChange,
  onPullAtStart,
}: {
  index: number;
  scenes: readonly PagerScene[];
  onChange: (index: number) => void;
  onPullAtStart?: () => void;
}) {
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  const track = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [ready, setReady] = useState(false);
  const gesture = useRef({ shown: 0, pulled: false });
  const rest = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latest = useRef({ index, count: scenes.length, width, onChange, onPullAtStart, ready });
  latest.current = { index, count: scenes.length, width, onChange, onPullAtStart, ready };

  useLayoutEffect(() => {
    if (!host) return;
    const measure = () => setWidth(host.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(host);
    return () => observer.disconnect();
  }, [host]);

  // The neighbours mount when the browser has time, so the first paint stays light.
  useEffect(() => {
    if (ready) return;
    if (typeof requestIdleCallback === "function") {
      const id = requestIdleCallback(() => setReady(true), { timeout: IDLE_LIMIT_MS });
      return () => cancelIdleCallback(id);
    }
    const timer = setTimeout(() => setReady(true), NO_IDLE_MS);
    return () => clearTimeout(timer);
  }, [ready]);

  // A focused field in a page that was left takes the keyboard away with it.
  useEffect(() => {
    const focused = document.activeElement;
    if (!host || !(focused instanceof HTMLElement)) return;
    const slot = focused.closest(".mobile-pager-slot");
    if (slot && host.contains(slot) && slot.getAttribute("aria-hidden") === "true") focused.blur();
  }, [index, host]);

  useEffect(() => () => clearTimeout(rest.current), []);

  // What the track's inline style holds, so a move writes only the transform.
  const painted = useRef({ animate: true, marked: false });
  const paint = useCallback((offset: number, animate: boolean) => {
    const el = track.current;
    if (!el) return;
    const now = painted.current;
    if (rest.current !== undefined) {
      clearTimeout(rest.current);
      rest.current = undefined;
    }
    if (now.animate !== animate) {
      el.style.transition = animate ? "" : "none";
      now.animate = animate;
    }
    if (!now.marked) {
      el.style.willChange = "transform";
      now.marked = true;
    }
    el.style.transform = `translate3d(${offset}px, 0, 0)`;
    if (animate && offset === 0) {
      // At rest the track must be no reference box for fixed elements inside it.
      rest.current = setTimeout(() => {
        rest.current = undefined;
        el.style.transform = "";
        el.style.willChange = "";
        now.marked = false;
      }, REST_MS);
    }
  }, []);

  useHorizontalSwipe(host, {
    onMove(offset) {
      const now = latest.current;
      if (!now.ready) setReady(true);
      const g = gesture.current;
      if (now.index === 0 && offset > 0 && now.onPullAtStart) {
        g.shown = 0;
        if (!g.pulled && offset > LIBRARY_PULL_PX) {
          g.pulled = true;
          now.onPullAtStart();
        }
        return;
      }
      const atLast = now.index === now.count - 1 && offset < 0;
      g.shown = atLast ? offset * RUBBER_BAND : offset;
      paint(g.shown, false);
    },
    onEnd(offset, speed) {
      const now = latest.current;
      const g = gesture.current;
      const { shown, pulled } = g;
      g.shown = 0;
      g.pulled = false;
      if (pulled) return;
      const counts = swipeCommitted(offset, now.width, speed);
      if (counts && offset > 0 && now.index === 0) {
        now.onPullAtStart?.();
        paint(0, true);
        return;
      }
      const step = counts ? (offset < 0 ? 1 : -1) : 0;
      const next = now.index + step;
      const moving = step !== 0 && next >= 0 && next < now.count;
      const residual = moving ? shown + (next - now.index) * now.width : shown;
      // The new left position and the residual cancel out: the picture stays under the finger.
      if (moving) flushSync(() => now.onChange(next));
      paint(residual, false);
      if (residual !== 0) requestAnimationFrame(() => paint(0, true));
    },
  });

  return (
    <div className="mobile-pager" ref={setHost}>
      <div
        className="mobile-pager-track"
        ref={track}
        style={{ left: -index * width, width: width * scenes.length || undefined }}
      >
        {scenes.map((scene, i) => {
          const drawn = i === index || (ready && Math.abs(i - index) === 1);
          return (
            <div
              key={scene.key}
              className="mobile-pager-slot"
              data-scene={scene.key}
              aria-hidden={i === index ? undefined : true}
              style={{ width: width || undefined }}
            >
              {drawn && scene.render()}
            </div>
          );
        })}
      </div>
    </div>
  );
}
