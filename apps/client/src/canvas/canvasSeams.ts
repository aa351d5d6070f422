// What the canvas needs from the page beyond the space document: notes born with a body. The
// page session binds it once the space is open.
import type { NoteInit, NoteMeta } from "@mivo/core";

/** The operations the canvas calls outside itself. */
export interface CanvasSeams {
  /** Creates a note whose body is stored with it. */
  createNoteWithBody(body: string, fields?: NoteInit): Promise<NoteMeta>;
}

const seams: CanvasSeams = {
  createNoteWithBody: () => Promise.reject(new Error("no space is bound to the canvas yet")),
};

/** Binds the canvas's outside operations. */
export function bindCanvasSeams(bound: Partial<CanvasSeams>): void {
  Object.assign(seams, bound);
}

/** The bound operations. */
export function canvasSeams(): Readonly<CanvasSeams> {
  return seams;
}
