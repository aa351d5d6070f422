import type { Id } from "./ids";
import { ORDER_STEP, byOrder } from "./order";
import { isCalendarDate } from "./localDay";
import {
  branchIds,
  isLive,
  isTrashed,
  parentOf,
  readTask,
  textField,
  updateTask,
  type TaskMap,
} from "./tasks";
import type { CardPlace, Progress, Task, TaskStatus } from "./taskTypes";
import type { Workspace } from "./workspace";

// Cards never placed by hand follow those that were.
const UNPLACED = Number.MAX_SAFE_INTEGER;
const DAY_STATUS_RANK: Record<TaskStatus, number> = { doing: 0, todo: 1, done: 2 };

function textOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Column order of the board: manual order first, then newest finished, then oldest created. */
export function compareKanbanCards(a: Task, b: Task): number {
  if (a.kanbanOrder !== undefined || b.kanbanOrder !== undefined) {
    return (a.kanbanOrder ?? UNPLACED) - (b.kanbanOrder ?? UNPLACED);
  }
  if (a.status === "done" && b.status === "done") {
    return textOrder(b.completedAt ?? b.updated, a.completedAt ?? a.updated);
  }
  return textOrder(a.created, b.created) || a.order - b.order;
}

/** Order within one calendar day: manual order first, then doing, todo, done. */
export function compareDayTasks(a: Task, b: Task): number {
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
function resolvePlace(list: readonly { id: Id }[], at: CardPlace | undefined): number {
  if (at === undefined) return list.length;
  const id = typeof at === "string" ? at : at.id;
  const i = list.findIndex((t) => t.id === id);
  if (i < 0) return list.length;
  return typeof at !== "string" && at.position === "after" ? i + 1 : i;
}

function isBoardCard(ws: Workspace, map: TaskMap): boolean {
  return (
    map.get("onBoard") === true &&
    map.get("kind") === "task" &&
    isLive(map) &&
    parentOf(ws, map) === undefined
  );
}

export function kanbanTasks(ws: Workspace): Task[] {
  const out: Task[] = [];
  for (const map of ws.tasks.values()) if (isBoardCard(ws, map)) out.push(readTask(map));
  return out;
}

/** The cards of one column in column order, one card left out. */
function columnCards(ws: Workspace, status: TaskStatus, without: Id): Task[] {
  return kanbanTasks(ws)
    .filter((t) => t.status === status && t.id !== without)
    .sort(compareKanbanCards);
}

/** Done lands on top of Done, where one looks for what was finished last; others at the end. */
function defaultSlot(ws: Workspace, id: Id, status: TaskStatus): CardPlace | undefined {
  return status === "done" ? columnCards(ws, status, id)[0]?.id : undefined;
}

export function moveKanbanTask(ws: Workspace, id: Id, status: TaskStatus, at?: CardPlace): boolean {
  const map = ws.tasks.get(id);
  if (!map || !isBoardCard(ws, map)) return false;
  const cards = columnCards(ws, status, id);
  const column = cards.map((t) => t.id);
  column.splice(resolvePlace(cards, at), 0, id);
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
function renumber(ws: Workspace, ids: readonly Id[], field: "kanbanOrder" | "calendarOrder"): void {
  ids.forEach((tid, i) => {
    const map = ws.tasks.get(tid);
    const order = (i + 1) * ORDER_STEP;
    if (map && map.get(field) !== order) map.set(field, order);
  });
}

export function addToBoard(ws: Workspace, id: Id, status: TaskStatus, slot?: CardPlace): boolean {
  const map = ws.tasks.get(id);
  if (!map || map.get("kind") !== "task" || !isLive(map)) return false;
  if (parentOf(ws, map) !== undefined) return false;
  ws.transact(() => {
    if (map.get("onBoard") !== true) updateTask(ws, id, { onBoard: true });
    moveKanbanTask(ws, id, status, slot ?? defaultSlot(ws, id, status));
  });
  return true;
}

export function removeFromBoard(ws: Workspace, id: Id): void {
  if (ws.tasks.get(id)?.get("onBoard") === true) updateTask(ws, id, { onBoard: undefined });
}

export function setTaskStatus(ws: Workspace, id: Id, status: TaskStatus): void {
  const map = ws.tasks.get(id);
  const old = map?.get("status");
  if (!map || old === status) return;
  if (isBoardCard(ws, map)) {
    moveKanbanTask(ws, id, status, defaultSlot(ws, id, status));
    return;
  }
  updateTask(ws, id, { status, ...(status === "done" ? { prevStatus: old as TaskStatus } : {}) });
}

export function toggleTaskDone(ws: Workspace, id: Id): void {
  const map = ws.tasks.get(id);
  if (!map) return;
  if (map.get("status") !== "done") {
    setTaskStatus(ws, id, "done");
    return;
  }
  const prev = map.get("prevStatus");
  setTaskStatus(ws, id, prev === "todo" || prev === "doing" ? prev : "todo");
}

export function taskProgress(ws: Workspace, id: Id): Progress {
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
function leafMaps(ws: Workspace): TaskMap[] {
  const withLiveChildren = new Set<Id>();
  for (const map of ws.tasks.values()) {
    const p = parentOf(ws, map);
    if (p !== undefined && isLive(map)) withLiveChildren.add(p);
  }
  const out: TaskMap[] = [];
  for (const [id, map] of ws.tasks.entries()) {
    if (map.get("kind") === "task" && isLive(map) && !withLiveChildren.has(id)) out.push(map);
  }
  return out;
}

export function leafTasks(ws: Workspace): Task[] {
  return leafMaps(ws).map(readTask);
}

export function calendarTasks(ws: Workspace): Task[] {
  const out: Task[] = [];
  for (const map of ws.tasks.values()) {
    if (map.get("due") !== undefined && !isTrashed(map)) out.push(readTask(map));
  }
  return out;
}

export function calendarUnscheduledTasks(ws: Workspace): Task[] {
  const out = leafMaps(ws)
    .filter((m) => m.get("due") === undefined && m.get("status") !== "done")
    .map(readTask);
  const iterations = new Map<Id, Task[]>();
  for (const map of ws.tasks.values()) {
    const parent = textField(map, "parentId");
    if (map.get("kind") !== "iteration" || parent === undefined || !isLive(map)) continue;
    const list = iterations.get(parent);
    if (list) list.push(readTask(map));
    else iterations.set(parent, [readTask(map)]);
  }
  for (const [id, map] of ws.tasks.entries()) {
    if (map.get("kind") !== "cycle" || !isLive(map)) continue;
    const next = (iterations.get(id) ?? [])
      .sort(byOrder)
      .find((t) => t.status !== "done" && t.due === undefined);
    if (next) out.push(next);
  }
  return out;
}

export function moveCalendarTask(ws: Workspace, id: Id, date: string, at?: CardPlace): boolean {
  const map = ws.tasks.get(id);
  if (!map || map.get("kind") === "cycle" || !isLive(map) || !isCalendarDate(date)) return false;
  const day = calendarTasks(ws)
    .filter((t) => t.due === date && t.id !== id)
    .sort(compareDayTasks);
  const ids = day.map((t) => t.id);
  ids.splice(resolvePlace(day, at), 0, id);
  ws.transact(() => {
    // A move within its day changes only places, which never count as an edit.
    if (map.get("due") !== date) updateTask(ws, id, { due: date });
    renumber(ws, ids, "calendarOrder");
  });
  return true;
}
