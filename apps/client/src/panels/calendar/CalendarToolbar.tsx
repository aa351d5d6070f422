import { useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { tr } from "../../i18n";
import { CALENDAR_VIEW_LABELS } from "../../hooks/deviceSettings";
import type { CalendarView } from "../../calendar";
import { ChevronIcon, ClockIcon, InboxIcon } from "../../ui/icons";
import { openOnPress } from "../../ui/PointerMenu";
import { usePressOutside } from "../../ui/usePressOutside";

export interface CalendarToolbarProps {
  scale: CalendarView;
  enabled: readonly CalendarView[];
  title: string;
  /** The title's short form, shown when the bar has no room for the whole title. */
  shortTitle: string;
  /** The scale menu button in place of the tabs. */
  menu: boolean;
  unscheduledOpen: boolean;
  overdueOpen: boolean;
  onUnscheduled: () => void;
  onOverdue: () => void;
  onStep: (direction: 1 | -1) => void;
  onToday: () => void;
  onScale: (scale: CalendarView) => void;
}

/**
 * How the bar makes room for the period's title: the whole title with the tabs while it fits,
 * else its short form, else the short form with the scale menu in place of the tabs. The choice
 * starts again from the whole whenever the bar or either form of the title changes width, and is
 * made where the frame's own layout is reported (a resize observer's turn, before the paint): a
 * new title never lays the page out ahead of its frame, and a step lays out the bar alone.
 */
function useRoomForTitle(whole: string, short: string) {
  const bar = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  // The texts' own widths come from unclipped copies: engines differ in what a clipped button
  // reports as its scroll width.
  const wholeCopy = useRef<HTMLSpanElement>(null);
  const shortCopy = useRef<HTMLSpanElement>(null);
  const [level, setLevel] = useState(0);
  useLayoutEffect(() => {
    const el = bar.current;
    const shown = button.current;
    const copies = [wholeCopy.current, shortCopy.current];
    const [w, s] = copies;
    if (!el || !shown || !w || !s || typeof ResizeObserver === "undefined") return;
    let widths = "";
    let now = 0;
    const step = (next: number) => {
      now = next;
      flushSync(() => setLevel(next));
    };
    // Only the bar and the copies are watched: none of them changes width with the choice, so
    // a choice never leaves a resize unreported.
    const observer = new ResizeObserver(() => {
      const measured = `${el.clientWidth}\n${w.offsetWidth}\n${s.offsetWidth}`;
      if (measured === widths) return;
      widths = measured;
      if (now !== 0) step(0);
      while (now < 2 && (now === 0 ? w : s).offsetWidth > shown.offsetWidth + 0.5) step(now + 1);
    });
    observer.observe(el);
    for (const copy of copies) observer.observe(copy!);
    return () => observer.disconnect();
  }, []);
  return {
    bar,
    button,
    wholeCopy,
    shortCopy,
    text: level > 0 ? short : whole,
    menu: level > 1,
  };
}

/** The calendar's controls: shelf toggles, the period with its arrows, and the scale choice. */
export function CalendarToolbar(props: CalendarToolbarProps) {
  const { scale, enabled } = props;
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const title = useRoomForTitle(props.title, props.shortTitle);
  const menu = props.menu || title.menu;
  usePressOutside(box, open, () => setOpen(false));
  const choose = (next: CalendarView) => {
    setOpen(false);
    props.onScale(next);
  };
  return (
    <div className="calendar-toolbar" ref={title.bar}>
      <div className="calendar-toolbar-side">
        <button
          type="button"
          className={props.unscheduledOpen ? "icon-button active" : "icon-button"}
          title={tr("no-date")}
          aria-label={tr("no-date")}
          aria-pressed={props.unscheduledOpen}
          onClick={props.onUnscheduled}
        >
          <InboxIcon size={15} />
        </button>
        <button
          type="button"
          className={props.overdueOpen ? "icon-button active" : "icon-button"}
          title={tr("overdue")}
          aria-label={tr("overdue")}
          aria-pressed={props.overdueOpen}
          onClick={props.onOverdue}
        >
          <ClockIcon size={15} />
        </button>
      </div>
      <div className="calendar-period">
        <button
          type="button"
          className="icon-button"
          title={tr("previous-period")}
          aria-label={tr("previous-period")}
          onClick={() => props.onStep(-1)}
        >
          <ChevronIcon direction="left" size={14} />
        </button>
        <button
          ref={title.button}
          type="button"
          className="calendar-title"
          title={tr("today")}
          onClick={props.onToday}
        >
          {title.text}
        </button>
        <span ref={title.wholeCopy} className="calendar-title-measure" aria-hidden="true">
          {props.title}
        </span>
        <span ref={title.shortCopy} className="calendar-title-measure" aria-hidden="true">
          {props.shortTitle}
        </span>
        <button
          type="button"
          className="icon-button"
          title={tr("next-period")}
          aria-label={tr("next-period")}
          onClick={() => props.onStep(1)}
        >
          <ChevronIcon direction="right" size={14} />
        </button>
      </div>
      <div className="calendar-toolbar-side end">
        {menu ? (
          <div className="calendar-scale-menu" ref={box}>
            <button
              type="button"
              className="calendar-scale-button"
              aria-haspopup="menu"
              aria-expanded={open}
              {...openOnPress(() => setOpen((was) => !was))}
            >
              {tr(CALENDAR_VIEW_LABELS[scale])}
              <ChevronIcon direction="down" size={10} />
            </button>
            {open && (
              <div className="pointer-menu calendar-scale-list" role="menu">
                {enabled.map((view) => (
                  <button
                    key={view}
                    type="button"
                    role="menuitemradio"
                    aria-checked={view === scale}
                    className="menu-item"
                    data-calendar-view={view}
                    onClick={() => choose(view)}
                  >
                    {tr(CALENDAR_VIEW_LABELS[view])}
                  </button>
                ))}
              </div>
            )}
          </div>
        ) : (
          <div className="calendar-tabs" role="group" aria-label={tr("calendar-view")}>
            {enabled.map((view) => (
              <button
                key={view}
                type="button"
                className={view === scale ? "calendar-tab active" : "calendar-tab"}
                aria-pressed={view === scale}
                onClick={() => props.onScale(view)}
              >
                {tr(CALENDAR_VIEW_LABELS[view])}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
