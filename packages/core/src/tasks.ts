import * as Y from "yjs";
import type { Id } from "./ids";
import { updateNote } from "./notes";
import { ORDER_STEP, byOrder, orderAtEnd, orderBetween } from "./order";
import {
  COMPLETED_BRANCH_ARCHIVE_AFTER_MS,
  TASK_FIELDS,
  TASK_TRASH_MS,
  type Task,
  type TaskInit,
  type TaskPatch,
} from "./taskTypes";
import type { Timestamp } from "./types";
import type { SpaceState } from "./spaceState";
import { applyPatch, copyValue, readFields, setDefined } from "./ymap";

export type TaskMap = Y.Map<unknown>;

// The only fields an iteration takes from a patch: its title, order and parent follow its cycle.
const ITERATION_PATCH_FIELDS = new Set([
  "status",
  "prevStatus",
  "due",
  "calendarOrder",
  "archivedAt",
  "deletedAt",
]);
// A record without these is no longer a task; a patch may change them but never remove them.
const REQUIRED_TASK_FIELDS = new Set(["title", "kind", "status", "order", "created"]);

/** Every entry of a map, in map order (Y.Map's own iterators are several times slower). */
export function entriesOf<T>(map: Y.Map<T>): [string, T][] {
  const out: [string, T][] = [];
  map.forEach((value, key) => {
    out.push([key, value]);
  });
  return out;
}

/** Every value of a map, in map order. */
export function valuesOf<T>(map: Y.Map<T>): T[] {
  const out: T[] = [];
  map.forEach((value) => {
    out.push(value);
  });
  return out;
}

/** A stored string field, or undefined. */
export function textField(map: Y.Map<unknown>, key: string): string | undefined {
  const v = map.get(key);
  return typeof v === "string" ? v : undefined;
}

/** A stored number field, or undefined. */
export function numberField(map: Y.Map<unknown>, key: string): number | undefined {
  const v = map.get(key);
  return typeof v === "number" ? v : undefined;
}

/** A copy of a stored task. */
export function readTask(map: TaskMap): Task {
  return readFields<Task>(map, TASK_FIELDS);
}

/** Neither archived nor trashed (tasks and projects alike). */
export function isLive(map: Y.Map<unknown>): boolean {
  return map.get("archivedAt") === undefined && map.get("deletedAt") === undefined;
}

/** In the trash (tasks and projects alike). */
export function isTrashed(map: Y.Map<unknown>): boolean {
  return map.get("deletedAt") !== undefined;
}

/**
 * The parent a task hangs under. A parent purged on one device while another added a child would
 * leave that child pointing at nothing; such a task counts as a root so it stays in sight.
 */
export function parentOf(ws: SpaceState, map: TaskMap): Id | undefined {
  const p = textField(map, "parentId");
  return p !== undefined && ws.tasks.has(p) ? p : undefined;
}

/** Ids of every task below each parent, one pass over the map. */
export function childIndex(ws: SpaceState): Map<Id, Id[]> {
  const index = new Map<Id, Id[]>();
  for (const [id, map] of entriesOf(ws.tasks)) {
    const p = parentOf(ws, map);
    if (p === undefined) continue;
    const list = index.get(p);
    if (list) list.push(id);
    else index.set(p, [id]);
  }
  return index;
}

/** The task and every task below it, parents before children. */
export function branchIds(ws: SpaceState, id: Id, index = childIndex(ws)): Id[] {
  const out: Id[] = [];
  const seen = new Set<Id>();
  const queue = [id];
  while (queue.length > 0) {
    const next = queue.shift()!;
    if (seen.has(next) || !ws.tasks.has(next)) continue;
    seen.add(next);
    out.push(next);
    queue.push(...(index.get(next) ?? []));
  }
  return out;
}

/** A copy of the task, or undefined. */
export function getTask(ws: SpaceState, id: Id): Task | undefined {
  const map = ws.tasks.get(id);
  return map ? readTask(map) : undefined;
}

/** Every task, in the map's order. */
export function listTasks(ws: SpaceState): Task[] {
  const out: Task[] = [];
  for (const map of valuesOf(ws.tasks)) out.push(readTask(map));
  return out;
}

