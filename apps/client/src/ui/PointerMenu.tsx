import {
  useLayoutEffect,
  useEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type MouseEvent,
  type PointerEvent,
  type ReactNode,
} from "react";
import { useDialogLayer } from "./dialogStack";
import { PageTop } from "./PageTop";
import { placeAtPoint } from "./popoverPlacement";

export interface PointerMenuProps {
  x: number;
  y: number;
  label?: string;
  /** Elements drawn elsewhere (a popover at page level) whose presses and scrolls are the menu's own. */
  owns?(target: Element): boolean;
  onClose(): void;
  children: ReactNode;
}

/**
 * A menu at the pointer. It closes on a press outside it, on scrolling, on Escape (as the top of
 * the dialog stack) and after an item is chosen.
 */
export function PointerMenu({ x, y, label, owns, onClose, children }: PointerMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  const latest = useRef(onClose);
  latest.current = onClose;
  const owner = useRef(owns);
  owner.current = owns;
  useDialogLayer(onClose);

  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    setPlace(
      placeAtPoint(
        { x, y },
        { width: rect.width, height: rect.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [x, y]);

  useEffect(() => {
    const own = (target: EventTarget | null) =>
      target instanceof Node &&
      (menu.current?.contains(target) ||
        (target instanceof Element && owner.current?.(target) === true));
    const onPress = (event: Event) => {
      if (!own(event.target)) latest.current();
    };
    const onScroll = (event: Event) => {
      if (!own(event.target)) latest.current();
    };
    // Capture, so a press that a view stops from bubbling still closes the menu.
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, []);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const item =
      event.target instanceof Element ? event.target.closest('[role^="menuitem"]') : null;
    if (item && !item.matches(':disabled, [aria-disabled="true"]')) latest.current();
  };

  return (
    <PageTop>
      <div
        ref={menu}
        className="pointer-menu"
        role="menu"
        aria-label={label}
        style={{ left: place.left, top: place.top }}
        onClick={onClick}
        onContextMenu={(e) => e.preventDefault()}
      >
        {children}
      </div>
    </PageTop>
  );
}

/** One item of a menu. */
export function MenuItem({
  role = "menuitem",
  danger = false,
  className,
  ...props
}: ButtonHTMLAttributes<HTMLButtonElement> & {
  role?: "menuitem" | "menuitemradio" | "menuitemcheckbox";
  danger?: boolean;
}) {
  const classes = [className, danger ? "danger" : null].filter(Boolean).join(" ");
  return <button type="button" role={role} className={classes || undefined} {...props} />;
}

/**
 * Props for a button that opens a menu on press, so one press, a slide and a release pick an item;
 * a keyboard click (no pointer behind it) toggles too.
 */
export function openOnPress(toggle: () => void): {
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onClick(event: MouseEvent<HTMLElement>): void;
} {
  return {
    onPointerDown(event) {
      if (event.button !== 0) return;
      event.preventDefault();
      toggle();
    },
    onClick(event) {
      if (event.detail === 0) toggle();
    },
  };
}
