import { invoke, runsInBrowser } from "./bridge";

export type DesktopShell = "macos" | "windows" | "linux" | "none";

/** Where the system's own context menu belongs. */
export const TEXT_SURFACES =
  '.cm-editor, .reading-article, .versions-diff, input, textarea, [contenteditable]:not([contenteditable="false"]), pre, code, .selectable';

const DRAG_HEADS = ".panel-head, .note-window-titlebar";
const DRAG_EXCLUDED = 'button, input, textarea, select, a, [role="button"]';

/** The desktop shell this page runs in, or `none` in a tab or the mobile shell. */
export function detectDesktopShell(): DesktopShell {
  if (runsInBrowser()) return "none";
  const ua = typeof navigator === "undefined" ? "" : navigator.userAgent;
  if (/android/i.test(ua)) return "none";
  if (ua.includes("Mac OS X") || ua.includes("Macintosh")) return "macos";
  if (ua.includes("Windows")) return "windows";
  return "linux";
}

/** Marks the root element with the shell, before the first paint. */
export function applyDesktopShellClass(): () => void {
  const root = document.documentElement;
  root.setAttribute("data-shell", detectDesktopShell());
  return () => root.removeAttribute("data-shell");
}

/** Lets free areas of panel heads drag the window in the desktop shells. */
export function installDesktopWindowDragging(): () => void {
  const shell = detectDesktopShell();
  if (shell === "none") return () => {};
  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target?.closest(DRAG_HEADS) || target.closest(DRAG_EXCLUDED)) return;
    if (shell === "macos" && event.detail > 1) {
      event.preventDefault();
      invoke("plugin:window|internal_toggle_maximize").catch(() => {});
      return;
    }
    invoke("plugin:window|start_dragging").catch(() => {});
  };
  document.addEventListener("pointerdown", onPointerDown);
  return () => document.removeEventListener("pointerdown", onPointerDown);
}

/** True for a finger-first device. */
export function coarsePointer(): boolean {
  try {
    return typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;
  } catch {
    return false;
  }
}

/** Keeps the web view's own menu (with Reload) off everything but text. */
export function suppressInterfaceContextMenu(event: {
  target: EventTarget | null;
  preventDefault(): void;
}): void {
  const target = event.target instanceof Element ? event.target : null;
  if (target?.closest(TEXT_SURFACES)) return;
  event.preventDefault();
}