/** The direct children of a parent (the roots for none), every state included, by order. */
export function childTasks(ws: SpaceState, parentId?: Id | null): Task[] {
  const want = parentId ?? undefined;
  const out: Task[] = [];
  for (const map of valuesOf(ws.tasks)) if (parentOf(ws, map) === want) out.push(readTask(map));
  return out.sort(byOrder);
}

/** Order keys of the children of a parent (roots for none) within one project, id and key only. */
function siblingKeys(
  ws: SpaceState,
  parentId: Id | undefined,
  projectId: Id | undefined,
  without?: Id,
): { id: Id; order: number }[] {
  const out: { id: Id; order: number }[] = [];
  // Runs on every new task: the cheapest test that rules a task out goes first.
  const test =
    parentId !== undefined
      ? (map: TaskMap) => map.get("parentId") === parentId
      : (map: TaskMap) => map.get("projectId") === projectId && parentOf(ws, map) === undefined;
  ws.tasks.forEach((map, id) => {
    if (id === without || !test(map) || textField(map, "projectId") !== projectId) return;
    out.push({ id, order: numberField(map, "order") ?? 0 });
  });
  return out.sort(byOrder);
}

/** True when the ancestor is met walking up from the task's parent (at most 1,000 steps). */
export function isDescendant(ws: SpaceState, id: Id, ancestorId: Id): boolean {
  const start = ws.tasks.get(id);
  let current = start ? textField(start, "parentId") : undefined;
  for (let steps = 0; current !== undefined && steps < 1000; steps++) {
    if (current === ancestorId) return true;
    const map = ws.tasks.get(current);
    current = map ? textField(map, "parentId") : undefined;
  }
  return false;
}

/** True when any task, in whatever state, names this one as its parent. */
export function hasChildrenOf(ws: SpaceState, id: Id): boolean {
  for (const map of valuesOf(ws.tasks)) if (textField(map, "parentId") === id) return true;
  return false;
}

/** Writes fields directly (undefined removes one), refreshing `updated` when a time is given. */
export function writeTaskFields(map: TaskMap, fields: object, updated?: Timestamp): void {
  applyPatch(map, fields, ["id"]);
  if (updated !== undefined) map.set("updated", updated);
}

/** Creates a task; throws one of eight fixed English messages when a rule of the tree is broken. */
export function createTask(ws: SpaceState, init: TaskInit = {}): Task {
  const kind = init.kind ?? "task";
  const parentId = init.parentId ?? undefined;
  let parent: TaskMap | undefined;
  let projectId = init.projectId ?? undefined;
  if (parentId !== undefined) {
    parent = ws.tasks.get(parentId);
    if (!parent) throw new Error("Parent task does not exist");
    const parentKind = parent.get("kind");
    if (parentKind === "iteration") throw new Error("A cycle iteration cannot contain subtasks");
    if (parentKind === "cycle" && kind !== "iteration") {
      throw new Error("A legacy cycle can contain only its iterations");
    }
    // A cycle is a root: under a parent its iterations would be a third level.
    if (parentOf(ws, parent) !== undefined || kind === "cycle") {
      throw new Error("A subtask cannot contain another subtask");
    }
    const parentProject = textField(parent, "projectId");
    if (projectId !== undefined && projectId !== parentProject) {
      throw new Error("A task branch must belong to one project");
    }
    projectId = parentProject;
  }
  if (projectId !== undefined) {
    const project = ws.projects.get(projectId);
    if (!project) throw new Error("Project does not exist");
    if (!isLive(project)) throw new Error("Project is not active");
  }
  if (kind === "iteration" && parent?.get("kind") !== "cycle") {
    throw new Error("An iteration can exist only inside a cycle");
  }

  const now = ws.timestamp();
  const task = {
    ...definedFields(init),
    id: init.id ?? ws.newId(),
    title: init.title ?? "",
    kind,
    status: init.status ?? "todo",
    ...(projectId !== undefined ? { projectId } : {}),
    order: init.order ?? orderAtEnd(siblingKeys(ws, parentId, projectId)),
    created: init.created ?? now,
    updated: now,
  } as Task;
  if (task.status === "done") task.completedAt ??= now;
  else delete task.completedAt;
  if (task.onBoard !== true) delete task.onBoard;
  ws.transact(() => {
    const map = new Y.Map<unknown>();
    setDefined(map, task);
    ws.tasks.set(task.id, map);
  });
  return copyValue(task);
}

