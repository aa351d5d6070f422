import { useEffect, useRef, type RefObject } from "react";

/** While `active`, a pointer press outside `box` calls `onOutside` (seen in the capture phase). */
export function usePressOutside(
  box: RefObject<Element | null>,
  active: boolean,
  onOutside: () => void,
): void {
  const latest = useRef(onOutside);
  latest.current = onOutside;
  useEffect(() => {
    if (!active) return;
    const press = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) latest.current();
    };
    document.addEventListener("pointerdown", press, true);
    return () => document.removeEventListener("pointerdown", press, true);
  }, [box, active]);
}
