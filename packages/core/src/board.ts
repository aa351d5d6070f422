import type { Id } from "./ids";
import { ORDER_STEP, byOrder } from "./order";
import { isCalendarDate } from "./localDay";
import {
  branchIds,
  entriesOf,
  isLive,
  isTrashed,
  numberField,
  parentOf,
  readTask,
  textField,
  updateTask,
  valuesOf,
  type TaskMap,
} from "./tasks";
import type { CardPlace, Progress, Task, TaskStatus } from "./taskTypes";
import type { SpaceState } from "./spaceState";

/** What the column order of the board reads of a card. */
export type KanbanSortable = Pick<
  Task,
  "id" | "kanbanOrder" | "status" | "completedAt" | "updated" | "created" | "order"
>;
/** What the order within a calendar day reads of a task. */
export type DaySortable = Pick<Task, "id" | "calendarOrder" | "status" | "order" | "created">;

// Cards never placed by hand follow those that were.
const UNPLACED = Number.MAX_SAFE_INTEGER;
const DAY_STATUS_RANK: Record<TaskStatus, number> = { doing: 0, todo: 1, done: 2 };

function textOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Column order of the board: manual order first, then newest finished, then oldest created. */
export function compareKanbanCards(a: KanbanSortable, b: KanbanSortable): number {
  // Two devices apart renumber one column to the same values, and each lists the cards in its own
  // arrival order: equal keys go by id, so every device shows the same order.
  return kanbanKeys(a, b) || textOrder(a.id, b.id);
}

function kanbanKeys(a: KanbanSortable, b: KanbanSortable): number {
  if (a.kanbanOrder !== undefined || b.kanbanOrder !== undefined) {
    return (a.kanbanOrder ?? UNPLACED) - (b.kanbanOrder ?? UNPLACED);
  }
  if (a.status === "done" && b.status === "done") {
    return textOrder(b.completedAt ?? b.updated, a.completedAt ?? a.updated);
  }
  return textOrder(a.created, b.created) || a.order - b.order;
}

/** Order within one calendar day: manual order first, then doing, todo, done. */
export function compareDayTasks(a: DaySortable, b: DaySortable): number {
  // Equal keys by id, as on the board.
  return dayKeys(a, b) || textOrder(a.id, b.id);
}

function dayKeys(a: DaySortable, b: DaySortable): number {
  if (a.calendarOrder !== undefined || b.calendarOrder !== undefined) {
    return (a.calendarOrder ?? UNPLACED) - (b.calendarOrder ?? UNPLACED);
  }
  return (
    (DAY_STATUS_RANK[a.status] ?? 1) - (DAY_STATUS_RANK[b.status] ?? 1) ||
    a.order - b.order ||
    textOrder(a.created, b.created)
  );
}

/** Where a card lands in a list that already lacks it: an index from 0 to the list's length. */
function resolvePlace(list: readonly Id[], at: CardPlace | undefined): number {
  if (at === undefined) return list.length;
  const i = list.indexOf(typeof at === "string" ? at : at.id);
  if (i < 0) return list.length;
  return typeof at !== "string" && at.position === "after" ? i + 1 : i;
}

function isBoardCard(ws: SpaceState, map: TaskMap): boolean {
  return (
    map.get("onBoard") === true &&
    map.get("kind") === "task" &&
    isLive(map) &&
    parentOf(ws, map) === undefined
  );
}

/** The board cards (live plain roots put on the board), in map order. */
export function kanbanTasks(ws: SpaceState): Task[] {
  const out: Task[] = [];
  for (const map of valuesOf(ws.tasks)) if (isBoardCard(ws, map)) out.push(readTask(map));
  return out;
}

/** The fields the two orders read, without copying whole records: columns can be long. */
function sortFields(id: Id, map: TaskMap): KanbanSortable & DaySortable & { id: Id } {
  return {
    id,
    status: map.get("status") as TaskStatus,
    order: numberField(map, "order") ?? 0,
    created: textField(map, "created") ?? "",
    updated: textField(map, "updated") ?? "",
    completedAt: textField(map, "completedAt"),
    kanbanOrder: numberField(map, "kanbanOrder"),
    calendarOrder: numberField(map, "calendarOrder"),
  };
}

/** The ids of one column in column order, one card left out. */
function columnIds(ws: SpaceState, status: TaskStatus, without: Id): Id[] {
  const cards: ReturnType<typeof sortFields>[] = [];
  ws.tasks.forEach((map, id) => {
    if (id !== without && map.get("status") === status && isBoardCard(ws, map)) {
      cards.push(sortFields(id, map));
    }
  });
  return cards.sort(compareKanbanCards).map((c) => c.id);
}

/**
 * A column's default slot for a card: on top of Done, where one looks for what was finished last;
 * the end of the others. Every move that names no place (buttons, ticks, a drop on a column's
 * empty part) uses it.
 */
export function defaultKanbanSlot(
  ws: SpaceState,
  id: Id,
  status: TaskStatus,
): CardPlace | undefined {
  return status === "done" ? columnIds(ws, status, id)[0] : undefined;
}

/** Moves a card to a column and place, renumbering that column; false for no such card. */
export function moveKanbanTask(
  ws: SpaceState,
  id: Id,
  status: TaskStatus,
  at?: CardPlace,
): boolean {
  const map = ws.tasks.get(id);
  if (!map || !isBoardCard(ws, map)) return false;
  const column = columnIds(ws, status, id);
  column.splice(resolvePlace(column, at), 0, id);
  ws.transact(() => {
    const old = map.get("status") as TaskStatus;
    // A move within a column changes only places, which never count as an edit.
    if (old !== status) {
      updateTask(ws, id, { status, ...(status === "done" ? { prevStatus: old } : {}) });
    }
    renumber(ws, column, "kanbanOrder");
  });
  return true;
}