/** The general edit: a field given as undefined is removed; iterations take only a few fields. */
export function updateTask(ws: SpaceState, id: Id, patch: TaskPatch): void {
  const map = ws.tasks.get(id);
  if (!map) return;
  const kind = map.get("kind");
  const fields: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(patch)) {
    // A kind changes only by becoming a cycle, through convertToCycle.
    if (key === "id" || key === "updated" || key === "kind") continue;
    if (kind === "iteration" && !ITERATION_PATCH_FIELDS.has(key)) continue;
    if (value === undefined && REQUIRED_TASK_FIELDS.has(key)) continue;
    fields[key] = key === "onBoard" && value !== true ? undefined : value;
  }
  if (typeof fields.parentId === "string") {
    const targetKind = ws.tasks.get(fields.parentId)?.get("kind");
    if (targetKind === "iteration" || targetKind === "cycle" || kind === "cycle") {
      delete fields.parentId;
    }
  }
  const now = ws.timestamp();
  const current = map.get("status");
  if ("status" in fields && fields.status !== current) {
    fields.completedAt = fields.status === "done" ? now : undefined;
  } else if (
    "completedAt" in fields &&
    (fields.completedAt !== undefined) !== (current === "done")
  ) {
    // `completedAt` is present exactly while the task is done.
    delete fields.completedAt;
  }
  if (Object.keys(fields).length === 0) return;
  ws.transact(() => writeTaskFields(map, fields, now));
}

/** Gives a task and everything below it a project (or none), refreshing `updated` where it changes. */
function giveBranchProject(
  ws: SpaceState,
  id: Id,
  projectId: Id | undefined,
  now: Timestamp,
): void {
  for (const bid of branchIds(ws, id)) {
    const map = ws.tasks.get(bid)!;
    // Written directly: iterations ignore a project in a patch, yet must follow their cycle.
    if (textField(map, "projectId") !== projectId) writeTaskFields(map, { projectId }, now);
  }
}

/** A project a branch may move into: none, or one that exists and is live. */
function projectAccepts(ws: SpaceState, projectId: Id | undefined): boolean {
  if (projectId === undefined) return true;
  const project = ws.projects.get(projectId);
  return project !== undefined && isLive(project);
}

/** Moves a task under a parent (or to the top level), before a sibling or last; false when refused. */
export function moveTask(
  ws: SpaceState,
  id: Id,
  parentId?: Id | null,
  beforeId?: Id | null,
  projectId?: Id | null,
): boolean {
  const map = ws.tasks.get(id);
  if (!map || map.get("kind") === "iteration") return false;
  const own = textField(map, "projectId");
  let destination = projectId ?? own;
  const parent = parentId ?? undefined;
  if (parent !== undefined) {
    if (parent === id || isDescendant(ws, parent, id)) return false;
    const parentMap = ws.tasks.get(parent);
    if (!parentMap) return false;
    const parentKind = parentMap.get("kind");
    if (parentKind === "iteration" || parentKind === "cycle") return false;
    if (map.get("kind") === "cycle" || hasChildrenOf(ws, id)) return false;
    if (parentOf(ws, parentMap) !== undefined) return false;
    destination = textField(parentMap, "projectId");
  }
  // A branch may stay in a project that has gone, but never moves into one that does not exist.
  const target = destination !== undefined ? ws.projects.get(destination) : undefined;
  if (target ? !isLive(target) : destination !== undefined && destination !== own) return false;

  const siblings = siblingKeys(ws, parent, destination, id);
  const i = beforeId ? siblings.findIndex((s) => s.id === beforeId) : -1;
  const place =
    i >= 0
      ? placeBefore(siblings, i)
      : { order: orderBetween(siblings[siblings.length - 1]?.order ?? null, null), spread: [] };
  ws.transact(() => {
    const now = ws.timestamp();
    giveBranchProject(ws, id, destination, now);
    writeTaskFields(map, { parentId: parent, order: place.order }, now);
    // A renumbering, not an edit: no `updated`.
    for (const s of place.spread) writeTaskFields(ws.tasks.get(s.id)!, { order: s.order });
  });
  return true;
}

