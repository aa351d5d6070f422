import { useEffect, useState, type RefObject } from "react";
import { cardUnderPointer, pageHitTester, sideOf, type DropTarget } from "./dragGeometry";
import { DRAG_LEAVE_EVENT, DRAG_OVER_EVENT } from "./dropZones";

/** A point of the engine's page events. */
function eventPoint(event: Event): { x: number; y: number } | null {
  const detail = (event as CustomEvent<{ clientX?: unknown; clientY?: unknown }>).detail;
  if (typeof detail?.clientX !== "number" || typeof detail.clientY !== "number") return null;
  return { x: detail.clientX, y: detail.clientY };
}

/**
 * The place among this panel's cards where another panel's drag would land, so the panel can draw
 * the same line it will drop on; null while its own drag runs.
 */
export function useForeignDropTarget(
  root: RefObject<Element | null>,
  attr: string,
  ownDragOn: boolean,
): DropTarget | null {
  const [target, setTarget] = useState<DropTarget | null>(null);
  useEffect(() => {
    const el = root.current;
    if (!el || ownDragOn) {
      setTarget(null);
      return;
    }
    const over = (event: Event) => {
      const point = eventPoint(event);
      const card = point ? cardUnderPointer(pageHitTester, attr, point.x, point.y) : null;
      const next = card ? { id: card.id, position: sideOf(card.ratio) } : null;
      setTarget((prev) =>
        prev === next || (prev && next && prev.id === next.id && prev.position === next.position)
          ? prev
          : next,
      );
    };
    const leave = () => setTarget(null);
    el.addEventListener(DRAG_OVER_EVENT, over);
    el.addEventListener(DRAG_LEAVE_EVENT, leave);
    return () => {
      el.removeEventListener(DRAG_OVER_EVENT, over);
      el.removeEventListener(DRAG_LEAVE_EVENT, leave);
    };
  }, [root, attr, ownDragOn]);
  return target;
}
