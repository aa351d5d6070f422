import {
  createContext,
  memo,
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import type { Id, Task } from "@mivo/core";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import type { CalendarDate } from "../../calendar";
import { CALENDAR_TASK_ID_ATTR } from "../../drag/dropZones";
import { dropClass, type DropTarget } from "../../drag/useTreeDrag";
import { ComposerInput } from "../../ui/ComposerInput";
import { projectTint } from "../kanban";
import type { CalendarModel } from "./calendarModel";
import { createTaskOnDay, shiftTaskDue } from "./calendarDrops";

/** What every card of one redraw shares: the derived model and the drag's state and handlers. */
export interface CalendarCardContext {
  model: CalendarModel;
  draggingId: Id | null;
  line: DropTarget | null;
  onPointerDown: (id: Id, event: ReactPointerEvent<Element>) => void;
  onOpen: (task: Task) => void;
}

export const CalendarContext = createContext<CalendarCardContext | null>(null);

function useCalendarContext(): CalendarCardContext {
  const context = useContext(CalendarContext);
  if (!context) throw new Error("A calendar card needs the calendar around it");
  return context;
}

const TICK_CLASS = "calendar-task-tick";

// A card moved by its arrow keys is drawn anew in its new day, and the keyboard focus would fall to
// the page: the card that shows the task next takes it, so the next press moves it on.
let focusAfterMove: Id | null = null;
const onTick = (target: EventTarget) =>
  target instanceof Element && target.closest(`.${TICK_CLASS}`) !== null;

/** One task on the calendar: a day's card or a shelf card (a month cell has `MonthLine`). */
export function CalendarCard({
  task,
  shelf = false,
  tick = true,
}: {
  task: Task;
  shelf?: boolean;
  tick?: boolean;
}) {
  const ws = pageSpace().workspace;
  const { model, draggingId, line, onPointerDown, onOpen } = useCalendarContext();
  const card = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (focusAfterMove !== task.id) return;
    focusAfterMove = null;
    card.current?.focus();
  });
  const title =
    (shelf ? model.shelfTitles.get(task.id) : undefined) ?? (task.title || tr("untitled"));
  const path = shelf ? undefined : model.paths.get(task.id);
  const done = task.status === "done";
  const tint = projectTint(task, model.colours);
  const classes = [
    "calendar-task",
    `status-${task.status}`,
    draggingId === task.id ? "dragging" : null,
    task.archivedAt !== undefined ? "archived" : null,
    tint ? "tinted" : null,
  ]
    .filter(Boolean)
    .join(" ");
  const keyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    const step = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
    if (step === 0) return;
    event.preventDefault();
    focusAfterMove = task.id;
    shiftTaskDue(ws, task, step);
    // A task moved out of view leaves nothing to focus, and a later drawing must not take it.
    requestAnimationFrame(() => {
      if (focusAfterMove === task.id) focusAfterMove = null;
    });
  };
  return (
    <div
      ref={card}
      className={classes + dropClass(line, task.id)}
      style={tint}
      title={title}
      tabIndex={0}
      onPointerDown={(event) => {
        if (!onTick(event.target)) onPointerDown(task.id, event);
      }}
      onClick={(event: MouseEvent) => {
        if (!onTick(event.target)) onOpen(task);
      }}
      onKeyDown={keyDown}
      {...{ [CALENDAR_TASK_ID_ATTR]: task.id }}
    >
      {tick && (
        <input
          type="checkbox"
          className={TICK_CLASS}
          checked={done}
          aria-label={done ? tr("reopen-task") : tr("mark-as-done")}
          onChange={() => ws.toggleTaskDone(task.id)}
        />
      )}
      <div className="calendar-task-text">
        {path && <div className="calendar-task-path">{path}</div>}
        <div className="calendar-task-title" dir="auto">
          {title}
        </div>
      </div>
    </div>
  );
}

/**
 * A month cell's line: a task as one element and its title, no hooks and no handlers of its own
 * (the cell holds them, `useMonthLineEvents`), redrawn only when what it shows changes.
 */
export const MonthLine = memo(function MonthLine({
  id,
  title,
  status,
  archived,
  dragging,
  drop,
  tint,
}: {
  id: Id;
  title: string;
  status: Task["status"];
  archived: boolean;
  dragging: boolean;
  /** `dropClass` of the line. */
  drop: string;
  tint: CSSProperties | undefined;
}) {
  let classes = `calendar-task status-${status} compact`;
  if (dragging) classes += " dragging";
  if (archived) classes += " archived";
  if (tint) classes += " tinted";
  return (
    <div
      className={classes + drop}
      style={tint}
      title={title}
      tabIndex={0}
      {...{ [CALENDAR_TASK_ID_ATTR]: id }}
    >
      <span className="calendar-task-title">{title}</span>
    </div>
  );
});

