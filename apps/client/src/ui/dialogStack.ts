import { useEffect, useRef, useState } from "react";

// One stack for every dialog and menu that Escape closes. A listener per dialog would close an
// outer dialog together with the inner one on a single key press.

interface Layer {
  order: number;
  onEscape: () => void;
}

const layers: Layer[] = [];
let nextOrder = 0;

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented) return;
  const top = layers.reduce<Layer | null>((a, b) => (a && a.order > b.order ? a : b), null);
  if (!top) return;
  event.preventDefault();
  top.onEscape();
}

function add(layer: Layer): () => void {
  if (layers.length === 0) window.addEventListener("keydown", onKeyDown);
  layers.push(layer);
  return () => {
    const at = layers.indexOf(layer);
    if (at >= 0) layers.splice(at, 1);
    if (layers.length === 0) window.removeEventListener("keydown", onKeyDown);
  };
}

/**
 * Puts the component on the dialog stack while mounted; Escape that no one has handled yet goes to
 * the top layer only. The order is taken at first render, parents before children, so a dialog
 * opened inside another lies above it even when both mount together.
 */
export function useDialogLayer(onEscape: () => void, enabled = true): void {
  const [order] = useState(() => nextOrder++);
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!enabled) return;
    return add({ order, onEscape: () => latest.current() });
  }, [order, enabled]);
}
