import { useRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { tr } from "../i18n";
import { MoreDotsIcon, SearchIcon, SettingsIcon, TagIcon } from "../ui/icons";
import { openOnPress } from "../ui/PointerMenu";
import type { MainView } from "./navigation";
import { moreViewName, MoreViewIcon, MORE_VIEWS } from "./mobileViews";

function Destination({
  label,
  active = false,
  className,
  onClick,
  children,
  ...rest
}: {
  label: string;
  active?: boolean;
  children: ReactNode;
} & ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type="button"
      className={`mobile-nav-item${active ? " active" : ""}${className ? ` ${className}` : ""}`}
      aria-label={label}
      title={label}
      aria-current={active ? "page" : undefined}
      onClick={onClick}
      {...rest}
    >
      {children}
      <span className="mobile-nav-label">{label}</span>
    </button>
  );
}

// The More glyph slides in from the side the new view lies on in the More order.
function useMoreSlide(current: MainView | null): string {
  const last = useRef<{ view: MainView | null; direction: string; turn: number }>({
    view: current,
    direction: "",
    turn: 0,
  });
  const was = last.current.view;
  if (was !== current) {
    const order = MORE_VIEWS as readonly MainView[];
    const between = was !== null && current !== null;
    last.current = {
      view: current,
      direction: between ? (order.indexOf(current) > order.indexOf(was) ? "left" : "right") : "",
      turn: last.current.turn + 1,
    };
  }
  return `${last.current.direction}:${last.current.turn}`;
}

/** The phone's and tablet's destinations: a bar at the bottom, or a rail on the left. */
export function MobileNavigation({
  view,
  hidden,
  calendarEnabled,
  moreViews,
  moreOpen,
  expanded,
  libraryOpen = false,
  onNotes,
  onTasks,
  onCalendar,
  onMore,
  onView,
  onSearch,
  onLibrary,
  onSettings,
}: {
  view: MainView;
  hidden: boolean;
  calendarEnabled: boolean;
  moreViews: readonly MainView[];
  moreOpen: boolean;
  expanded: boolean;
  libraryOpen?: boolean;
  onNotes: () => void;
  onTasks: () => void;
  onCalendar: () => void;
  onMore: () => void;
  onView: (view: MainView) => void;
  onSearch?: () => void;
  onLibrary?: () => void;
  onSettings?: () => void;
}) {
  const currentMore = moreViews.includes(view) ? view : null;
  const slide = useMoreSlide(currentMore);
  if (hidden) return null;
  const [direction, turn] = slide.split(":");
  return (
    <nav className="mobile-nav" aria-label={tr("main-views")}>
      {onLibrary && (
        <>
          <Destination label={tr("library")} active={libraryOpen} onClick={onLibrary}>
            <TagIcon size={20} />
          </Destination>
          <span className="mobile-nav-divider" aria-hidden="true" />
        </>
      )}
      <Destination label={tr("notes")} active={view === "note" && !libraryOpen} onClick={onNotes}>
        <MoreViewIcon view="note" size={20} />
      </Destination>
      <Destination label={tr("tasks")} active={view === "tasks"} onClick={onTasks}>
        <MoreViewIcon view="tasks" size={20} />
      </Destination>
      {calendarEnabled && (
        <Destination label={tr("calendar")} active={view === "calendar"} onClick={onCalendar}>
          <MoreViewIcon view="calendar" size={20} />
        </Destination>
      )}
      {expanded
        ? moreViews.map((more) => (
            <Destination
              key={more}
              label={moreViewName(more)}
              active={view === more}
              onClick={() => onView(more)}
            >
              <MoreViewIcon view={more} size={20} />
            </Destination>
          ))
        : moreViews.length > 0 && (
            <Destination
              label={currentMore ? moreViewName(currentMore) : tr("more")}
              active={currentMore !== null}
              className="mobile-nav-more"
              aria-haspopup="menu"
              aria-expanded={moreOpen}
              {...openOnPress(onMore)}
            >
              <span
                key={turn}
                className={`mobile-nav-glyph${direction ? ` slide-${direction}` : ""}`}
              >
                {currentMore ? (
                  <MoreViewIcon view={currentMore} size={20} />
                ) : (
                  <MoreDotsIcon size={20} />
                )}
              </span>
            </Destination>
          )}
      {onSearch && (
        <Destination label={tr("search")} className="mobile-nav-search" onClick={onSearch}>
          <SearchIcon size={20} />
        </Destination>
      )}
      {onSettings && (
        <Destination label={tr("settings")} className="mobile-nav-settings" onClick={onSettings}>
          <SettingsIcon size={20} />
        </Destination>
      )}
    </nav>
  );
}
