import { useEffect, useState } from "react";

/** The narrow (mobile) shell; the style sheet switches on exactly this condition. */
export const NARROW_MEDIA =
  "(max-width: 820px), (max-width: 960px) and (max-height: 600px), (pointer: coarse) and (max-width: 999px)";

/** Below this width one column shows at a time. */
export const MEDIUM_MIN_WIDTH = 600;

const SHORT_MEDIA = "(orientation: landscape) and (max-height: 600px)";
const WIDE_ENOUGH_MEDIA = `(min-width: ${MEDIUM_MIN_WIDTH}px)`;
const FINE_POINTER_MEDIA = "(pointer: fine)";

export type LayoutClass = "expanded" | "compact" | "short" | "tall";

/** The layout class for the given conditions. */
export function classifyLayout(
  narrow: boolean,
  wideEnough: boolean,
  short: boolean,
  mouse = false,
): LayoutClass {
  if (!narrow) return "expanded";
  if (!wideEnough) return "compact";
  // A narrow desktop window is a small desktop, not a tablet.
  if (mouse) return "short";
  return short ? "short" : "tall";
}

function mediaList(query: string): MediaQueryList | null {
  try {
    return typeof matchMedia === "function" ? matchMedia(query) : null;
  } catch {
    return null;
  }
}

const NON_TEXT_INPUTS = new Set([
  "button",
  "checkbox",
  "color",
  "file",
  "hidden",
  "image",
  "radio",
  "range",
  "reset",
  "submit",
]);

function typingInField(): boolean {
  const el = typeof document === "undefined" ? null : document.activeElement;
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(el.type);
  return el instanceof HTMLElement && el.isContentEditable;
}

/**
 * Whether the media query matches. A held query keeps its value while the person types, since an
 * on-screen keyboard shrinks the viewport; a width change (the device turned) applies at once, and
 * a deferred change applies once focus leaves the field.
 */
export function useMediaQuery(query: string, held = false): boolean {
  const [value, setValue] = useState(() => mediaList(query)?.matches ?? false);
  useEffect(() => {
    const list = mediaList(query);
    if (!list) return;
    let width = window.innerWidth;
    let deferred = false;
    const evaluate = () => {
      const turned = window.innerWidth !== width;
      width = window.innerWidth;
      if (held && !turned && typingInField()) {
        deferred = true;
        return;
      }
      deferred = false;
      setValue(list.matches);
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    // focusout fires before the next element has focus; a timer (not a frame) also runs hidden.
    const onFocusOut = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        if (deferred && !typingInField()) evaluate();
      }, 0);
    };
    list.addEventListener("change", evaluate);
    if (held) document.addEventListener("focusout", onFocusOut);
    evaluate();
    return () => {
      list.removeEventListener("change", evaluate);
      document.removeEventListener("focusout", onFocusOut);
      clearTimeout(timer);
    };
  }, [query, held]);
  return value;
}

/** Whether the narrow shell applies, held steady while typing. */
export function useNarrow(): boolean {
  return useMediaQuery(NARROW_MEDIA, true);
}

/** The current layout class. */
export function useLayoutClass(): LayoutClass {
  const narrow = useNarrow();
  const wideEnough = useMediaQuery(WIDE_ENOUGH_MEDIA);
  const short = useMediaQuery(SHORT_MEDIA, true);
  const mouse = useMediaQuery(FINE_POINTER_MEDIA);
  return classifyLayout(narrow, wideEnough, short, mouse);
}

/** A phone upright. */
export function useCompactPhone(): boolean {
  return useLayoutClass() === "compact";
}

/** A phone sideways (or a small window). */
export function useLandscapePhone(): boolean {
  return useLayoutClass() === "short";
}
