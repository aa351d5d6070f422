// What the canvas needs from the page beyond the space document: notes born with a body. The
// page's wiring hands it down once the space is open.
import type { NoteInit, NoteMeta } from "@mivo/core";
import { defineService } from "../ui/service";

/** The operations the canvas calls outside itself. */
export interface CanvasServices {
  /** Creates a note whose body is stored with it. */
  createNoteWithBody(body: string, fields?: NoteInit): Promise<NoteMeta>;
}

/** The canvas's services, as the page's wiring hands them down. */
export const canvasServices = defineService<CanvasServices>("canvas services");
