import type { OptionalView } from "../hooks/deviceSettings";
import { tr } from "../i18n";
import {
  BoardIcon,
  CalendarIcon,
  CanvasIcon,
  CardsIcon,
  NoteIcon,
  ChecklistIcon,
  type IconProps,
} from "../ui/icons";
import type { MainView } from "./navigation";

/** The views behind "More", in their order. */
export const MORE_VIEWS = ["kanban", "canvas", "cards"] as const satisfies readonly MainView[];

function hiddenSet(hidden: readonly string[]): Set<string> {
  return new Set(hidden);
}

/** The scenes of the pager, in their order, without the hidden ones. */
export function pagerViews(hidden: readonly OptionalView[] | readonly string[]): MainView[] {
  const off = hiddenSet(hidden);
  return (["note", "tasks", "calendar", "kanban", "canvas", "cards"] as const).filter(
    (view) => !off.has(view),
  );
}

/** The More views that are not hidden. */
export function moreViews(hidden: readonly string[]): MainView[] {
  const off = hiddenSet(hidden);
  return MORE_VIEWS.filter((view) => !off.has(view));
}

/** A view's name as the navigation shows it. */
export function moreViewName(view: MainView): string {
  switch (view) {
    case "note":
      return tr("notes");
    case "tasks":
      return tr("tasks");
    case "calendar":
      return tr("calendar");
    case "kanban":
      return tr("kanban");
    case "canvas":
      return tr("canvas");
    case "cards":
      return tr("cards");
  }
}

/** A view's icon. */
export function MoreViewIcon({ view, ...props }: IconProps & { view: MainView }) {
  switch (view) {
    case "note":
      return <NoteIcon {...props} />;
    case "tasks":
      return <ChecklistIcon {...props} />;
    case "calendar":
      return <CalendarIcon {...props} />;
    case "kanban":
      return <BoardIcon {...props} />;
    case "canvas":
      return <CanvasIcon {...props} />;
    case "cards":
      return <CardsIcon {...props} />;
  }
}
