import { byOrder, type Id, type Project, type Task, type Workspace } from "@mivo/core";
import type { TaskShelfKind } from "./taskFocus";
import { isLiveEntry } from "./taskTreeModel";

/** A project on a shelf: shelved itself, or only the home of shelved branches. */
export interface ShelfGroup {
  project: Project;
  shelved: boolean;
  /** Its shelved roots, newest first, as the search leaves them. */
  items: Task[];
}

export interface ShelfContents {
  groups: ShelfGroup[];
  /** Shelved roots without a project (or whose project is gone), newest first. */
  free: Task[];
  /** The shown children of every shown task that has some. */
  children: ReadonlyMap<Id, Task[]>;
  /** Tasks shown only as the path to a match. */
  dimmed: ReadonlySet<Id>;
  /** What folds: tasks with shown children and groups with items. */
  branchIds: Id[];
  /** Items whose own ↺ would make a live task in a project that is not live. */
  notRestorable: ReadonlySet<Id>;
}

const NONE: readonly Task[] = [];

/** The shelf's contents over the space, as the panel redraws them after each transaction. */
export function readTaskShelf(ws: Workspace, kind: TaskShelfKind, search: string): ShelfContents {
  const index = childTaskIndex(ws.listTasks());
  return taskShelfContents(
    kind,
    kind === "archive" ? ws.archiveRoots() : ws.trashRoots(),
    ws.listProjects(),
    (id) => index.get(id) ?? NONE,
    search,
  );
}

function stampOf(kind: TaskShelfKind, entry: { archivedAt?: string; deletedAt?: string }) {
  return (kind === "archive" ? entry.archivedAt : entry.deletedAt) ?? "";
}

/** Whether a project sits on this shelf itself. */
export function projectShelved(kind: TaskShelfKind, project: Project): boolean {
  return kind === "archive"
    ? project.archivedAt !== undefined && project.deletedAt === undefined
    : project.deletedAt !== undefined;
}

/**
 * What a shelf shows: the shelved projects (in project order) and then the projects of the other
 * items, each with its items; the free roots; the children of every item; and what a search for
 * `search` (lower-case "contains", over the title and any child's) leaves of them.
 */
export function taskShelfContents(
  kind: TaskShelfKind,
  roots: readonly Task[],
  projects: readonly Project[],
  childTasks: (id: Id) => readonly Task[],
  search: string,
): ShelfContents {
  const needle = search.trim().toLowerCase();
  // A project or a branch shelved at once gives its roots one time: they then keep the tree's
  // order, the same on every device, not the order they reached this one.
  const items = [...roots].sort((a, b) => {
    const x = stampOf(kind, a);
    const y = stampOf(kind, b);
    return x < y ? 1 : x > y ? -1 : byOrder(a, b);
  });

  const byProject = new Map<Id, ShelfGroup>();
  const groups: ShelfGroup[] = [];
  for (const project of projects) {
    if (!projectShelved(kind, project)) continue;
    const group = { project, shelved: true, items: [] as Task[] };
    byProject.set(project.id, group);
    groups.push(group);
  }
  const projectById = new Map(projects.map((p) => [p.id, p]));
  const free: Task[] = [];
  const notRestorable = new Set<Id>();
  for (const item of items) {
    const project = item.projectId !== undefined ? projectById.get(item.projectId) : undefined;
    if (!project) {
      free.push(item);
      continue;
    }
    // Brought back alone, it would be live in a project no tree draws, and the project's purge
    // would delete it: the project's own ↺ brings it back.
    if (!isLiveEntry(project)) notRestorable.add(item.id);
    let group = byProject.get(project.id);
    if (!group) {
      group = { project, shelved: false, items: [] };
      byProject.set(project.id, group);
      groups.push(group);
    }
    group.items.push(item);
  }

  const children = new Map<Id, Task[]>();
  const dimmed = new Set<Id>();
  // Each task is walked once: a damaged ring of parents ends instead of hanging the shelf.
  const walked = new Set<Id>();
  const ownMatch = (task: Task) => needle === "" || lowerText(task.title).includes(needle);
  const shown = (task: Task): boolean => {
    if (walked.has(task.id)) return false;
    walked.add(task.id);
    const below = (childTasks(task.id) ?? NONE).filter(shown);
    if (below.length > 0) children.set(task.id, below);
    if (ownMatch(task)) return true;
    if (below.length === 0) return false;
    dimmed.add(task.id);
    return true;
  };

  const shownGroups: ShelfGroup[] = [];
  for (const group of groups) {
    const kept = group.items.filter(shown);
    if (needle === "" || kept.length > 0 || lowerText(group.project.name).includes(needle)) {
      shownGroups.push({ ...group, items: kept });
    }
  }
  const shownFree = free.filter(shown);

  const branchIds = [
    ...shownGroups.filter((g) => g.items.length > 0).map((g) => g.project.id),
    ...children.keys(),
  ];
  return { groups: shownGroups, free: shownFree, children, dimmed, branchIds, notRestorable };
}

/** A stored title or name in lower case; a damaged record without text has none. */
function lowerText(stored: unknown): string {
  return typeof stored === "string" ? stored.toLowerCase() : "";
}

/** Every task's direct children by order, all states included, from one pass over the tasks. */
export function childTaskIndex(tasks: readonly Task[]): Map<Id, Task[]> {
  // A task whose parent is gone is nobody's child: no one asks for a missing parent's children.
  const index = new Map<Id, Task[]>();
  for (const task of tasks) {
    if (task.parentId === undefined) continue;
    const list = index.get(task.parentId);
    if (list) list.push(task);
    else index.set(task.parentId, [task]);
  }
  for (const list of index.values()) if (list.length > 1) list.sort(byOrder);
  return index;
}
