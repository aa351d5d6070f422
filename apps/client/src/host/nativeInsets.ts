// The mobile host reports its system bars and keyboard through `MivoNative.insets()` and calls
// `__mivoInsetsChanged` whenever they change; elsewhere there is no report and nothing changes.

/** The mobile host's report, in CSS pixels. */
export interface NativeInsets {
  top: number;
  right?: number;
  bottom?: number;
  left?: number;
  imeVisible?: boolean;
  cover?: number;
}

type InsetsWindow = {
  MivoNative?: { insets?: () => string };
  __mivoInsetsChanged?: () => void;
};

let report: NativeInsets | null = null;
const listeners = new Set<(insets: NativeInsets | null) => void>();

function readReport(): NativeInsets | null {
  const bridge = (window as unknown as InsetsWindow).MivoNative;
  if (!bridge || typeof bridge.insets !== "function") return null;
  try {
    const value: unknown = JSON.parse(bridge.insets());
    return typeof value === "object" &&
      value !== null &&
      typeof (value as NativeInsets).top === "number"
      ? (value as NativeInsets)
      : null;
  } catch {
    return null;
  }
}

const px = (value: unknown): string => `${typeof value === "number" ? value : 0}px`;

function tell(): void {
  for (const listener of [...listeners]) listener(report);
}

function apply(): void {
  report = readReport();
  if (report) {
    const style = document.documentElement.style;
    style.setProperty("--mivo-inset-top", px(report.top));
    style.setProperty("--mivo-inset-left", px(report.left));
    style.setProperty("--mivo-inset-right", px(report.right));
    // With the keyboard up the page ends at the keyboard, above the navigation bar.
    style.setProperty(
      "--mivo-inset-bottom",
      report.imeVisible === true ? "0px" : px(report.bottom),
    );
  }
  tell();
}

/** The last report of the mobile host, or null. */
export function nativeInsets(): NativeInsets | null {
  return report;
}

/** Calls the listener after every report; returns its removal. */
export function subscribeNativeInsets(listener: (insets: NativeInsets | null) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Registers the host's insets callback and applies the first report. */
export function installNativeInsets(): () => void {
  const w = window as unknown as InsetsWindow;
  w.__mivoInsetsChanged = apply;
  // The page may shrink for the keyboard after the insets arrived: tell, but do not read again.
  const onResize = () => {
    if (report) tell();
  };
  window.visualViewport?.addEventListener("resize", onResize);
  apply();
  return () => {
    if (w.__mivoInsetsChanged === apply) delete w.__mivoInsetsChanged;
    window.visualViewport?.removeEventListener("resize", onResize);
  };
}

/**
 * How much of the visible part the keyboard hides, given how much of the page it lies over, the
 * page's layout height and the visible part's bottom. Counting from the visible bottom serves a
 * window that shrinks, a keyboard over a full page, and a visual viewport that shrinks alone.
 */
export function coveredByKeyboard(
  cover: number,
  layoutHeight: number,
  visualBottom: number,
): number {
  if (!(cover > 0)) return 0;
  const keyboardTop = layoutHeight - cover;
  return Math.max(0, Math.min(cover, visualBottom - keyboardTop));
}

/** How many CSS pixels of the visible page the keyboard hides now; 0 outside the mobile host. */
export function keyboardCover(): number {
  if (!report || report.imeVisible !== true) return 0;
  const viewport = window.visualViewport;
  const bottom = viewport ? viewport.offsetTop + viewport.height : window.innerHeight;
  return coveredByKeyboard(report.cover ?? 0, window.innerHeight, bottom);
}
