import { useRef, useState, type ComponentType } from "react";
import type { OptionalView } from "../hooks/deviceSettings";
import { useMeasuredWidth } from "../hooks/useMeasuredWidth";
import { usePressOutside } from "../ui/usePressOutside";
import { tr } from "../i18n";
import {
  BoardIcon,
  CalendarIcon,
  CanvasIcon,
  CardsIcon,
  ChevronIcon,
  NoteIcon,
  SearchIcon,
  type IconProps,
} from "../ui/icons";
import type { MainView } from "./navigation";

interface Scene {
  view: MainView;
  name: string;
  action: string;
  Icon: ComponentType<IconProps>;
}

function scenes(hidden: readonly OptionalView[]): Scene[] {
  const all: Scene[] = [
    { view: "note", name: tr("note"), action: tr("open-note"), Icon: NoteIcon },
    { view: "calendar", name: tr("calendar"), action: tr("open-calendar"), Icon: CalendarIcon },
    { view: "kanban", name: tr("kanban"), action: tr("open-kanban"), Icon: BoardIcon },
    { view: "canvas", name: tr("canvas"), action: tr("open-canvases"), Icon: CanvasIcon },
    { view: "cards", name: tr("cards"), action: tr("open-cards"), Icon: CardsIcon },
  ];
  return all.filter((scene) => !(hidden as readonly string[]).includes(scene.view));
}

/** The widest scene header that folds the scene buttons into one menu. */
export const FOLD_WIDTH = 560;

/**
 * The scene buttons; at a scene header of 560 px and less they fold into one menu button, while
 * the search button stays.
 */
export function MainViewSwitcher({
  view,
  onChange,
  hidden,
  onSearch,
}: {
  view: MainView;
  onChange: (view: MainView) => void;
  hidden: readonly OptionalView[];
  onSearch?: () => void;
}) {
  const [open, setOpen] = useState(false);
  const fold = useRef<HTMLDivElement>(null);
  const nav = useRef<HTMLElement>(null);
  // Measured on the scene header itself, border included: the columns beside it come and go.
  const headerWidth = useMeasuredWidth(nav, ".scene-header");
  const folded = headerWidth !== null && headerWidth <= FOLD_WIDTH;
  const list = scenes(hidden);
  const current = list.find((scene) => scene.view === view) ?? list[0]!;

  usePressOutside(fold, open, () => setOpen(false));

  const choose = (next: MainView) => {
    setOpen(false);
    onChange(next);
  };

  return (
    <nav
      ref={nav}
      className={`view-switcher${folded ? " folded" : ""}`}
      aria-label={tr("main-view")}
    >
      <div className="view-fold" ref={fold}>
        <button
          type="button"
          className="icon-button view-fold-button"
          title={current.name}
          aria-label={tr("main-view")}
          aria-haspopup="menu"
          aria-expanded={open}
          onClick={() => setOpen((was) => !was)}
        >
          <current.Icon size={15} />
          <ChevronIcon direction="down" size={10} />
        </button>
        {open && (
          <div className="pointer-menu view-fold-menu" role="menu">
            {list.map((scene) => (
              <button
                key={scene.view}
                type="button"
                role="menuitemradio"
                aria-checked={scene.view === current.view}
                className="menu-item"
                onClick={() => choose(scene.view)}
              >
                <scene.Icon size={15} />
                <span>{scene.name}</span>
              </button>
            ))}
          </div>
        )}
      </div>
      {list.map((scene) => (
        <button
          key={scene.view}
          type="button"
          className={`icon-button view-button${scene.view === current.view ? " active" : ""}`}
          aria-pressed={scene.view === current.view}
          title={scene.name}
          aria-label={scene.action}
          onClick={() => onChange(scene.view)}
        >
          <scene.Icon size={15} />
        </button>
      ))}
      {onSearch && (
        <>
          <span className="view-divider" aria-hidden="true" />
          <button
            type="button"
            className="icon-button view-search"
            title={tr("search-mivo-k")}
            aria-label={tr("search-notes-tasks-and-canvases")}
            onClick={onSearch}
          >
            <SearchIcon size={15} />
          </button>
        </>
      )}
    </nav>
  );
}
