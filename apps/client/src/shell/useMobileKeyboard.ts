import { useEffect, useState } from "react";
import { keyboardCover, nativeInsets, subscribeNativeInsets } from "../host/nativeInsets";

const SHRINK_PX = 110;
const ROTATION_PX = 40;
const SETTLE_PX = 40;

/** The keyboard tracker's view of the page at one moment. */
export interface KeyboardReading {
  typing: boolean;
  visibleHeight: number;
  innerWidth: number;
  /** The host's report of the keyboard, or null outside the mobile host. */
  imeVisible: boolean | null;
}

/** Baselines the open decision compares against; a rotation resets them. */
export interface KeyboardBaselines {
  height: number;
  width: number;
}

/** Whether the keyboard is open, and the baselines for the next reading. */
export function readKeyboard(
  reading: KeyboardReading,
  baselines: KeyboardBaselines,
): { open: boolean; baselines: KeyboardBaselines } {
  const shrunk = reading.visibleHeight < baselines.height - SHRINK_PX;
  const open = reading.typing && (reading.imeVisible ?? shrunk);
  let next = baselines;
  if (Math.abs(reading.innerWidth - baselines.width) > ROTATION_PX) {
    next = { width: reading.innerWidth, height: reading.visibleHeight };
  } else if (!reading.typing && reading.visibleHeight > baselines.height - SETTLE_PX) {
    next = { ...baselines, height: reading.visibleHeight };
  }
  return { open, baselines: next };
}

function typingInto(element: Element | null): boolean {
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

const BODY_CLASSES = ["mivo-mobile-viewport", "mivo-keyboard-open"] as const;

/** Tracks the on-screen keyboard in the narrow layouts; returns whether it is open. */
export function useMobileKeyboard(narrow: boolean): boolean {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!narrow) return;
    const viewport = window.visualViewport;
    const root = document.documentElement;
    let baselines: KeyboardBaselines = {
      height: viewport?.height ?? window.innerHeight,
      width: window.innerWidth,
    };
    document.body.classList.add("mivo-mobile-viewport");

    const update = () => {
      const visible = Math.round((viewport?.height ?? window.innerHeight) - keyboardCover());
      root.style.setProperty("--mivo-visual-height", `${visible}px`);
      root.style.setProperty("--mivo-visual-top", `${Math.round(viewport?.offsetTop ?? 0)}px`);
      const scroller = document.scrollingElement;
      if (scroller && (scroller.scrollTop !== 0 || scroller.scrollLeft !== 0))
        scroller.scrollTo(0, 0);
      const report = nativeInsets();
      const result = readKeyboard(
        {
          typing: typingInto(document.activeElement),
          visibleHeight: visible,
          innerWidth: window.innerWidth,
          imeVisible: report ? report.imeVisible === true : null,
        },
        baselines,
      );
      baselines = result.baselines;
      setOpen(result.open);
      document.body.classList.toggle("mivo-keyboard-open", result.open);
    };

    viewport?.addEventListener("resize", update);
    viewport?.addEventListener("scroll", update);
    document.addEventListener("focusin", update);
    document.addEventListener("focusout", update);
    const unsubscribe = subscribeNativeInsets(update);
    update();
    return () => {
      viewport?.removeEventListener("resize", update);
      viewport?.removeEventListener("scroll", update);
      document.removeEventListener("focusin", update);
      document.removeEventListener("focusout", update);
      unsubscribe();
      root.style.removeProperty("--mivo-visual-height");
      root.style.removeProperty("--mivo-visual-top");
      document.body.classList.remove(...BODY_CLASSES);
      setOpen(false);
    };
  }, [narrow]);
  return open;
}

/** The touch text sizes: narrow and not sideways. */
export function useTouchScale(layout: string): void {
  const on = layout !== "expanded" && layout !== "short";
  useEffect(() => {
    document.body.classList.toggle("mivo-touch-scale", on);
    return () => document.body.classList.remove("mivo-touch-scale");
  }, [on]);
}
