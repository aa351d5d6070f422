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
 * Tasks whose parent link a transaction set: added (or replaced) tasks and changed `parentId`s.
 * A new ring must pass through one of them, since every earlier ring was repaired when it formed.
 */
function changedLinks(tasks: Y.Map<TaskMap>, events: readonly Y.YEvent<Y.AbstractType<unknown>>[]) {
  const ids = new Set<Id>();
  for (const event of events) {
    const keys = (event as Y.YMapEvent<unknown>).keysChanged;
    if (!keys) continue;
    if (event.target === tasks) {
      for (const key of keys) ids.add(key);
    } else if (keys.has("parentId")) {
      const id = event.path[0];
      if (typeof id === "string") ids.add(id);
    }
  }
  return ids;
}

/** Watches `tasks` and repairs parent rings that merges can create; returns the removal. */
export function installTaskGraphRepair(workspace: SpaceState): () => void {
  let running = false;
  const observer = (
    events: Y.YEvent<Y.AbstractType<unknown>>[],
    transaction: Y.Transaction,
  ): void => {
    // The repair only removes parents, so its own transactions can never make a ring.
    if (running || transaction.origin === TASK_GRAPH_REPAIR_ORIGIN) return;
    const changed = changedLinks(workspace.tasks, events);
    if (changed.size === 0) return;
    const marked = parentRingBreaks(workspace.tasks, changed);
    if (marked.length === 0) return;
    running = true;
    try {
      workspace.doc.transact(() => {
        for (const id of marked) workspace.tasks.get(id)?.delete("parentId");
      }, TASK_GRAPH_REPAIR_ORIGIN);
    } finally {
      running = false;
    }
  };
  workspace.tasks.observeDeep(observer);
  return () => workspace.tasks.unobserveDeep(observer);
}
