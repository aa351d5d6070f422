import type { Id } from "./ids";
import type { Progress, Task } from "./taskTypes";

type ProgressTask = Pick<Task, "id" | "parentId" | "status" | "archivedAt" | "deletedAt">;

const isLiveTask = (t: ProgressTask) => t.archivedAt === undefined && t.deletedAt === undefined;

/**
 * Done and total over the live descendants of every task that has children, from one child index:
 * the same counts as `taskProgress`, which rebuilds the index for each task it is asked about. A
 * task without children is absent (none of none). A parent that is not among `tasks` counts as
 * none, as it does in the document.
 */
export function taskProgressById(tasks: readonly ProgressTask[]): Map<Id, Progress> {
  const byId = new Map<Id, ProgressTask>();
  for (const t of tasks) byId.set(t.id, t);
  const children = new Map<Id, ProgressTask[]>();
  for (const t of tasks) {
    const parent = t.parentId;
    if (parent === undefined || !byId.has(parent)) continue;
    const list = children.get(parent);
    if (list) list.push(t);
    else children.set(parent, [t]);
  }
  const out = new Map<Id, Progress>();
  // Who last walked over each task: one map serves every walk as its seen set, so a damaged ring
  // of parents ends a walk instead of hanging it.
  const walkedBy = new Map<Id, Id>();
  for (const [id, below] of children) {
    const progress = { done: 0, total: 0 };
    walkedBy.set(id, id);
    const queue = [...below];
    for (let i = 0; i < queue.length; i++) {
      const next = queue[i]!;
      if (walkedBy.get(next.id) === id) continue;
      walkedBy.set(next.id, id);
      if (isLiveTask(next)) {
        progress.total++;
        if (next.status === "done") progress.done++;
      }
      const more = children.get(next.id);
      if (more) queue.push(...more);
    }
    out.set(id, progress);
  }
  return out;
}
