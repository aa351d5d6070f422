import {
  memo,
  startTransition,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
} from "react";
import type { Task } from "@mivo/core";
import { tr, useLanguage } from "../../i18n";
import {
  calendarMonthName,
  datesForView,
  formatCalendarLabel,
  hijriParts,
  sameCalendarMonth,
  shiftCalendarViewAnchor,
  startOfCalendarYear,
  type CalendarDate,
  type CalendarSystem,
  type CalendarView,
  type WeekStart,
} from "../../calendar";
import { CALENDAR_DATE_ATTR } from "../../drag/dropZones";
import type { DropTarget } from "../../drag/dragGeometry";
import { dropClass } from "../../drag/useTreeDrag";
import { projectTint } from "../kanban";
import {
  CalendarCard,
  CalendarContext,
  DayComposer,
  MonthLine,
  useMonthLineEvents,
} from "./CalendarCard";
import { tasksOfDay } from "./calendarModel";
import { CALENDAR_SHELF_CLASS } from "./calendarDrops";
import { MonthGrid } from "./MonthGrid";

function useModel() {
  return useContext(CalendarContext)!.model;
}

function DayHead({
  day,
  today,
  system,
}: {
  day: CalendarDate;
  today: CalendarDate;
  system: CalendarSystem;
}) {
  const number =
    system === "hijri"
      ? String(hijriParts(day).day)
      : formatCalendarLabel(day, system, { day: "numeric" });
  return (
    <div className={day === today ? "calendar-day-head today" : "calendar-day-head"}>
      <span className="calendar-day-weekday">
        {formatCalendarLabel(day, system, { weekday: "short" })}
      </span>
      <span className="calendar-day-number">{number}</span>
      <span className="calendar-day-month">
        {formatCalendarLabel(day, system, { month: "short" })}
      </span>
    </div>
  );
}

function DayColumn({
  day,
  today,
  system,
  head,
  composer,
  tick,
}: {
  day: CalendarDate;
  today: CalendarDate;
  system: CalendarSystem;
  head: boolean;
  composer: boolean;
  tick: boolean;
}) {
  const tasks = tasksOfDay(useModel(), day);
  return (
    <section className="calendar-day" {...{ [CALENDAR_DATE_ATTR]: day }}>
      {head && <DayHead day={day} today={today} system={system} />}
      {composer && <DayComposer day={day} />}
      <div className="calendar-day-cards">
        {tasks.map((task) => (
          <CalendarCard key={task.id} task={task} tick={tick} />
        ))}
        {tasks.length === 0 && <div className="calendar-free">{tr("free")}</div>}
      </div>
    </section>
  );
}

/** The day, 3-day and week scales: one column per day; the desktop week in two rows of seven. */
export function RangeView({
  anchor,
  scale,
  weekStart,
  system,
  today,
  phone,
}: {
  anchor: CalendarDate;
  scale: "day" | "3day" | "week";
  weekStart: WeekStart;
  system: CalendarSystem;
  today: CalendarDate;
  phone: boolean;
}) {
  const all = datesForView(anchor, scale, weekStart);
  const twoRows = scale === "week" && !phone;
  const rows =
    scale !== "week" ? [all] : phone ? [all.slice(0, 7)] : [all.slice(0, 7), all.slice(7)];
  const classes = [
    "calendar-range",
    twoRows ? "two-rows" : null,
    phone && scale === "week" ? "phone-week" : null,
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <div className={classes}>
      {rows.map((days, row) => (
        <div key={days[0]} className="calendar-range-row">
          {days.map((day) => (
            <DayColumn
              key={day}
              day={day}
              today={today}
              system={system}
              head={scale !== "day"}
              composer={row === 0}
              tick={!twoRows}
            />
          ))}
        </div>
      ))}
    </div>
  );
}

