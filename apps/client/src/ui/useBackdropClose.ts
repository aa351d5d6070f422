import { useCallback, useRef, type MouseEvent, type PointerEvent } from "react";

/** Backdrop handlers: close only when both the press and the click land on the backdrop itself. */
export function useBackdropClose(onClose: () => void): {
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onClick(event: MouseEvent<HTMLElement>): void;
} {
  // A drag that starts in a field and ends outside still produces a click on the backdrop;
  // closing then would lose what was typed.
  const pressedOnBackdrop = useRef(false);
  const latest = useRef(onClose);
  latest.current = onClose;
  const onPointerDown = useCallback((event: PointerEvent<HTMLElement>) => {
    pressedOnBackdrop.current = event.target === event.currentTarget;
  }, []);
  const onClick = useCallback((event: MouseEvent<HTMLElement>) => {
    const pressed = pressedOnBackdrop.current;
    pressedOnBackdrop.current = false;
    if (pressed && event.target === event.currentTarget) latest.current();
  }, []);
  return { onPointerDown, onClick };
}
