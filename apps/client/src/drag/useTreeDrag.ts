import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from "react";
import {
  CLICK_SUPPRESS_MS,
  TOUCH_HOLD_MS,
  edgeScrollSpeed,
  pageHitTester,
  pressMove,
  rowTargetAt,
  zoneAt,
  zoneValue,
  type DropTarget,
} from "./dragGeometry";
import { DRAG_HANDLE_ATTR, DRAG_LEAVE_EVENT, DRAG_OVER_CLASS, DRAG_OVER_EVENT } from "./dropZones";

export type { DropPosition, DropTarget } from "./dragGeometry";

/** What a drag surface draws from. */
export interface DragState {
  draggingId: string | null;
  target: DropTarget | null;
  externalId: string | null;
}

/** A release point on screen. */
export interface ClientPoint {
  clientX: number;
  clientY: number;
}

/** The settings of one drag surface. */
export interface TreeDragOptions {
  enabled?: boolean;
  attr?: string;
  onDrop?: (id: string, target: DropTarget, point: ClientPoint) => void;
  allowInside?: boolean;
  externalAttr?: string | readonly string[];
  onExternalDrop?: (id: string, zone: string, point: ClientPoint) => void;
}

type PointerKind = "mouse" | "pen" | "touch";

interface Press {
  id: string;
  startX: number;
  startY: number;
  started: boolean;
  pointerType: PointerKind;
  lastX: number;
  lastY: number;
}

const IDLE: DragState = { draggingId: null, target: null, externalId: null };

// Page-wide: the touch gestures stay silent while any surface drags.
let dragActive = false;

/** Whether a drag is in progress anywhere on the page. */
export function isDragActive(): boolean {
  return dragActive;
}

/** Whether the press behind a move is still down: touch reports no buttons, others the primary bit. */
export function pointerStillPressed(pointerType: string, buttons: number): boolean {
  return pointerType === "touch" || (buttons & 1) === 1;
}

/** The insertion-line class for row `id`: " drop-before", " drop-inside", " drop-after" or "". */
export function dropClass(target: DropTarget | null, id: string): string {
  return target && target.id === id ? ` drop-${target.position}` : "";
}

function attrList(externalAttr: string | readonly string[] | undefined): string[] {
  if (externalAttr === undefined) return [];
  return typeof externalAttr === "string" ? [externalAttr] : [...externalAttr];
}

function scrollingAncestor(start: Element | null): Element | null {
  for (let el = start; el; el = el.parentElement) {
    if (el.scrollHeight - el.clientHeight > 1) {
      const overflow = getComputedStyle(el).overflowY;
      if (overflow === "auto" || overflow === "scroll") return el;
    }
  }
  return null;
}

/**
 * The pointer drag of one surface: rows are found by hit-testing their data attribute on every
 * move, so lists may re-render mid-drag; other panels take part only as outside zones.
 */
