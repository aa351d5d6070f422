export * from "./ids";
export * from "./order";
export * from "./noteText";
export * from "./types";
export * from "./workspace";
export * from "./taskTypes";
export { hasCalendarDateShape, isCalendarDate, localDayOf, type CalendarDate } from "./localDay";
export {
  compareDayTasks,
  compareKanbanCards,
  type DaySortable,
  type KanbanSortable,
} from "./board";
export { TASK_GRAPH_REPAIR_ORIGIN } from "./taskGraph";
