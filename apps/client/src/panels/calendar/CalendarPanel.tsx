import { useMemo, useRef, useState, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import type { Id, Task } from "@mivo/core";
import { useLanguage } from "../../i18n";
import {
  calendarViewTitle,
  shiftCalendarViewAnchor,
  todayCalendarDate,
  type CalendarDate,
  type CalendarView,
} from "../../calendar";
import {
  readCalendarViews,
  useCalendarSystemValue,
  useCalendarViews,
  useSetting,
  useWeekStartValue,
} from "../../hooks/deviceSettings";
import { useCompactPhone, useLandscapePhone, useNarrow } from "../../hooks/layout";
import { pageSpace } from "../../hooks/pageSpace";
import { useMeasuredWidth } from "../../hooks/useMeasuredWidth";
import { useQuery } from "../../hooks/useQuery";
import { CALENDAR_TASK_ID_ATTR } from "../../drag/dropZones";
import { useForeignDropTarget } from "../../drag/useForeignDropTarget";
import { useTreeDrag } from "../../drag/useTreeDrag";
import { TaskContextMenu } from "../tasks/TaskContextMenu";
import { placeTaskMenu } from "../tasks/taskMenuPlace";
import { CalendarContext, type CalendarCardContext } from "./CalendarCard";
import {
  CALENDAR_OUTSIDE_ZONES,
  dropCalendarCardOnCard,
  dropCalendarCardOutside,
} from "./calendarDrops";
import { deriveCalendar } from "./calendarModel";
import {
  calendarViewSetting,
  initialCalendarView,
  overdueOpenSetting,
  unscheduledOpenSetting,
} from "./calendarSettings";
import { CalendarToolbar } from "./CalendarToolbar";
import { isRangeScale, MonthView, RangeView, Shelf, YearView } from "./CalendarViews";
import { useToday } from "./useToday";
import "./calendar.css";

export interface CalendarPanelProps {
  /** Opens the task's page. */
  onOpenTask: (task: Task) => void;
  /** The scene header's element that takes the toolbar (desktop); without it the toolbar is a row. */
  toolbarHost?: Element | null;
}

/** Below this scene width the scale tabs give way to the menu button. */
export const CALENDAR_TABS_MIN_WIDTH = 640;
/** From this stage width the year shows four months a row. */
const YEAR_FOUR_COLUMNS_WIDTH = 780;

interface MenuState {
  id: Id;
  x: number;
  y: number;
  done: boolean;
}

/** The calendar: tasks by due date at five scales, with the No-date and Overdue shelves. */
export function CalendarPanel({ onOpenTask, toolbarHost = null }: CalendarPanelProps) {
  useLanguage();
  const ws = pageSpace().workspace;
  const { enabled } = useCalendarViews();
  const weekStart = useWeekStartValue();
  const system = useCalendarSystemValue();
  const narrow = useNarrow();
  const compact = useCompactPhone();
  const short = useLandscapePhone();
  const phone = compact || short;

  const [scale, setScaleState] = useState<CalendarView>(() =>
    initialCalendarView(calendarViewSetting.read(), readCalendarViews()),
  );
  const [anchor, setAnchor] = useState<CalendarDate>(todayCalendarDate);
  const unscheduledOpen = useSetting(unscheduledOpenSetting);
  const overdueOpen = useSetting(overdueOpenSetting);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const today = useToday();

  const root = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const sceneWidth = useMeasuredWidth(root, ".scene");
  const stageWidth = useMeasuredWidth(stage);

  const model = useQuery(
    () =>
      deriveCalendar(
        ws.calendarTasks(),
        ws.calendarUnscheduledTasks(),
        ws.listTasks(),
        ws.listProjects(),
        today,
      ),
    [today],
  );

  const drag = useTreeDrag({
    attr: CALENDAR_TASK_ID_ATTR,
    allowInside: false,
    onDrop: (id, target, point) => void dropCalendarCardOnCard(ws, id, target, point),
    externalAttr: CALENDAR_OUTSIDE_ZONES,
    onExternalDrop: (id, zone, point) => void dropCalendarCardOutside(ws, id, zone, point),
  });
  const dragging = drag.state.draggingId !== null;
  const foreign = useForeignDropTarget(stage, CALENDAR_TASK_ID_ATTR, dragging);

  const context = useMemo<CalendarCardContext>(
    () => ({
      model,
      draggingId: drag.state.draggingId,
      line: drag.state.target ?? foreign,
      onPointerDown: drag.onPointerDown,
      onOpen: (task) => {
        if (!drag.shouldSuppressClick()) onOpenTask(task);
      },
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [model, drag.state, foreign, onOpenTask],
  );

  const setScale = (next: CalendarView) => {
    setScaleState(next);
    calendarViewSetting.write(next);
  };
  const selectDay = (day: CalendarDate) => {
    setAnchor(day);
    setScale("day");
  };
  const selectMonth = (first: CalendarDate) => {
    setAnchor(first);
    setScale("month");
  };

  // Any card's context menu is the calendar's; the done toggle only where the card has no tick box.
  const openMenu = (event: MouseEvent) => {
    const card = (event.target as Element).closest(`[${CALENDAR_TASK_ID_ATTR}]`);
    const id = card?.getAttribute(CALENDAR_TASK_ID_ATTR);
    if (!card || !id) return;
    event.preventDefault();
    const place = placeTaskMenu(event.clientX, event.clientY, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    setMenu({ id, ...place, done: card.querySelector(".calendar-task-tick") === null });
  };

  const title = calendarViewTitle(anchor, scale, weekStart, system, phone ? 7 : 14, compact);
  const shortTitle = calendarViewTitle(anchor, scale, weekStart, system, phone ? 7 : 14, true);
  const toolbar = (
    <CalendarToolbar
      scale={scale}
      enabled={enabled}
      title={title}
      shortTitle={shortTitle}
      menu={narrow || (sceneWidth !== null && sceneWidth < CALENDAR_TABS_MIN_WIDTH)}
      unscheduledOpen={unscheduledOpen}
      overdueOpen={overdueOpen}
      onUnscheduled={() => unscheduledOpenSetting.write(!unscheduledOpen)}
      onOverdue={() => overdueOpenSetting.write(!overdueOpen)}
      onStep={(direction) => setAnchor((a) => shiftCalendarViewAnchor(a, scale, direction, system))}
      onToday={() => setAnchor(todayCalendarDate())}
      onScale={setScale}
    />
  );
  const yearColumns = short ? 6 : (stageWidth ?? 0) >= YEAR_FOUR_COLUMNS_WIDTH ? 4 : 3;

  return (
    <CalendarContext.Provider value={context}>
      <div
        ref={root}
        className={`calendar-panel${narrow ? " narrow" : ""}${phone ? " phone" : ""}`}
        onContextMenu={openMenu}
      >
        {toolbarHost ? createPortal(toolbar, toolbarHost) : toolbar}
        {unscheduledOpen && <Shelf kind="unscheduled" />}
        {overdueOpen && <Shelf kind="overdue" />}
        <div ref={stage} className="calendar-stage" data-owns-swipe="">
          {isRangeScale(scale) ? (
            <RangeView
              anchor={anchor}
              scale={scale}
              weekStart={weekStart}
              system={system}
              today={today}
              phone={phone}
            />
          ) : scale === "month" ? (
            <MonthView
              anchor={anchor}
              weekStart={weekStart}
              system={system}
              onSelectDay={selectDay}
            />
          ) : (
            <YearView
              anchor={anchor}
              weekStart={weekStart}
              system={system}
              phone={phone}
              letters={short}
              columns={yearColumns}
              onSelectDay={selectDay}
              onSelectMonth={selectMonth}
            />
          )}
        </div>
        {menu && (
          <TaskContextMenu
            taskId={menu.id}
            x={menu.x}
            y={menu.y}
            removeDateAction
            doneAction={menu.done}
            onClose={() => setMenu(null)}
          />
        )}
      </div>
    </CalendarContext.Provider>
  );
}
