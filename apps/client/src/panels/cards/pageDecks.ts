import type { DeckSpace } from "@mivo/core";
import { todayCalendarDate } from "../../calendar/gregorian";
import { pageSpace } from "../../hooks/pageSpace";
import type { PanelServices } from "../panelServices";

/** The open space as the deck operations see it. */
export function pageDeckSpace(
  services: Pick<PanelServices, "withNoteBody" | "syncNoteMeta">,
): DeckSpace {
  return {
    workspace: pageSpace().workspace,
    withNoteBody: services.withNoteBody,
    today: todayCalendarDate,
    syncNoteMeta: services.syncNoteMeta,
  };
}