/**
 * The key for a place before `siblings[i]`. Two devices that each added a task at the end of one
 * list give both the same key, and no key lies between equal keys: the siblings of that tie from
 * `i` on are then spread out up to the next larger key, so the task stands where it was put.
 */
function placeBefore(
  siblings: readonly { id: Id; order: number }[],
  i: number,
): { order: number; spread: { id: Id; order: number }[] } {
  const prev = siblings[i - 1]?.order;
  const tie = siblings[i]!.order;
  if (prev !== tie) return { order: orderBetween(prev ?? null, tie), spread: [] };
  let end = i;
  while (end < siblings.length && siblings[end]!.order === tie) end++;
  const run = siblings.slice(i, end);
  const next = siblings[end]?.order;
  const step = next === undefined ? ORDER_STEP : (next - tie) / (run.length + 2);
  return {
    order: tie + step,
    spread: run.map((s, j) => ({ id: s.id, order: tie + step * (j + 2) })),
  };
}

/** Moves a branch to the end of a project's roots, or of the standalone roots; false when refused. */
export function moveTaskToProject(ws: SpaceState, id: Id, projectId?: Id | null): boolean {
  const map = ws.tasks.get(id);
  const project = projectId ?? undefined;
  if (!map || map.get("kind") === "iteration" || !projectAccepts(ws, project)) return false;
  ws.transact(() => {
    const now = ws.timestamp();
    giveBranchProject(ws, id, project, now);
    const order = orderAtEnd(siblingKeys(ws, undefined, project, id));
    writeTaskFields(map, { parentId: undefined, order }, now);
  });
  return true;
}

export type StateField = "archivedAt" | "deletedAt";

/** Stamps an archive or trash time on tasks, through `updateTask`. */
export function stampTasks(
  ws: SpaceState,
  ids: readonly Id[],
  field: StateField,
  at: Timestamp,
): void {
  for (const id of ids) updateTask(ws, id, { [field]: at });
}

/** Removes an archive or trash time from the tasks that carry it. */
export function clearTasks(ws: SpaceState, ids: readonly Id[], field: StateField): void {
  for (const id of ids) {
    if (ws.tasks.get(id)?.get(field) !== undefined) updateTask(ws, id, { [field]: undefined });
  }
}

/** Stamps the whole branch, one timestamp for all. */
function stampBranch(ws: SpaceState, id: Id, field: StateField): void {
  if (ws.tasks.has(id)) ws.transact(() => stampTasks(ws, branchIds(ws, id), field, ws.timestamp()));
}

function clearBranch(ws: SpaceState, id: Id, field: StateField): void {
  if (ws.tasks.has(id)) ws.transact(() => clearTasks(ws, branchIds(ws, id), field));
}

/** Archives the task and everything below it. */
export function archiveTask(ws: SpaceState, id: Id): void {
  stampBranch(ws, id, "archivedAt");
}

/** Takes the task and everything below it out of the archive. */
export function unarchiveTask(ws: SpaceState, id: Id): void {
  clearBranch(ws, id, "archivedAt");
}

/** Moves the task and everything below it to the trash. */
export function trashTask(ws: SpaceState, id: Id): void {
  stampBranch(ws, id, "deletedAt");
}

/** Brings the whole branch back from the trash, children trashed earlier included. */
export function restoreTask(ws: SpaceState, id: Id): void {
  clearBranch(ws, id, "deletedAt");
}

/** Removes tasks for good, first unlinking every note that describes one of them. */
export function purgeTaskIds(ws: SpaceState, ids: readonly Id[]): void {
  if (ids.length === 0) return;
  const gone = new Set(ids);
  ws.transact(() => {
    for (const [noteId, note] of entriesOf(ws.notes)) {
      const linked = textField(note, "linkedTaskId");
      if (linked !== undefined && gone.has(linked)) {
        updateNote(ws, noteId, { linkedTaskId: undefined });
      }
    }
    // Children before their parents.
    for (let i = ids.length - 1; i >= 0; i--) ws.tasks.delete(ids[i]!);
  });
}

