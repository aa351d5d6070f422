// When the page starts to go away, whatever the stores still hold must reach IndexedDB in the same
// event: nothing awaited after it is sure to run. A hidden page counts too, since it may be
// discarded without another word.

/** The page's going away, as the stores see it. */
export interface PageLeaving {
  /** True from pagehide or hiding until the page is shown again: writes go out at once. */
  readonly leaving: boolean;
  /** Calls `listener` each time the page starts to go (beforeunload, pagehide, hidden). */
  onLeave(listener: () => void): () => void;
  /** A write begun that has awaits before its transaction: a closing window waits for it. */
  hold(work: Promise<unknown>): void;
}

/**
 * Watches the window's own events, one per page; outside a page (Node) nothing ever leaves.
 * `hold` tells whatever closes the window of a write it is to wait for.
 */
export function watchPageLeaving(
  hold: (work: Promise<unknown>) => void,
  win: Window | undefined = (globalThis as { window?: Window }).window,
): PageLeaving | undefined {
  if (!win) return undefined;
  const listeners = new Set<() => void>();
  let leaving = false;
  const leave = (mode: boolean) => {
    leaving ||= mode;
    for (const listener of [...listeners]) listener();
  };
  // A beforeunload may still be cancelled, so it hands over what is pending without changing how
  // later writes go; pagehide follows it when the page really goes.
  win.addEventListener("beforeunload", () => leave(false));
  win.addEventListener("pagehide", () => leave(true));
  win.addEventListener("pageshow", () => {
    leaving = false;
  });
  win.document.addEventListener("visibilitychange", () => {
    if (win.document.visibilityState === "hidden") leave(true);
    else leaving = false;
  });
  return {
    get leaving() {
      return leaving;
    },
    onLeave(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    hold,
  };
}
