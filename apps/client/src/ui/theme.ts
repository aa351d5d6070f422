import { invoke, runsInBrowser } from "../host/bridge";
import { writeRecord } from "../storage/durableRecords";

export type Theme = "system" | "light" | "dark";

export const THEME_KEY = "mivo:theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

/** The device's theme; anything unreadable is `system`. */
export function readTheme(): Theme {
  try {
    const stored = localStorage.getItem(THEME_KEY);
    return stored === "light" || stored === "dark" ? stored : "system";
  } catch {
    return "system";
  }
}

function systemPrefersDark(): boolean {
  try {
    return typeof matchMedia === "function" && matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

/** Whether the page shows its dark palette now. */
export function isDarkNow(): boolean {
  const attr = document.documentElement.getAttribute("data-theme");
  return attr === "dark" || (attr !== "light" && systemPrefersDark());
}

/** Paints the native title bar to match the page; nothing outside the shells. */
export function paintTitleBar(): void {
  if (runsInBrowser()) return;
  invoke("paint_title_bar", { dark: isDarkNow() }).catch(() => {});
}

let systemListenerInstalled = false;

function followSystemScheme(): void {
  if (systemListenerInstalled || typeof matchMedia !== "function") return;
  systemListenerInstalled = true;
  try {
    matchMedia(DARK_QUERY).addEventListener("change", paintTitleBar);
  } catch {
    // No media queries: nothing to follow.
  }
}

/** Sets `data-theme` (none for `system`) and paints the title bar. */
export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
  followSystemScheme();
  paintTitleBar();
}

/** Stores the theme on this device and applies it. */
export function writeTheme(theme: Theme): void {
  try {
    writeRecord(THEME_KEY, theme);
  } catch {
    // The choice still applies to this page.
  }
  applyTheme(theme);
}
