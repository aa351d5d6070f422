import type { DeckSpace } from "@mivo/core";
import { todayCalendarDate } from "../../calendar/gregorian";
import { pageSpace } from "../../hooks/pageSpace";
import type { PanelServices } from "../panelServices";

/**
 * The open space as the deck operations see it. The refresh after an answer borrows the body again:
 * the answer's own borrow has closed it by then, and the meta writer skips a body that is not open,
 * so title, search text and `updated` would silently stay old.
 */
export function pageDeckSpace(
  services: Pick<PanelServices, "withNoteBody" | "syncNoteMeta">,
): DeckSpace {
  return {
    workspace: pageSpace().workspace,
    withNoteBody: services.withNoteBody,
    today: todayCalendarDate,
    syncNoteMeta: (noteId) =>
      services.withNoteBody(noteId, (md) => services.syncNoteMeta(noteId, md.toString())),
  };
}