/** The month scale: the month grid with a composer and every task in each cell. */
export function MonthView({
  anchor,
  weekStart,
  system,
  onSelectDay,
}: {
  anchor: CalendarDate;
  weekStart: WeekStart;
  system: CalendarSystem;
  onSelectDay: (day: CalendarDate) => void;
}) {
  const [language] = useLanguage();
  const { model, draggingId, line } = useContext(CalendarContext)!;
  const events = useMonthLineEvents();
  // Whether this draw left lines out of a cell, learnt as the grid draws its cells.
  const cut = useRef(false);
  cut.current = false;
  const complete = useDrawnInFull(anchor, cut);
  const [lines, observe] = useLinesInCell();
  const cap = complete || lines === null ? Infinity : lines;
  // One style object a project, so that an unchanged line stays as it was.
  const tintOf = useMemo(() => {
    const tints = new Map<string, CSSProperties | undefined>();
    return (task: Task) => {
      if (task.projectId === undefined) return undefined;
      if (!tints.has(task.projectId)) tints.set(task.projectId, projectTint(task, model.colours));
      return tints.get(task.projectId);
    };
  }, [model.colours]);
  return (
    <MonthGrid
      month={anchor}
      weekStart={weekStart}
      system={system}
      className="calendar-month"
      onSelect={onSelectDay}
      renderDay={(day) => {
        const tasks = tasksOfDay(model, day);
        if (tasks.length > cap) cut.current = true;
        // A cell hears of the drag only while it concerns one of its own lines.
        const own = (id: string | null | undefined) =>
          id != null && tasks.some((task) => task.id === id);
        return (
          <MonthDay
            day={day}
            tasks={tasks}
            shown={Math.min(tasks.length, cap)}
            split={lines ?? Infinity}
            draggingId={own(draggingId) ? draggingId : null}
            line={own(line?.id) ? line : null}
            events={events}
            observe={observe}
            tintOf={tintOf}
            language={language}
          />
        );
      }}
    />
  );
}

/**
 * A month cell's composer and lines, drawn again only when what it shows changes: its day, its
 * tasks, how many of them it shows, or a drag over one of them. The lines past what the cell
 * shows unscrolled stand in a box of their own that lays out as if it were not there: the next
 * month drops them as one, and they arrive as one.
 */
const MonthDay = memo(function MonthDay({
  day,
  tasks,
  shown,
  split,
  draggingId,
  line,
  events,
  observe,
  tintOf,
}: {
  day: CalendarDate;
  tasks: readonly Task[];
  shown: number;
  /** How many lines the cell shows unscrolled. */
  split: number;
  draggingId: string | null;
  line: DropTarget | null;
  events: ReturnType<typeof useMonthLineEvents>;
  observe: (cell: HTMLElement | null) => void;
  tintOf: (task: Task) => CSSProperties | undefined;
  /** The interface language its texts are in. */
  language: string;
}) {
  const untitled = tr("untitled");
  const lineOf = (task: Task, place: number) => (
    <MonthLine
      // By place: a new month rewrites the lines it keeps instead of rebuilding them.
      key={place}
      id={task.id}
      title={task.title || untitled}
      status={task.status}
      archived={task.archivedAt !== undefined}
      dragging={draggingId === task.id}
      drop={dropClass(line, task.id)}
      tint={tintOf(task)}
    />
  );
  const first = Math.min(shown, split);
  return (
    <div className="calendar-month-cell" ref={observe} {...events}>
      <DayComposer day={day} compact />
      {tasks.slice(0, first).map(lineOf)}
      {shown > first && (
        <div className="calendar-month-rest">
          {tasks.slice(first, shown).map((task, place) => lineOf(task, first + place))}
        </div>
      )}
    </div>
  );
});

/**
 * Whether the month may draw every line of its cells. An arrow press is answered by the lines the
 * cells show; the ones scrolled out of them (`cut`: the last draw left some out) are drawn once
 * that frame is painted, in a transition that the next press simply drops.
 */
