import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from "react";
import { coarsePointer } from "../host/environment";

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.closest("[hidden]") === null,
  );
}

/**
 * The props of a modal dialog's backdrop. A press closes only when both the press and the click
 * land on the backdrop itself. The keyboard stays with the dialog: it takes the focus when none of
 * its own fields did, Tab goes round inside it, and the focus goes back where it was on closing.
 * A dialog that decides where the focus goes itself passes `ownFocus`.
 */
export function useBackdropClose(
  onClose: () => void,
  ownFocus = false,
): {
  ref(element: HTMLElement | null): void;
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onClick(event: MouseEvent<HTMLElement>): void;
  onKeyDown(event: KeyboardEvent<HTMLElement>): void;
} {
  // A drag that starts in a field and ends outside still produces a click on the backdrop;
  // closing then would lose what was typed.
  const pressedOnBackdrop = useRef(false);
  const latest = useRef(onClose);
  latest.current = onClose;
  // Read while rendering, before any field of the dialog takes the focus.
  const [before] = useState(() => document.activeElement);
  const root = useRef<HTMLElement | null>(null);
  const ref = useCallback((element: HTMLElement | null) => {
    root.current = element;
  }, []);
  useEffect(() => {
    if (ownFocus) return;
    const element = root.current;
    // On a touch screen a focused field would raise the keyboard over the dialog.
    if (element && !element.contains(document.activeElement) && !coarsePointer()) {
      (focusables(element)[0] ?? element).focus({ preventScroll: true });
    }
    return () => {
      const now = document.activeElement;
      const dropped = now === null || now === document.body || !now.isConnected;
      if (dropped && before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, [before, ownFocus]);
  const onPointerDown = useCallback((event: PointerEvent<HTMLElement>) => {
    pressedOnBackdrop.current = event.target === event.currentTarget;
  }, []);
  const onClick = useCallback((event: MouseEvent<HTMLElement>) => {
    const pressed = pressedOnBackdrop.current;
    pressedOnBackdrop.current = false;
    if (pressed && event.target === event.currentTarget) latest.current();
  }, []);
  const onKeyDown = useCallback((event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== "Tab" || event.defaultPrevented) return;
    const all = focusables(event.currentTarget);
    if (all.length === 0) return;
    const first = all[0]!;
    const last = all[all.length - 1]!;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !event.currentTarget.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  }, []);
  return { ref, onPointerDown, onClick, onKeyDown };
}
