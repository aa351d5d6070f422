import type { ReactNode } from "react";
import { createPortal } from "react-dom";

/**
 * Draws menus and dialogs at the top of the page rather than inside the view that opens them: a
 * view may be a stacking context of its own (the tasks column is, so that the calendar beside it
 * repaints alone), and what it draws inside could then fall behind its neighbours or be clipped.
 * React events still bubble to the view that opened them.
 */
export function PageTop({ children }: { children: ReactNode }) {
  return createPortal(children, document.body);
}