export function useTreeDrag(options: TreeDragOptions) {
  const { enabled = true, attr, allowInside = true } = options;
  const externalKey = attrList(options.externalAttr).join(",");
  const [state, setState] = useState<DragState>(IDLE);

  // Live values for the page-wide listeners, which are installed once per surface setting.
  const latest = useRef(options);
  latest.current = options;
  const live = useRef({
    press: null as Press | null,
    hold: null as ReturnType<typeof setTimeout> | null,
    zone: null as Element | null,
    target: null as DropTarget | null,
    scrollEl: null as Element | null,
    scrollSpeed: 0,
    frame: null as number | null,
    suppressUntil: 0,
  });

  const engine = useRef<ReturnType<typeof makeEngine> | null>(null);
  if (!engine.current) engine.current = makeEngine();

  function makeEngine() {
    const s = live.current;
    const attrs = () => attrList(latest.current.externalAttr);

    const clearHold = () => {
      if (s.hold !== null) clearTimeout(s.hold);
      s.hold = null;
    };
    const stopScroll = () => {
      s.scrollSpeed = 0;
      s.scrollEl = null;
      if (s.frame !== null) cancelAnimationFrame(s.frame);
      s.frame = null;
    };
    const setZone = (zone: Element | null) => {
      if (zone === s.zone) return;
      const previous = s.zone;
      s.zone = zone;
      if (previous) {
        previous.classList.remove(DRAG_OVER_CLASS);
        previous.dispatchEvent(new CustomEvent(DRAG_LEAVE_EVENT, { bubbles: true }));
      }
      zone?.classList.add(DRAG_OVER_CLASS);
      const externalId = zoneValue(zone, attrs());
      setState((prev) => (prev.externalId === externalId ? prev : { ...prev, externalId }));
    };
    const setTarget = (target: DropTarget | null) => {
      const prev = s.target;
      if (
        prev === target ||
        (prev && target && prev.id === target.id && prev.position === target.position)
      ) {
        return;
      }
      s.target = target;
      setState((st) => ({ ...st, target }));
    };
    const start = (press: Press) => {
      press.started = true;
      dragActive = true;
      setState((prev) => ({ ...prev, draggingId: press.id }));
    };
    const scrollFrame = () => {
      const el = s.scrollEl;
      if (!el || s.scrollSpeed === 0 || !el.isConnected) {
        s.frame = null;
        return;
      }
      el.scrollTop += s.scrollSpeed;
      s.frame = requestAnimationFrame(scrollFrame);
    };
    const updateScroll = (x: number, y: number) => {
      const el = scrollingAncestor(pageHitTester.elementAt(x, y));
      if (!el) return stopScroll();
      const rect = el.getBoundingClientRect();
      const speed = edgeScrollSpeed(
        {
          top: rect.top,
          bottom: rect.bottom,
          scrollTop: el.scrollTop,
          scrollHeight: el.scrollHeight,
          clientHeight: el.clientHeight,
        },
        y,
      );
      if (speed === 0) return stopScroll();
      s.scrollEl = el;
      s.scrollSpeed = speed;
      if (s.frame === null) s.frame = requestAnimationFrame(scrollFrame);
    };
    const reset = () => {
      clearHold();
      stopScroll();
      setZone(null);
      dragActive = false;
      s.press = null;
      s.target = null;
      setState((prev) =>
        prev.draggingId === null && prev.target === null && prev.externalId === null ? prev : IDLE,
      );
    };
    const finish = (drop: boolean) => {
      const press = s.press;
      if (!press) return;
      try {
        if (drop && press.started) {
          s.suppressUntil = Date.now() + CLICK_SUPPRESS_MS;
          const { onDrop, onExternalDrop } = latest.current;
          const zoneId = zoneValue(s.zone, attrs());
          const point = { clientX: press.lastX, clientY: press.lastY };
          if (s.zone && onExternalDrop && zoneId !== null) {
            onExternalDrop(press.id, zoneId, point);
          } else if (s.target && onDrop) {
            onDrop(press.id, s.target, point);
          }
        }
      } finally {
        reset();
      }
    };
    const move = (event: PointerEvent) => {
      const press = s.press;
      if (!press) return;
      if (!pointerStillPressed(press.pointerType, event.buttons)) return finish(false);
      press.lastX = event.clientX;
      press.lastY = event.clientY;
      if (!press.started) {
        const distance = Math.hypot(event.clientX - press.startX, event.clientY - press.startY);
        const step = pressMove(press.pointerType, distance);
        if (step === "cancel") {
          clearHold();
          s.press = null;
        }
        if (step !== "start") return;
        start(press);
      }
      event.preventDefault();
      const { attr: rowAttr, onDrop, onExternalDrop, allowInside: inside = true } = latest.current;
      const { clientX: x, clientY: y } = event;
      const target =
        rowAttr && onDrop ? rowTargetAt(pageHitTester, rowAttr, press.id, x, y, inside) : null;
      const zone =
        target || !onExternalDrop
          ? null
          : zoneAt(
              pageHitTester,
              attrs(),
              x,
              y,
              rowAttr ? { attr: rowAttr, id: press.id } : undefined,
            );
      setZone(zone);
      zone?.dispatchEvent(
        new CustomEvent(DRAG_OVER_EVENT, { bubbles: true, detail: { clientX: x, clientY: y } }),
      );
      setTarget(target);
      updateScroll(x, y);
    };
    const press = (id: string, event: ReactPointerEvent<Element>) => {
      if (event.button !== 0) return;
      const pointerType: PointerKind =
        event.pointerType === "touch" || event.pointerType === "pen" ? event.pointerType : "mouse";
      // No text selection may start before the threshold; the click still arrives.
      if (pointerType !== "touch") event.preventDefault();
      clearHold();
      const record: Press = {
        id,
        startX: event.clientX,
        startY: event.clientY,
        started: false,
        pointerType,
        lastX: event.clientX,
        lastY: event.clientY,
      };
      s.press = record;
      if (pointerType !== "touch") return;
      const onGrip =
        event.target instanceof Element && event.target.closest(`[${DRAG_HANDLE_ATTR}]`) !== null;
      if (onGrip) return start(record);
      s.hold = setTimeout(() => {
        s.hold = null;
        if (s.press === record && !record.started) start(record);
      }, TOUCH_HOLD_MS);
    };
    const install = () => {
      const up = () => finish(true);
      const cancel = () => finish(false);
      const hidden = () => {
        if (document.visibilityState === "hidden") finish(false);
      };
      const key = (event: KeyboardEvent) => {
        if (event.key === "Escape" && s.press) finish(false);
      };
      // Only a touch event can stop the browser's scrolling once a finger drags.
      const touchMove = (event: TouchEvent) => {
        if (s.press?.started) event.preventDefault();
      };
      const menu = (event: Event) => {
        if (s.press?.started) event.preventDefault();
      };
      window.addEventListener("pointermove", move, { passive: false });
      window.addEventListener("pointerup", up);
      window.addEventListener("pointercancel", cancel);
      window.addEventListener("blur", cancel);
      document.addEventListener("visibilitychange", hidden);
      window.addEventListener("keydown", key);
      window.addEventListener("touchmove", touchMove, { passive: false });
      window.addEventListener("contextmenu", menu, true);
      return () => {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", up);
        window.removeEventListener("pointercancel", cancel);
        window.removeEventListener("blur", cancel);
        document.removeEventListener("visibilitychange", hidden);
        window.removeEventListener("keydown", key);
        window.removeEventListener("touchmove", touchMove);
        window.removeEventListener("contextmenu", menu, true);
        // A surface paged away mid-drag must leave no muted gestures behind.
        if (s.press) reset();
        else clearHold();
      };
    };
    const shouldSuppressClick = () => {
      if (s.suppressUntil === 0) return false;
      const suppress = Date.now() < s.suppressUntil;
      s.suppressUntil = 0;
      return suppress;
    };
    return { press, install, shouldSuppressClick };
  }

  useEffect(() => {
    if (!enabled) return;
    return engine.current!.install();
  }, [enabled, attr, allowInside, externalKey]);

  const onPointerDown = useCallback(
    (id: string, event: ReactPointerEvent<Element>) => {
      if (enabled) engine.current!.press(id, event);
    },
    [enabled],
  );
  const shouldSuppressClick = useCallback(() => engine.current!.shouldSuppressClick(), []);

  return { state, onPointerDown, shouldSuppressClick };
}
