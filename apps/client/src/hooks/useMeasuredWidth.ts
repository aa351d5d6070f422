import { useLayoutEffect, useState, type RefObject } from "react";

/**
 * The border-box width of the element (or of its nearest ancestor matching `closest`), measured
 * before paint and again on every resize; null until measured. Views measure their own box rather
 * than the window because the columns beside them come and go.
 */
export function useMeasuredWidth(ref: RefObject<Element | null>, closest?: string): number | null {
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const own = ref.current;
    const box = (closest ? own?.closest(closest) : null) ?? own;
    if (!box) return;
    const measure = () => setWidth(box.getBoundingClientRect().width);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [ref, closest]);
  return width;
}