/** Gives each task its place (position + 1) × 1024, without touching `updated`. */
function renumber(
  ws: SpaceState,
  ids: readonly Id[],
  field: "kanbanOrder" | "calendarOrder",
): void {
  ids.forEach((tid, i) => {
    const map = ws.tasks.get(tid);
    const order = (i + 1) * ORDER_STEP;
    if (map && map.get(field) !== order) map.set(field, order);
  });
}

/** Puts a live plain root on the board in one update; false when it cannot go there. */
export function addToBoard(ws: SpaceState, id: Id, status: TaskStatus, slot?: CardPlace): boolean {
  const map = ws.tasks.get(id);
  if (!map || map.get("kind") !== "task" || !isLive(map)) return false;
  if (parentOf(ws, map) !== undefined) return false;
  ws.transact(() => {
    if (map.get("onBoard") !== true) updateTask(ws, id, { onBoard: true });
    moveKanbanTask(ws, id, status, slot ?? defaultKanbanSlot(ws, id, status));
  });
  return true;
}

/** Takes a card off the board; the task keeps its status and place. */
export function removeFromBoard(ws: SpaceState, id: Id): void {
  if (ws.tasks.get(id)?.get("onBoard") === true) updateTask(ws, id, { onBoard: undefined });
}

/** The one road to a new status: board cards move as on the board, others are edited. */
export function setTaskStatus(ws: SpaceState, id: Id, status: TaskStatus): void {
  const map = ws.tasks.get(id);
  const old = map?.get("status");
  if (!map || old === status) return;
  if (isBoardCard(ws, map)) {
    moveKanbanTask(ws, id, status, defaultKanbanSlot(ws, id, status));
    return;
  }
  updateTask(ws, id, { status, ...(status === "done" ? { prevStatus: old as TaskStatus } : {}) });
}

/** Done, or back to the status the task had before it was done. */
export function toggleTaskDone(ws: SpaceState, id: Id): void {
  const map = ws.tasks.get(id);
  if (!map) return;
  if (map.get("status") !== "done") {
    setTaskStatus(ws, id, "done");
    return;
  }
  const prev = map.get("prevStatus");
  setTaskStatus(ws, id, prev === "todo" || prev === "doing" ? prev : "todo");
}

/** Done and total over the live tasks below a task, at any depth. */
export function taskProgress(ws: SpaceState, id: Id): Progress {
  const progress = { done: 0, total: 0 };
  for (const tid of branchIds(ws, id).slice(1)) {
    const map = ws.tasks.get(tid)!;
    if (!isLive(map)) continue;
    progress.total++;
    if (map.get("status") === "done") progress.done++;
  }
  return progress;
}

/** Live tasks of kind `task` without live children, in map order, as maps. */
function leafMaps(ws: SpaceState): TaskMap[] {
  const withLiveChildren = new Set<Id>();
  for (const map of valuesOf(ws.tasks)) {
    const p = parentOf(ws, map);
    if (p !== undefined && isLive(map)) withLiveChildren.add(p);
  }
  const out: TaskMap[] = [];
  for (const [id, map] of entriesOf(ws.tasks)) {
    if (map.get("kind") === "task" && isLive(map) && !withLiveChildren.has(id)) out.push(map);
  }
  return out;
}

/** Live plain tasks without live children: single steps. */
export function leafTasks(ws: SpaceState): Task[] {
  return leafMaps(ws).map(readTask);
}

/** Tasks with a day that are not in the trash, archived ones included. */
export function calendarTasks(ws: SpaceState): Task[] {
  const out: Task[] = [];
  for (const map of valuesOf(ws.tasks)) {
    if (map.get("due") !== undefined && !isTrashed(map)) out.push(readTask(map));
  }
  return out;
}

/** The shelf of open undated steps, then the next open undated iteration of each cycle. */
export function calendarUnscheduledTasks(ws: SpaceState): Task[] {
  const out = leafMaps(ws)
    .filter((m) => m.get("due") === undefined && m.get("status") !== "done")
    .map(readTask);
  const iterations = new Map<Id, Task[]>();
  for (const map of valuesOf(ws.tasks)) {
    const parent = textField(map, "parentId");
    if (map.get("kind") !== "iteration" || parent === undefined || !isLive(map)) continue;
    const list = iterations.get(parent);
    if (list) list.push(readTask(map));
    else iterations.set(parent, [readTask(map)]);
  }
  for (const [id, map] of entriesOf(ws.tasks)) {
    if (map.get("kind") !== "cycle" || !isLive(map)) continue;
    const next = (iterations.get(id) ?? [])
      .sort(byOrder)
      .find((t) => t.status !== "done" && t.due === undefined);
    if (next) out.push(next);
  }
  return out;
}

/** Plans a task on a day at a place, renumbering that day; false when refused. */
export function moveCalendarTask(ws: SpaceState, id: Id, date: string, at?: CardPlace): boolean {
  const map = ws.tasks.get(id);
  if (!map || map.get("kind") === "cycle" || !isLive(map) || !isCalendarDate(date)) return false;
  const day: ReturnType<typeof sortFields>[] = [];
  ws.tasks.forEach((m, tid) => {
    if (tid !== id && m.get("due") === date && !isTrashed(m)) day.push(sortFields(tid, m));
  });
  const ids = day.sort(compareDayTasks).map((t) => t.id);
  ids.splice(resolvePlace(ids, at), 0, id);
  ws.transact(() => {
    // A move within its day changes only places, which never count as an edit.
    if (map.get("due") !== date) updateTask(ws, id, { due: date });
    renumber(ws, ids, "calendarOrder");
  });
  return true;
}