/** The line a cell's event came from, if any. */
const lineOf = (target: EventTarget): Element | null =>
  target instanceof Element ? target.closest(`[${CALENDAR_TASK_ID_ATTR}]`) : null;

/**
 * What a month line does, held once by the cells around the lines: a press starts the drag, a
 * click opens the task, Left and Right on a focused line move its day. The month keeps its lines
 * by their place in a cell, so a focused line would stay with its place as the tasks change under
 * it: the focus follows its task instead, to the task's new day, and leaves when the task does.
 */
export function useMonthLineEvents(): {
  onPointerDown: (event: ReactPointerEvent<Element>) => void;
  onClick: (event: MouseEvent) => void;
  onKeyDown: (event: KeyboardEvent) => void;
  onFocus: (event: FocusEvent) => void;
} {
  const ws = pageSpace().workspace;
  const { onPointerDown, onOpen } = useCalendarContext();
  // The handlers stay the same objects while the drag's state changes under them, so that a
  // cell no drag concerns is not drawn again.
  const latest = useRef({ onPointerDown, onOpen });
  useLayoutEffect(() => {
    latest.current = { onPointerDown, onOpen };
  });
  const focused = useRef<{ line: Element; id: string; month: Element | null } | null>(null);
  useLayoutEffect(() => {
    const was = focused.current;
    if (!was) return;
    const active = document.activeElement;
    if (active === was.line && active.getAttribute(CALENDAR_TASK_ID_ATTR) === was.id) return;
    // Focus that went elsewhere on its own is left there.
    const kept = active === was.line;
    const dropped = !was.line.isConnected && (active === null || active === document.body);
    focused.current = null;
    if (!kept && !dropped) return;
    const lines = was.month?.isConnected
      ? was.month.querySelectorAll<HTMLElement>(`[${CALENDAR_TASK_ID_ATTR}]`)
      : [];
    const moved = [...lines].find((line) => line.getAttribute(CALENDAR_TASK_ID_ATTR) === was.id);
    if (moved) moved.focus();
    else if (kept) (active as HTMLElement).blur();
  });
  return useMemo(() => {
    const taskOf = (line: Element | null) => {
      const id = line?.getAttribute(CALENDAR_TASK_ID_ATTR);
      return id ? ws.getTask(id) : undefined;
    };
    return {
      onPointerDown: (event) => {
        const id = lineOf(event.target)?.getAttribute(CALENDAR_TASK_ID_ATTR);
        if (id) latest.current.onPointerDown(id, event);
      },
      onClick: (event) => {
        const task = taskOf(lineOf(event.target));
        if (task) latest.current.onOpen(task);
      },
      onKeyDown: (event) => {
        // Only the focused line itself, never the cell's composer.
        if (!(event.target instanceof Element) || !event.target.hasAttribute(CALENDAR_TASK_ID_ATTR))
          return;
        const step = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
        if (step === 0) return;
        event.preventDefault();
        const task = taskOf(event.target);
        if (task) shiftTaskDue(ws, task, step);
      },
      onFocus: (event) => {
        const id =
          event.target instanceof Element ? event.target.getAttribute(CALENDAR_TASK_ID_ATTR) : null;
        const line = event.target as Element;
        focused.current = id ? { line, id, month: line.closest(".calendar-month") } : null;
      },
    };
  }, [ws]);
}

/** The one-line composer of a day: the typed task lands last of that day. */
export function DayComposer({ day, compact = false }: { day: CalendarDate; compact?: boolean }) {
  const ws = pageSpace().workspace;
  const [text, setText] = useState("");
  // A month keeps its composers as it changes: a text typed for one day is not offered to another.
  const [typedFor, setTypedFor] = useState(day);
  if (typedFor !== day) {
    setTypedFor(day);
    setText("");
  }
  return (
    <ComposerInput
      className={compact ? "calendar-composer compact" : "calendar-composer"}
      value={text}
      placeholder={compact ? "+" : tr("task")}
      aria-label={tr("new-task-for-value", { date: day })}
      enterKeyHint="done"
      dir="auto"
      onChange={setText}
      onSubmit={(title) => {
        createTaskOnDay(ws, title, day);
        setText("");
      }}
    />
  );
}
