import { keyboardCover, subscribeNativeInsets } from "../host/nativeInsets";

/** How long the viewport must be still before a focused field is brought into view. */
export const FIELD_SCROLL_MS = 120;

const FULL_SCREENS = ".first-run, .unlock";

// On a narrow first-run or unlock screen the keyboard may hide the field being typed in.
function revealFocusedField(): void {
  const field = document.activeElement;
  if (!(field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)) return;
  if (!field.closest(FULL_SCREENS)) return;
  window.scrollTo(0, 0);
  field.scrollIntoView({ block: "center" });
}

/** Keeps `--vvh` equal to the height the keyboard leaves visible, where the engine can tell. */
export function installKeyboardViewport(): () => void {
  const viewport = typeof window === "undefined" ? undefined : window.visualViewport;
  if (!viewport) return () => {};
  let timer: ReturnType<typeof setTimeout> | undefined;
  const update = () => {
    const visible = Math.round(viewport.height - keyboardCover());
    document.documentElement.style.setProperty("--vvh", `${visible}px`);
    clearTimeout(timer);
    timer = setTimeout(revealFocusedField, FIELD_SCROLL_MS);
  };
  viewport.addEventListener("resize", update);
  const unsubscribe = subscribeNativeInsets(update);
  update();
  return () => {
    clearTimeout(timer);
    viewport.removeEventListener("resize", update);
    unsubscribe();
  };
}
