import type * as Y from "yjs";
import type { Id } from "./ids";
import { hasCalendarDateShape, localDayOf } from "./localDay";
import { updateTask, type TaskMap } from "./tasks";
import type { Workspace } from "./workspace";

/** The origin of the transactions that detach tasks from parent rings. */
export const TASK_GRAPH_REPAIR_ORIGIN = "task-graph-repair";

/**
 * The tasks to detach so that no parent ring is left: the smallest id of every ring. The same
 * data gives the same answer on every device, which is what makes replicas converge.
 */
export function parentRingBreaks(tasks: Y.Map<TaskMap>): Id[] {
  const parent = new Map<Id, Id | undefined>();
  for (const [id, map] of tasks.entries()) {
    const p = map.get("parentId");
    parent.set(id, typeof p === "string" ? p : undefined);
  }
  // A task whose walk has ended (at a root, or at a ring already found) needs no second walk;
  // with that, each ring is found exactly once, whatever order the walks start in.
  const walked = new Set<Id>();
  const marked: Id[] = [];
  for (const start of parent.keys()) {
    if (walked.has(start)) continue;
    const path: Id[] = [];
    const onPath = new Map<Id, number>();
    let current: Id | undefined = start;
    while (current !== undefined && parent.has(current) && !walked.has(current)) {
      const at = onPath.get(current);
      if (at !== undefined) {
        let smallest = current;
        for (let i = at; i < path.length; i++) if (path[i]! < smallest) smallest = path[i]!;
        marked.push(smallest);
        break;
      }
      onPath.set(current, path.length);
      path.push(current);
      current = parent.get(current);
    }
    for (const id of path) walked.add(id);
  }
  return marked;
}

/** Watches `tasks` and repairs parent rings that merges can create; returns the removal. */
export function installTaskGraphRepair(workspace: Workspace): () => void {
  let running = false;
  const observer = (_events: unknown, transaction: Y.Transaction): void => {
    // The repair only removes parents, so its own transactions can never make a ring.
    if (running || transaction.origin === TASK_GRAPH_REPAIR_ORIGIN) return;
    const marked = parentRingBreaks(workspace.tasks);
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

/** Rewrites task dates stored as moments into local days; returns how many tasks changed. */
export function migrateTaskDates(workspace: Workspace): number {
  let changed = 0;
  workspace.transact(() => {
    for (const [id, map] of workspace.tasks.entries()) {
      const due = map.get("due");
      if (typeof due !== "string" || hasCalendarDateShape(due)) continue;
      const ms = Date.parse(due);
      if (Number.isNaN(ms)) continue;
      updateTask(workspace, id, { due: localDayOf(ms) });
      changed++;
    }
  });
  return changed;
}
