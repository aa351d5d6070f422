import {
  byOrder,
  taskProgressById,
  type Id,
  type Progress,
  type Project,
  type ProjectSection as ProjectGroupSection,
  type Task,
} from "@mivo/core";
import { filterTaskTree, type TaskTreeFilterResult } from "./filterTaskTree";

/** The key of the roots in the children lists. */
export const ROOTS = "";

/** Shown tasks by parent, each list by order; a task whose parent is not live counts as a root. */
export function childrenLists(
  shown: readonly Task[],
  live: { has(id: Id): boolean },
): Map<Id, Task[]> {
  const lists = new Map<Id, Task[]>();
  for (const task of shown) {
    const key = task.parentId !== undefined && live.has(task.parentId) ? task.parentId : ROOTS;
    const list = lists.get(key);
    if (list) list.push(task);
    else lists.set(key, [task]);
  }
  // Equal orders go by id, as the moves that read this order do: the document's own order of two
  // tasks made apart differs from device to device. Most lists come in order already, and a look
  // costs less than a sort.
  for (const list of lists.values()) {
    if (!inOrder(list)) list.sort(byOrder);
  }
  return lists;
}

function inOrder(list: readonly Task[]): boolean {
  for (let i = 1; i < list.length; i++) if (byOrder(list[i - 1]!, list[i]!) > 0) return false;
  return true;
}

/** Neither archived nor trashed. */
export function isLiveEntry(entry: { archivedAt?: string; deletedAt?: string }): boolean {
  return entry.archivedAt === undefined && entry.deletedAt === undefined;
}

/** Everything the panel draws from, recomputed after each transaction of the space. */
export interface TaskPanelModel {
  liveTasks: Task[];
  liveProjects: Project[];
  /** Live tasks and projects by id. */
  taskById: ReadonlyMap<Id, Task>;
  projectById: ReadonlyMap<Id, Project>;
  filter: TaskTreeFilterResult;
  children: ReadonlyMap<Id, Task[]>;
  /** Done and total over the live descendants of every task that has children. */
  progress: ReadonlyMap<Id, Progress>;
  /** The sections of the visible live projects, in the space's order. */
  sections: ProjectGroupSection[];
}

/** Derives the panel's model from the space's tasks, projects and sections and a query. */
export function deriveTaskPanel(
  allTasks: readonly Task[],
  allProjects: readonly Project[],
  sections: readonly ProjectGroupSection[],
  query: string,
): TaskPanelModel {
  const liveTasks = allTasks.filter(isLiveEntry);
  const liveProjects = allProjects.filter(isLiveEntry);
  const taskById = new Map(liveTasks.map((t) => [t.id, t]));
  const projectById = new Map(liveProjects.map((p) => [p.id, p]));
  const filter = filterTaskTree(liveTasks, liveProjects, query);
  const children = childrenLists(filter.tasks, taskById);
  const visible = filter.visibleProjectIds;
  const shownSections: ProjectGroupSection[] = [];
  for (const section of sections) {
    const projects = section.projects.filter((p) => visible.has(p.id) && projectById.has(p.id));
    if (projects.length > 0) shownSections.push({ ...section, projects });
  }
  return {
    liveTasks,
    liveProjects,
    taskById,
    projectById,
    filter,
    children,
    progress: taskProgressById(allTasks),
    sections: shownSections,
  };
}

/** Every task below the roots that has shown children, each once (a damaged ring ends the walk). */
export function expandableIds(
  roots: readonly Task[],
  childrenOf: (id: Id) => readonly Task[],
): Id[] {
  const out: Id[] = [];
  const seen = new Set<Id>();
  const queue = [...roots];
  for (let i = 0; i < queue.length; i++) {
    const task = queue[i]!;
    if (seen.has(task.id)) continue;
    seen.add(task.id);
    const below = childrenOf(task.id);
    if (below.length > 0) {
      out.push(task.id);
      queue.push(...below);
    }
  }
  return out;
}

/** The fold-all toggle's state: whether anything is open, and what one press leads to. */
export function foldAll(
  expandable: readonly Id[],
  projects: readonly Id[],
  expanded: ReadonlySet<Id>,
  collapsed: ReadonlySet<Id>,
): { open: boolean; disabled: boolean; press(): { expanded: Set<Id>; collapsed: Set<Id> } } {
  const open =
    expandable.some((id) => expanded.has(id)) || projects.some((id) => !collapsed.has(id));
  return {
    open,
    disabled: expandable.length === 0,
    press() {
      const nextExpanded = new Set(expanded);
      const nextCollapsed = new Set(collapsed);
      for (const id of expandable) {
        if (open) nextExpanded.delete(id);
        else nextExpanded.add(id);
      }
      for (const id of projects) {
        if (open) nextCollapsed.add(id);
        else nextCollapsed.delete(id);
      }
      return { expanded: nextExpanded, collapsed: nextCollapsed };
    },
  };
}

/** A copy of the set with the id taken out when present, else put in. */
export function toggledIn(set: ReadonlySet<Id>, id: Id): Set<Id> {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}
