import type { DeckSpace } from "@mivo/core";
import { todayCalendarDate } from "../../calendar/gregorian";
import { pageSpace } from "../../hooks/pageSpace";
import { listedNotes } from "../../storage/listedNotes";
import type { PanelServices } from "../panelServices";

/** The open space as the deck operations see it. */
export function pageDeckSpace(
  services: Pick<PanelServices, "withNoteBody" | "syncNoteMeta">,
): DeckSpace {
  const ws = pageSpace().workspace;
  return {
    // From the list read once per change of the space, which the notes list reads too.
    workspace: {
      deckNotes: (notes = listedNotes(ws)) => ws.deckNotes(notes),
      reservedTag: (kind) => ws.reservedTag(kind),
    },
    withNoteBody: services.withNoteBody,
    today: todayCalendarDate,
    syncNoteMeta: services.syncNoteMeta,
  };
}
