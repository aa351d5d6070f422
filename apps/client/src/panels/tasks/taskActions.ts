import type { CycleSpec, Task, Workspace } from "@mivo/core";
import { tr } from "../../i18n";
import { isLiveEntry } from "./taskTreeModel";

/** The cycle action a task offers: configure a cycle, add iterations to a plain root, or none. */
export function cycleActionOf(ws: Workspace, task: Task): "configure" | "add" | null {
  if (task.kind === "cycle") return "configure";
  if (task.kind !== "task" || (task.parentId !== undefined && ws.getTask(task.parentId))) {
    return null;
  }
  // Offered only where it can be accepted: an archived or trashed subtask still blocks it.
  return ws.childTasks(task.id).length > 0 ? null : "add";
}

/** What the cycle dialog starts from: a cycle's spec (or its live iterations), none for a task. */
export function initialCycleSpec(ws: Workspace, task: Task): CycleSpec | undefined {
  if (task.kind !== "cycle") return undefined;
  if (task.cycle) return task.cycle;
  const live = ws.childTasks(task.id).filter(isLiveEntry).length;
  return { label: tr("repeat"), count: Math.max(1, live) };
}

/** Accepts the cycle dialog: a cycle is reconfigured, a plain task becomes one. */
export function applyCycle(ws: Workspace, task: Task, spec: CycleSpec): boolean {
  return task.kind === "cycle" ? ws.updateCycle(task.id, spec) : ws.convertToCycle(task.id, spec);
}
