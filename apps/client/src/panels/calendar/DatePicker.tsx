import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import {
  addMonths,
  calendarMonthName,
  formatShortDate,
  parseCalendarDate,
  startOfMonth,
  todayCalendarDate,
  type CalendarDate,
} from "../../calendar";
import { useWeekStartValue } from "../../hooks/deviceSettings";
import { tr } from "../../i18n";
import { useDialogLayer } from "../../ui/dialogStack";
import { CalendarIcon, ChevronIcon } from "../../ui/icons";
import { MonthGrid } from "./MonthGrid";
import { DATE_POPOVER_WIDTH, placeDatePopover } from "./datePickerPlace";
import { useToday } from "./useToday";
import "./calendar.css";

/** The class of the popover: a menu around a picker counts presses in it as its own. */
export const DATE_POPOVER_CLASS = "date-picker-popover";

export interface DatePickerProps {
  value?: CalendarDate | null;
  onChange: (day: CalendarDate | undefined) => void;
  variant?: "icon" | "menu";
  preferAbove?: boolean;
}

/** The due-date button with its month popover. */
export function DatePicker({
  value,
  onChange,
  variant = "icon",
  preferAbove = false,
}: DatePickerProps) {
  const [open, setOpen] = useState(false);
  const [month, setMonth] = useState<CalendarDate>(() => startOfMonth(todayCalendarDate()));
  const button = useRef<HTMLButtonElement>(null);
  const has = Boolean(value);
  // "today", "tomorrow" and "yesterday" are words of the current day: they change at midnight.
  useToday();

  const toggle = () => {
    // A stored day that does not exist (written elsewhere) opens on today's month, so it can be mended.
    const readable = value && !Number.isNaN(parseCalendarDate(value).getTime());
    if (!open) setMonth(startOfMonth(readable ? value : todayCalendarDate()));
    setOpen(!open);
  };
  const choose = (day: CalendarDate | undefined) => {
    setOpen(false);
    onChange(day);
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className={variant === "menu" ? "date-picker-button menu-row" : "date-picker-button"}
        title={tr(has ? "change-due-date" : "add-due-date")}
        aria-label={tr(has ? "change-task-due-date" : "add-a-due-date-to-task")}
        aria-expanded={open}
        onClick={toggle}
      >
        {variant === "menu" ? (
          <>
            <CalendarIcon size={13} />
            <span>
              {value ? tr("date-value", { date: formatShortDate(value) }) : tr("add-date")}
            </span>
          </>
        ) : (
          <>
            <CalendarIcon size={13} />
            {value && <span className="date-picker-short">{formatShortDate(value)}</span>}
          </>
        )}
      </button>
      {open && (
        <DatePopover
          anchor={button}
          month={month}
          value={value ?? null}
          preferAbove={preferAbove}
          onMonth={setMonth}
          onChoose={choose}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  );
}

function DatePopover({
  anchor,
  month,
  value,
  preferAbove,
  onMonth,
  onChoose,
  onClose,
}: {
  anchor: RefObject<HTMLButtonElement | null>;
  month: CalendarDate;
  value: CalendarDate | null;
  preferAbove: boolean;
  onMonth: (month: CalendarDate) => void;
  onChoose: (day: CalendarDate | undefined) => void;
  onClose: () => void;
}) {
  const popover = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const weekStart = useWeekStartValue();
  const latest = useRef(onClose);
  latest.current = onClose;
  useDialogLayer(onClose);

  useLayoutEffect(() => {
    const el = popover.current;
    const btn = anchor.current;
    if (!el || !btn) return;
    const rect = btn.getBoundingClientRect();
    setPlace(
      placeDatePopover(
        rect,
        { width: DATE_POPOVER_WIDTH, height: el.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
        preferAbove,
      ),
    );
  }, [anchor, month, preferAbove]);

  useEffect(() => {
    const onPress = (event: Event) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (popover.current?.contains(target) || anchor.current?.contains(target)) return;
      latest.current();
    };
    const onResize = () => latest.current();
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("resize", onResize);
    };
  }, [anchor]);

  // A wheel over a popover that cannot scroll would scroll the page under it, and whatever
  // menu holds the picker closes on scrolling.
  useEffect(() => {
    const el = popover.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      if (el.scrollHeight <= el.clientHeight) event.preventDefault();
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const today = todayCalendarDate();
  return createPortal(
    <div
      ref={popover}
      className={DATE_POPOVER_CLASS}
      role="dialog"
      aria-label={tr("choose-date")}
      style={{
        width: DATE_POPOVER_WIDTH,
        left: place?.left ?? 0,
        top: place?.top ?? 0,
        visibility: place ? "visible" : "hidden",
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div className="date-picker-head">
        <button
          type="button"
          className="icon-button"
          title={tr("previous-month")}
          aria-label={tr("previous-month")}
          onClick={() => onMonth(addMonths(month, -1))}
        >
          <ChevronIcon direction="left" size={14} />
        </button>
        <div className="date-picker-title">
          {calendarMonthName(month, "gregorian")} {Number(month.slice(0, 4))}
        </div>
        <button
          type="button"
          className="icon-button"
          title={tr("next-month")}
          aria-label={tr("next-month")}
          onClick={() => onMonth(addMonths(month, 1))}
        >
          <ChevronIcon direction="right" size={14} />
        </button>
      </div>
      <MonthGrid compact month={month} value={value} weekStart={weekStart} onSelect={onChoose} />
      <div className="date-picker-foot">
        <button type="button" onClick={() => onChoose(today)}>
          {tr("today")}
        </button>
        {value && (
          <button type="button" onClick={() => onChoose(undefined)}>
            {tr("no-date")}
          </button>
        )}
      </div>
    </div>,
    document.body,
  );
}