/** Removes the branch for good and unlinks the notes that described it. */
export function purgeTask(ws: SpaceState, id: Id): void {
  purgeTaskIds(ws, branchIds(ws, id));
}

/** One task per trashed branch. */
export function trashRoots(ws: SpaceState): Task[] {
  const out: Task[] = [];
  for (const map of valuesOf(ws.tasks)) {
    if (!isTrashed(map)) continue;
    const parent = ws.tasks.get(textField(map, "parentId") ?? "");
    if (!parent || !isTrashed(parent)) out.push(readTask(map));
  }
  return out;
}

/** One task per archived branch that is not in the trash. */
export function archiveRoots(ws: SpaceState): Task[] {
  const out: Task[] = [];
  for (const map of valuesOf(ws.tasks)) {
    if (map.get("archivedAt") === undefined || isTrashed(map)) continue;
    const parent = ws.tasks.get(textField(map, "parentId") ?? "");
    if (!parent || parent.get("archivedAt") === undefined || isTrashed(parent)) {
      out.push(readTask(map));
    }
  }
  return out;
}

/** Milliseconds of a stored time, or NaN when it does not parse. */
function timeOf(value: unknown): number {
  return typeof value === "string" ? Date.parse(value) : NaN;
}

/** Purges the branches trashed more than `maxAgeMs` ago whose root is not in `keep`; returns the purged roots' ids. */
export function purgeExpiredTasks(
  ws: SpaceState,
  maxAgeMs: number = TASK_TRASH_MS,
  keep: ReadonlySet<Id> = new Set(),
): Id[] {
  const now = ws.now();
  const purged: Id[] = [];
  const index = childIndex(ws);
  for (const root of trashRoots(ws)) {
    // A trashed project keeps its tasks until the project itself is purged by hand.
    const project = root.projectId !== undefined ? ws.projects.get(root.projectId) : undefined;
    if (project && isTrashed(project)) continue;
    const at = timeOf(root.deletedAt);
    if (!(now - at > maxAgeMs) || keep.has(root.id)) continue;
    purgeTaskIds(ws, branchIds(ws, root.id, index));
    purged.push(root.id);
  }
  return purged;
}

/** Archives finished branches unchanged for more than `maxAgeMs`; returns how many. */
export function archiveCompletedBranches(
  ws: SpaceState,
  maxAgeMs: number = COMPLETED_BRANCH_ARCHIVE_AFTER_MS,
): number {
  const index = childIndex(ws);
  const inspecting = new Set<Id>();
  // Finished: done, and so is every child not in the trash. Last change: the latest `updated`
  // of the task and those children; a time that does not parse never counts as old.
  const inspect = (id: Id): { finished: boolean; last: number } => {
    const map = ws.tasks.get(id)!;
    inspecting.add(id);
    let finished = map.get("status") === "done";
    const own = timeOf(map.get("updated"));
    let last = Number.isNaN(own) ? Infinity : own;
    for (const childId of index.get(id) ?? []) {
      const child = ws.tasks.get(childId)!;
      if (isTrashed(child) || inspecting.has(childId)) continue;
      const r = inspect(childId);
      finished &&= r.finished;
      last = Math.max(last, r.last);
    }
    inspecting.delete(id);
    return { finished, last };
  };
  const now = ws.now();
  const due: Id[] = [];
  for (const [id, map] of entriesOf(ws.tasks)) {
    if (parentOf(ws, map) !== undefined || !isLive(map)) continue;
    const { finished, last } = inspect(id);
    if (finished && now - last > maxAgeMs) due.push(id);
  }
  // One transaction per branch; archiving moves no parent, so the index stays right.
  for (const id of due) {
    ws.transact(() => stampTasks(ws, branchIds(ws, id, index), "archivedAt", ws.timestamp()));
  }
  return due.length;
}

/** The fields that have a value (null counts as none). */
export function definedFields<T extends object>(value: T): Partial<T> {
  return Object.fromEntries(
    Object.entries(value).filter(([, v]) => v !== undefined && v !== null),
  ) as Partial<T>;
}
