import type { Id } from "./ids";
import type { Task } from "./taskTypes";
import type { Workspace } from "./workspace";

/** The live tasks beside `target` in the tree: its parent's children in its project, by order. */
export function treeSiblings(ws: Workspace, target: Task): Task[] {
  return ws
    .listTasks()
    .filter(
      (t) =>
        t.parentId === target.parentId &&
        t.projectId === target.projectId &&
        t.archivedAt === undefined &&
        t.deletedAt === undefined,
    )
    .sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/**
 * Moves a task directly before or after another row of the tree, taking that row's parent and
 * project (none when the row has none), in one transaction; false when a rule of the tree refuses.
 */
export function moveTaskBeside(
  ws: Workspace,
  id: Id,
  targetId: Id,
  position: "before" | "after",
): boolean {
  const task = ws.getTask(id);
  const target = ws.getTask(targetId);
  if (!task || !target || id === targetId || task.kind === "iteration") return false;
  let beforeId: Id | null = targetId;
  if (position === "after") {
    const siblings = treeSiblings(ws, target).filter((t) => t.id !== id);
    beforeId = siblings[siblings.findIndex((t) => t.id === targetId) + 1]?.id ?? null;
  }
  const parentId = target.parentId ?? null;
  if (parentId === null && target.projectId === undefined && task.projectId !== undefined) {
    // Moving among roots keeps a task's project, so leaving it is its own step; both steps
    // pass the same checks above, so the pair never half-happens.
    return ws.transact(() => ws.moveTaskToProject(id, null) && ws.moveTask(id, null, beforeId));
  }
  return ws.moveTask(id, parentId, beforeId, target.projectId ?? null);
}
