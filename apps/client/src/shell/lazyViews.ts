import { lazyView } from "../ui/lazyView";

// The views a start does not draw, and the editor, whose grammars take long to build.
export const Editor = lazyView("Editor", () => import("../editor/Editor").then((m) => m.Editor));
export const CanvasPanel = lazyView("CanvasPanel", () =>
  import("../canvas/CanvasPanel").then((m) => m.CanvasPanel),
);
export const CardsPanel = lazyView("CardsPanel", () =>
  import("../panels/cards/CardsPanel").then((m) => m.CardsPanel),
);
export const CalendarPanel = lazyView("CalendarPanel", () =>
  import("../panels/calendar/CalendarPanel").then((m) => m.CalendarPanel),
);
export const KanbanPanel = lazyView("KanbanPanel", () =>
  import("../panels/kanban/KanbanPanel").then((m) => m.KanbanPanel),
);
export const SettingsDialog = lazyView(
  "SettingsDialog",
  () => import("../panels/settings/SettingsDialog").then((m) => m.SettingsDialog),
  "dialog",
);
export const VersionsDialog = lazyView(
  "VersionsDialog",
  () => import("../panels/versions/VersionsDialog").then((m) => m.VersionsDialog),
  "dialog",
);
export const PublishDialog = lazyView(
  "PublishDialog",
  () => import("../publish/PublishDialog").then((m) => m.PublishDialog),
  "dialog",
);