function useDrawnInFull(anchor: CalendarDate, cut: { readonly current: boolean }): boolean {
  // One token a change of month: a quick return to a month whose full draw never landed is not
  // taken for complete.
  const shown = useMemo(() => ({ anchor }), [anchor]);
  const [drawn, setDrawn] = useState(shown);
  // After every draw: one that left nothing out needs no second.
  useEffect(() => {
    if (drawn === shown || !cut.current) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A frame's callbacks run before its paint; a task queued from one runs after it.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => startTransition(() => setDrawn(shown)));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  });
  return drawn === shown;
}

// A month cell's task line with the gap before it (calendar.css: 16 px of text, 1 px above and
// below, a gap of 2).
const LINE_PX = 20;
const GAP_PX = 2;

/**
 * How many task lines a month cell shows under its composer before it scrolls, at most, learnt
 * from one cell as it is laid out; null until then (and where nothing reports sizes). The grid
 * cell around the lines is measured: its size is the grid's, whatever the lines in it.
 */
function useLinesInCell(): [number | null, (cell: HTMLElement | null) => void] {
  const [lines, setLines] = useState<number | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const observed = useRef<HTMLElement | null>(null);
  useEffect(() => () => observer.current?.disconnect(), []);
  const observe = useCallback((cell: HTMLElement | null) => {
    const box = cell?.parentElement;
    if (!cell || !box || observed.current?.isConnected || typeof ResizeObserver === "undefined")
      return;
    observer.current ??= new ResizeObserver(([entry]) => {
      const composer = entry?.target.querySelector(".calendar-month-cell")?.firstElementChild;
      if (!entry || !composer) return;
      const bottom =
        entry.target.getBoundingClientRect().bottom -
        parseFloat(getComputedStyle(entry.target).paddingBottom);
      // A line partly shown counts.
      const free = bottom - composer.getBoundingClientRect().bottom - GAP_PX;
      setLines(Math.max(0, Math.ceil(free / LINE_PX)));
    });
    if (observed.current) observer.current.unobserve(observed.current);
    observed.current = box;
    observer.current.observe(box);
  }, []);
  return [lines, observe];
}

function countDay(tasks: readonly Task[]): { done: number; pending: number } {
  let done = 0;
  for (const task of tasks) if (task.status === "done") done++;
  return { done, pending: tasks.length - done };
}

/** The year scale: twelve small months with counts of done and open tasks per day. */
export function YearView({
  anchor,
  weekStart,
  system,
  phone,
  letters,
  columns,
  onSelectDay,
  onSelectMonth,
}: {
  anchor: CalendarDate;
  weekStart: WeekStart;
  system: CalendarSystem;
  phone: boolean;
  letters: boolean;
  columns: number;
  onSelectDay: (day: CalendarDate) => void;
  onSelectMonth: (first: CalendarDate) => void;
}) {
  const model = useModel();
  const months: CalendarDate[] = [startOfCalendarYear(anchor, system)];
  while (months.length < 12)
    months.push(shiftCalendarViewAnchor(months[months.length - 1]!, "month", 1, system));
  return (
    <div
      className="calendar-year"
      style={{ gridTemplateColumns: `repeat(${columns}, minmax(104px, 1fr))` }}
    >
      {months.map((first) => (
        <div
          key={first}
          className="calendar-year-month"
          onClick={phone ? () => onSelectMonth(first) : undefined}
        >
          <button
            type="button"
            className="calendar-year-title"
            onClick={() => onSelectMonth(first)}
          >
            {calendarMonthName(first, system)}
          </button>
          <MonthGrid
            month={first}
            weekStart={weekStart}
            system={system}
            compact
            letters={letters}
            onSelect={phone ? undefined : onSelectDay}
            renderDay={(day) => {
              // A day shown beside its month belongs to the next grid's counts.
              if (!sameCalendarMonth(day, first, system)) return null;
              const { done, pending } = countDay(tasksOfDay(model, day));
              if (done + pending === 0) return null;
              return (
                <span
                  className={done && pending ? "calendar-badges both" : "calendar-badges"}
                  aria-label={tr("completed-value-remaining-value", { done, pending })}
                  title={tr("completed-value-remaining-value", { done, pending })}
                >
                  {done > 0 && <span className="calendar-badge done">{done}</span>}
                  {pending > 0 && <span className="calendar-badge pending">{pending}</span>}
                </span>
              );
            }}
          />
        </div>
      ))}
    </div>
  );
}

/** The two shelves over the grid: tasks without a date and overdue tasks. */
export function Shelf({ kind }: { kind: "unscheduled" | "overdue" }) {
  const model = useModel();
  const tasks = kind === "unscheduled" ? model.unscheduled : model.overdue;
  const label = kind === "unscheduled" ? tr("tasks-without-a-date") : tr("overdue");
  return (
    <section className={CALENDAR_SHELF_CLASS} aria-label={label}>
      {tasks.map((task) => (
        <CalendarCard key={task.id} task={task} shelf />
      ))}
      {tasks.length === 0 && (
        <div className="calendar-shelf-empty">
          {kind === "unscheduled" ? tr("no-tasks-without-a-date") : tr("nothing-overdue")}
        </div>
      )}
    </section>
  );
}

/** Whether a scale is drawn as day columns. */
export function isRangeScale(scale: CalendarView): scale is "day" | "3day" | "week" {
  return scale === "day" || scale === "3day" || scale === "week";
}
