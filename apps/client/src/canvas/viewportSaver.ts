import type { Workspace } from "@mivo/core";
import { sameViewport, VIEWPORT_SAVE_DELAY_MS, type CanvasViewport } from "./geometry";

/**
 * Stores a canvas's viewport: at once, or once after a burst of zoom steps. A pending write
 * belongs to the canvas it was made on; it is written there when the view moves on, never to the
 * next canvas and never dropped. An unchanged viewport is not written: each write touches the
 * canvas's `updated` and reorders the gallery.
 */
export function createViewportSaver(ws: Workspace, delayMs = VIEWPORT_SAVE_DELAY_MS) {
  let pending: { canvasId: string; viewport: CanvasViewport } | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const write = (canvasId: string, viewport: CanvasViewport) => {
    const stored = ws.getCanvas(canvasId)?.viewport;
    if (!stored || sameViewport(stored, viewport)) return;
    ws.updateCanvas(canvasId, { viewport: { ...viewport } });
  };

  /** Writes the pending viewport now, if any. */
  const flush = () => {
    clearTimeout(timer);
    const due = pending;
    pending = null;
    if (due) write(due.canvasId, due.viewport);
  };

  return {
    /** Writes once `delayMs` after the last call; a call for another canvas flushes the earlier one. */
    later(canvasId: string, viewport: CanvasViewport): void {
      if (pending && pending.canvasId !== canvasId) flush();
      clearTimeout(timer);
      pending = { canvasId, viewport };
      timer = setTimeout(flush, delayMs);
    },
    /** Writes now, replacing a pending write of the same canvas. */
    now(canvasId: string, viewport: CanvasViewport): void {
      if (pending && pending.canvasId !== canvasId) flush();
      clearTimeout(timer);
      pending = null;
      write(canvasId, viewport);
    },
    flush,
  };
}

/** A saver of one canvas view. */
export type ViewportSaver = ReturnType<typeof createViewportSaver>;
