import type { Task } from "@mivo/core";

/** The live tasks under each parent, in order; built once per change of the space. */
export type ChildIndex = ReadonlyMap<string, readonly Task[]>;

/** A row of a task card's tree. */
export interface TaskRow {
  task: Task;
  depth: number;
  hasChildren: boolean;
}

/** The deepest indentation a row gets. */
export const MAX_TREE_DEPTH = 7;

const isLive = (t: Task) => t.archivedAt === undefined && t.deletedAt === undefined;

/** Every live task, and the live children of each, children by `order`. */
export function indexTasks(tasks: readonly Task[]): {
  byId: ReadonlyMap<string, Task>;
  children: ChildIndex;
} {
  const byId = new Map<string, Task>();
  const children = new Map<string, Task[]>();
  for (const t of tasks) {
    if (!isLive(t)) continue;
    byId.set(t.id, t);
    if (t.parentId === undefined) continue;
    const list = children.get(t.parentId);
    if (list) list.push(t);
    else children.set(t.parentId, [t]);
  }
  for (const list of children.values()) {
    list.sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  }
  return { byId, children };
}

/**
 * The rows of a subtree, depth first, hiding the children of collapsed rows; a task met twice
 * (a cycle in the parent links) ends its branch.
 */
export function subtreeRows(
  root: Task,
  children: ChildIndex,
  collapsed: ReadonlySet<string> = new Set(),
): TaskRow[] {
  const rows: TaskRow[] = [];
  const seen = new Set<string>();
  const walk = (task: Task, depth: number) => {
    if (seen.has(task.id)) return;
    seen.add(task.id);
    const kids = (children.get(task.id) ?? []).filter((k) => !seen.has(k.id));
    rows.push({ task, depth, hasChildren: kids.length > 0 });
    if (collapsed.has(task.id)) {
      // Hidden rows still count as seen, so they never show up again lower down.
      const hide = (t: Task) => {
        for (const k of children.get(t.id) ?? []) {
          if (seen.has(k.id)) continue;
          seen.add(k.id);
          hide(k);
        }
      };
      hide(task);
      return;
    }
    for (const kid of kids) walk(kid, depth + 1);
  };
  walk(root, 0);
  return rows;
}

/** The ids of every task in the subtree, whatever is collapsed. */
export function subtreeIds(root: Task, children: ChildIndex): Set<string> {
  return new Set(subtreeRows(root, children).map((r) => r.task.id));
}
