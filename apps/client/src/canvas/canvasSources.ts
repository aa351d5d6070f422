import type { Workspace } from "@mivo/core";
import { pageSpace } from "../hooks/pageSpace";
import { useDocVersion } from "../hooks/useQuery";
import { indexTasks } from "./taskTree";

/** The live tasks by id and by parent. */
export type TaskIndex = ReturnType<typeof indexTasks>;

// One index per change of the space, however many task cards read it.
const cache = new WeakMap<Workspace, { index: TaskIndex | null }>();

/** The space's task index, rebuilt at most once after each transaction. */
export function taskIndexOf(ws: Workspace): TaskIndex {
  let entry = cache.get(ws);
  if (!entry) {
    const fresh: { index: TaskIndex | null } = { index: null };
    entry = fresh;
    cache.set(ws, fresh);
    ws.doc.on("afterTransaction", () => (fresh.index = null));
  }
  entry.index ??= indexTasks(ws.listTasks());
  return entry.index;
}

/** The task index, re-read after every transaction of the space. */
export function useTaskIndex(): TaskIndex {
  const { workspace } = pageSpace();
  useDocVersion(workspace.doc);
  return taskIndexOf(workspace);
}
