import * as Y from "yjs";
import type { Id } from "./ids";
import { entriesOf, type TaskMap } from "./tasks";
import type { SpaceState } from "./spaceState";

/** The origin of the transactions that detach tasks from parent rings. */
export const TASK_GRAPH_REPAIR_ORIGIN = "task-graph-repair";

/**
 * The tasks to detach so that no parent ring is left: the smallest id of every ring met walking
 * up from `starts` (every task by default). The same data gives the same answer on every device,
 * which is what makes replicas converge.
 */
export function parentRingBreaks(tasks: Y.Map<TaskMap>, starts?: Iterable<Id>): Id[] {
  const parentOf = (id: Id): Id | undefined => {
    // A damaged record that is no map has no parent to follow.
    const task: unknown = tasks.get(id);
    const p = task instanceof Y.Map ? task.get("parentId") : undefined;
    return typeof p === "string" && tasks.has(p) ? p : undefined;
  };
  // A task whose walk has ended (at a root, or at a ring already found) needs no second walk;
  // with that, each ring is found exactly once, whatever order the walks start in.
  const walked = new Set<Id>();
  const marked: Id[] = [];
  const onPath = new Map<Id, number>();
  for (const start of starts ?? keysOf(tasks)) {
    if (walked.has(start) || !tasks.has(start)) continue;
    const path: Id[] = [];
    onPath.clear();
    let current: Id | undefined = start;
    while (current !== undefined && !walked.has(current)) {
      const at = onPath.get(current);
      if (at !== undefined) {
        let smallest = current;
        for (let i = at; i < path.length; i++) if (path[i]! < smallest) smallest = path[i]!;
        marked.push(smallest);
        break;
      }
      onPath.set(current, path.length);
      path.push(current);
      current = parentOf(current);
    }
    for (const id of path) walked.add(id);
  }
  return marked;
}

function keysOf<T>(map: Y.Map<T>): Id[] {
  return entriesOf(map).map(([key]) => key);
}

/**
 * What a transaction changed that the repairs look at: tasks whose parent link it set (added or
 * replaced tasks and changed `parentId`s) and tasks whose trash time it changed. A new ring must
 * pass through a task of the first kind, since every earlier ring was repaired when it formed.
 */
function changedTasks(tasks: Y.Map<TaskMap>, events: readonly Y.YEvent<Y.AbstractType<unknown>>[]) {
  const links = new Set<Id>();
  const trash = new Set<Id>();
  for (const event of events) {
    const keys = (event as Y.YMapEvent<unknown>).keysChanged;
    if (!keys) continue;
    if (event.target === tasks) {
      for (const key of keys) links.add(key);
      continue;
    }
    const id = event.path[0];
    if (typeof id !== "string") continue;
    if (keys.has("parentId")) links.add(id);
    if (keys.has("deletedAt")) trash.add(id);
  }
  return { links, trash };
}

function taskMap(tasks: Y.Map<TaskMap>, id: Id | undefined): TaskMap | undefined {
  const task: unknown = id === undefined ? undefined : tasks.get(id);
  return task instanceof Y.Map ? (task as TaskMap) : undefined;
}

function trashTime(task: TaskMap | undefined): string | undefined {
  const at = task?.get("deletedAt");
  return typeof at === "string" ? at : undefined;
}

/**
 * Live tasks under a trashed parent, each with the parent's trash time: one device trashing a
 * branch while another adds to it, or moves a task into it, leaves them. A branch is never half
 * in the trash: else the task shows on the calendar while its branch waits in the trash, and goes
 * unseen with the branch's purge. The same data gives the same answer on every device.
 */
export function liveUnderTrash(
  tasks: Y.Map<TaskMap>,
  links: ReadonlySet<Id>,
  trash: ReadonlySet<Id>,
): Map<Id, string> {
  const out = new Map<Id, string>();
  const consider = (id: Id, task: TaskMap): void => {
    if (trashTime(task) !== undefined) return;
    const parentId = task.get("parentId");
    const at = trashTime(taskMap(tasks, typeof parentId === "string" ? parentId : undefined));
    if (at !== undefined) out.set(id, at);
  };
  for (const id of links) {
    const task = taskMap(tasks, id);
    if (task) consider(id, task);
  }
  // A parent trashed now: its children, in one pass over the tasks.
  const trashedNow = [...trash].filter((id) => trashTime(taskMap(tasks, id)) !== undefined);
  if (trashedNow.length > 0) {
    const parents = new Set(trashedNow);
    for (const [id, task] of entriesOf(tasks)) {
      const parentId = task.get("parentId");
      if (typeof parentId === "string" && parents.has(parentId)) consider(id, task);
    }
  }
  // What hangs below a task trashed here goes with it (a tree deeper than two levels is another
  // merge's leftover).
  for (let grown = out.size > 0; grown;) {
    grown = false;
    for (const [id, task] of entriesOf(tasks)) {
      const parentId = task.get("parentId");
      const at = typeof parentId === "string" ? out.get(parentId) : undefined;
      if (at !== undefined && !out.has(id) && trashTime(task) === undefined) {
        out.set(id, at);
        grown = true;
      }
    }
  }
  return out;
}

/**
 * Watches `tasks` and repairs what merges can leave: parent rings, and live tasks under a
 * trashed parent; returns the removal.
 */
export function installTaskGraphRepair(workspace: SpaceState): () => void {
  let running = false;
  const observer = (
    events: Y.YEvent<Y.AbstractType<unknown>>[],
    transaction: Y.Transaction,
  ): void => {
    // The repair only removes parents and trashes leaves, so its own transactions can never make
    // a ring or a live task under a trashed one.
    if (running || transaction.origin === TASK_GRAPH_REPAIR_ORIGIN) return;
    const { links, trash } = changedTasks(workspace.tasks, events);
    if (links.size === 0 && trash.size === 0) return;
    const marked = links.size === 0 ? [] : parentRingBreaks(workspace.tasks, links);
    const stamped = liveUnderTrash(workspace.tasks, links, trash);
    // A task taken out of a ring becomes a root: it joins no trash.
    for (const id of marked) stamped.delete(id);
    if (marked.length === 0 && stamped.size === 0) return;
    running = true;
    try {
      workspace.doc.transact(() => {
        for (const id of marked) workspace.tasks.get(id)?.delete("parentId");
        for (const [id, at] of stamped) workspace.tasks.get(id)?.set("deletedAt", at);
      }, TASK_GRAPH_REPAIR_ORIGIN);
    } finally {
      running = false;
    }
  };
  workspace.tasks.observeDeep(observer);
  return () => workspace.tasks.unobserveDeep(observer);
}
