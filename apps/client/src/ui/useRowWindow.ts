import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { drawnRows, keyIndex, rowOffsets, windowRange } from "./rowWindow";

/** The attribute that ties a drawn row's element to its key, so that it can be measured. */
export const ROW_KEY_ATTR = "data-row-key";

/** One row to draw, with the empty space to leave above it. */
export interface WindowRow {
  index: number;
  key: string;
  /** The height of the rows not drawn between this row and the previous drawn one (or the top). */
  before: number;
}

export interface RowWindowOptions {
  /** The rows' keys in order. */
  keys: readonly string[];
  /** The scrolling element that holds the rows. */
  scroller: RefObject<HTMLElement | null>;
  /** Keys drawn wherever they are (a row being dragged). */
  keep?: readonly (string | null)[];
  /**
   * The row holding the keyboard focus: drawn wherever it is, with its neighbours, so that the focus
   * stays in it and Tab or Shift+Tab goes on to the next row as it would in a list drawn whole.
   */
  focused?: string | null;
  /** Rows drawn beyond each edge of the viewport. */
  overscan?: number;
  /** A row's height until one is measured. */
  estimate?: number;
}

// Before the scroller has a height (not laid out yet, or no layout at all), the window is as tall
// as the page's.
const fallbackHeight = () => (typeof window === "undefined" ? 800 : window.innerHeight);

/**
 * Draws only the rows in view and a few around them: each drawn row is measured as it is laid out,
 * rows never drawn count as the tallest measured does. A row that changes height above the
 * viewport moves the scroll position by as much, so that what is in view stays put.
 */
export function useRowWindow({
  keys,
  scroller,
  keep = [],
  focused = null,
  overscan = 6,
  estimate: firstEstimate = 60,
}: RowWindowOptions): { rows: WindowRow[]; after: number } {
  const sizes = useRef(new Map<string, number>()).current;
  const estimate = useRef<number | null>(null);
  const viewport = useRef({ top: 0, height: 0, atEnd: false });
  // Where rows measured at the end of the list left it, put at its end: it stays there at the next
  // draw, unless it was moved in between (a key moving the focus, a scroll).
  const toEnd = useRef<number | null>(null);
  // Its scroll event comes later: until then, this is where the list was left, not where it was
  // moved.
  const keepAtEnd = (el: HTMLElement) => {
    el.scrollTop = el.scrollHeight;
    viewport.current = { ...viewport.current, top: el.scrollTop };
    return el.scrollTop;
  };
  // Where it was left, or at its end still (a list that grew shorter holds its end by itself).
  const stillAt = (el: HTMLElement, top: number) =>
    Math.abs(el.scrollTop - top) < 1 || el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
  const [sizeVersion, setSizeVersion] = useState(0);
  const [, setMoved] = useState(0);

  const offsets = useMemo(
    () => rowOffsets(keys, sizes, estimate.current ?? firstEstimate),
    // The sizes live in a ref: their version says when they changed.
    [keys, sizeVersion, firstEstimate],
  );
  const indexOf = useMemo(() => keyIndex(keys), [keys]);
  const range = windowRange(
    offsets,
    viewport.current.top,
    viewport.current.height || fallbackHeight(),
    overscan,
  );
  const latest = useRef({ offsets, indexOf, range, overscan });
  latest.current = { offsets, indexOf, range, overscan };

  // The viewport: its scroll position and height, re-drawn only when the window of rows moves.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const update = () => {
      const atEnd = el.scrollTop > 0 && el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
      viewport.current = { top: el.scrollTop, height: el.clientHeight, atEnd };
      const { offsets: o, range: r, overscan: over } = latest.current;
      const next = windowRange(o, el.scrollTop, el.clientHeight || fallbackHeight(), over);
      if (next.first !== r.first || next.last !== r.last) setMoved((n) => n + 1);
    };
    update();
    el.addEventListener("scroll", update, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    resized?.observe(el);
    return () => {
      el.removeEventListener("scroll", update);
      resized?.disconnect();
    };
  }, [scroller]);

  // Every drawn row is measured when first laid out and again whenever its height changes.
  const observed = useRef(new Map<Element, string>()).current;
  const measurer = useMemo(() => {
    if (typeof ResizeObserver === "undefined") return null;
    return new ResizeObserver((entries) => {
      const el = scroller.current;
      const top = el?.scrollTop ?? 0;
      let shift = 0;
      let changed = false;
      for (const entry of entries) {
        const key = observed.get(entry.target);
        if (key === undefined) continue;
        const height =
          entry.borderBoxSize?.[0]?.blockSize ?? entry.target.getBoundingClientRect().height;
        // A row hidden with its list measures nothing worth keeping.
        if (!(height > 0)) continue;
        const was = sizes.get(key) ?? estimate.current ?? firstEstimate;
        if (Math.abs(height - was) < 0.5) {
          sizes.set(key, was);
          continue;
        }
        // Only rows above the viewport move what is in view: none at the top of the list.
        const index = top > 0 ? latest.current.indexOf(key) : undefined;
        if (index !== undefined && latest.current.offsets[index]! < top) shift += height - was;
        sizes.set(key, height);
        changed = true;
      }
      // The tallest row measured stands for every row not measured yet. It follows the rows while
      // the list is at its top (they may grow as their contents arrive, and nothing above the view
      // can move); fixed once scrolled, so that rows far away never move under the reader.
      if ((estimate.current === null || top === 0) && sizes.size > 0) {
        let tallest = 0;
        for (const size of sizes.values()) if (size > tallest) tallest = size;
        if (tallest !== estimate.current) {
          estimate.current = tallest;
          changed = true;
        }
      }
      if (!el || !changed) return;
      // Scrolled to the end, the list stays at its end whatever the rows above turned out to be;
      // not when it was moved since its last scroll event, which is yet to come.
      if (viewport.current.atEnd && stillAt(el, viewport.current.top)) {
        toEnd.current = keepAtEnd(el);
      } else if (shift !== 0) {
        el.scrollTop += shift;
      }
      setSizeVersion((v) => v + 1);
    });
    // Created once: the first estimate is read as given at mount.
  }, []);
  useLayoutEffect(
    () => () => {
      measurer?.disconnect();
      observed.clear();
    },
    [measurer, observed],
  );
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && toEnd.current !== null) {
      if (stillAt(el, toEnd.current)) keepAtEnd(el);
      toEnd.current = null;
    }
    if (!el || !measurer) return;
    for (const [row] of observed) {
      if (!row.isConnected || row.parentElement !== el) {
        measurer.unobserve(row);
        observed.delete(row);
      }
    }
    for (const row of el.querySelectorAll(`:scope > [${ROW_KEY_ATTR}]`)) {
      const key = row.getAttribute(ROW_KEY_ATTR)!;
      if (observed.get(row) === key) continue;
      observed.set(row, key);
      measurer.observe(row);
    }
  });

  const kept = keep.flatMap((key) => {
    const i = key === null ? undefined : indexOf(key);
    return i === undefined ? [] : [i];
  });
  const focusAt = focused === null ? undefined : indexOf(focused);
  if (focusAt !== undefined) kept.push(focusAt - 1, focusAt, focusAt + 1);
  const rows: WindowRow[] = [];
  let end = 0;
  for (const index of drawnRows(range, kept, keys.length)) {
    rows.push({ index, key: keys[index]!, before: offsets[index]! - end });
    end = offsets[index + 1]!;
  }
  return { rows, after: offsets[keys.length]! - end };
}
