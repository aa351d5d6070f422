import type { Id } from "./ids";
import type { Progress, Task } from "./taskTypes";
import type { Workspace } from "./workspace";

/** What progress reads of a task. */
export type ProgressTask = Pick<Task, "id" | "parentId" | "status" | "archivedAt" | "deletedAt">;

const text = (v: unknown) => (typeof v === "string" ? v : undefined);
// Any stored stamp shelves a task, as the document's own checks read it.
const stamp = (v: unknown) => (v === undefined ? undefined : String(v));

/**
 * The fields progress reads, of every task, in map order: one pass that copies no whole record, for
 * views (the board) that need the counts of every card but draw no other task.
 */
export function progressTasks(ws: Workspace): ProgressTask[] {
  const out: ProgressTask[] = [];
  ws.tasks.forEach((map, id) => {
    out.push({
      id,
      parentId: text(map.get("parentId")),
      status: map.get("status") as Task["status"],
      archivedAt: stamp(map.get("archivedAt")),
      deletedAt: stamp(map.get("deletedAt")),
    });
  });
  return out;
}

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
  for (const [id, below] of children) {
    const progress = { done: 0, total: 0 };
    const count = (t: ProgressTask) => {
      if (!isLiveTask(t)) return;
      progress.total++;
      if (t.status === "done") progress.done++;
    };
    // Trees have two levels, so a parent's children mostly have none of their own and need no
    // seen set; a deeper (damaged) branch is walked with one, so a ring of parents ends the walk.
    if (below.every((t) => t.id === id || !children.has(t.id))) {
      for (const t of below) if (t.id !== id) count(t);
    } else {
      const seen = new Set<Id>([id]);
      const pending = [below];
      while (pending.length > 0) {
        for (const next of pending.pop()!) {
          if (seen.has(next.id)) continue;
          seen.add(next.id);
          count(next);
          const more = children.get(next.id);
          if (more) pending.push(more);
        }
      }
    }
    out.set(id, progress);
  }
  return out;
}
