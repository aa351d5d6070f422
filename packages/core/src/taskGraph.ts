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

/** The two states a whole branch or project is put in, with one time for all of it. */
export const BRANCH_STAMPS = ["deletedAt", "archivedAt"] as const;
export type BranchStamp = (typeof BRANCH_STAMPS)[number];

/**
 * What a transaction changed that the repairs look at: tasks whose parent link it set (added or
 * replaced tasks and changed `parentId`s), tasks it put in another project, and tasks whose trash
 * or archive time it changed. A new ring must pass through a task of the first kind, since every
 * earlier ring was repaired when it formed.
 */
function changedTasks(tasks: Y.Map<TaskMap>, events: readonly Y.YEvent<Y.AbstractType<unknown>>[]) {
  const links = new Set<Id>();
  const homes = new Set<Id>();
  const kinds = new Set<Id>();
  const stamps = { deletedAt: new Set<Id>(), archivedAt: new Set<Id>() };
  for (const event of events) {
    const keys = (event as Y.YMapEvent<unknown>).keysChanged;
    if (!keys) continue;
    if (event.target === tasks) {
      for (const key of keys) links.add(key);
      continue;
    }
    const id = event.path[0];
    if (typeof id !== "string") continue;
    if (keys.has("parentId")) links.add(id);
    if (keys.has("projectId")) homes.add(id);
    if (keys.has("kind")) kinds.add(id);
    for (const field of BRANCH_STAMPS) if (keys.has(field)) stamps[field].add(id);
  }
  return { links, homes, kinds, stamps };
}

/**
 * Tasks other than iterations that hang under a cycle, among those whose link `changed` set and
 * the children of `recast` (tasks whose kind changed): one device making a task a cycle while
 * another adds a subtask to it, or moves one under it, leaves them. A cycle holds only its
 * iterations, so each is taken out from under it. The same data gives the same answer on every
 * device.
 */
export function strangersInCycles(
  tasks: Y.Map<TaskMap>,
  changed: ReadonlySet<Id>,
  recast: ReadonlySet<Id>,
): Id[] {
  const out: Id[] = [];
  const consider = (id: Id, task: TaskMap): void => {
    if (task.get("kind") === "iteration") return;
    if (record(tasks, task.get("parentId"))?.get("kind") === "cycle") out.push(id);
  };
  if (recast.size > 0) {
    tasks.forEach((task, id) => {
      const p = task.get("parentId");
      if (changed.has(id) || (typeof p === "string" && recast.has(p))) consider(id, task);
    });
    return out;
  }
  for (const id of changed) {
    const task = record(tasks, id);
    if (task) consider(id, task);
  }
  return out;
}

/** Projects whose trash or archive time a transaction changed. */
function changedProjects(
  projects: Y.Map<Y.Map<unknown>>,
  events: readonly Y.YEvent<Y.AbstractType<unknown>>[],
): Record<BranchStamp, Set<Id>> {
  const out = { deletedAt: new Set<Id>(), archivedAt: new Set<Id>() };
  for (const event of events) {
    const keys = (event as Y.YMapEvent<unknown>).keysChanged;
    const id = event.path[0];
    if (event.target === projects || typeof id !== "string" || !keys) continue;
    for (const field of BRANCH_STAMPS) if (keys.has(field)) out[field].add(id);
  }
  return out;
}

function record(map: Y.Map<Y.Map<unknown>>, id: unknown): Y.Map<unknown> | undefined {
  const value: unknown = typeof id === "string" ? map.get(id) : undefined;
  return value instanceof Y.Map ? (value as Y.Map<unknown>) : undefined;
}

function stampOf(map: Y.Map<unknown> | undefined, field: BranchStamp): string | undefined {
  const at = map?.get(field);
  return typeof at === "string" ? at : undefined;
}

/** What a transaction changed, for `unstampedInBranch`. */
export interface StampChanges {
  /** Tasks that got a parent or a project, or were added. */
  tasks: Iterable<Id>;
  /** Tasks whose time of the field changed: they and their children are looked at. */
  stampedTasks: Iterable<Id>;
  /** Projects whose time of the field changed: their tasks are looked at. */
  stampedProjects: Iterable<Id>;
}

/**
 * Tasks without the trash (or archive) time of their parent or project, each with that time: one
 * device trashing a branch or a project while another adds to it, moves a task into it or restores
 * one of its tasks leaves them. Nothing is ever half in the trash: else the task shows on the
 * calendar while its branch waits in the trash, and goes unseen with the purge. The same holds for
 * the archive. The same data gives the same answer on every device.
 */
export function unstampedInBranch(
  ws: Pick<SpaceState, "tasks" | "projects">,
  changes: StampChanges,
  field: BranchStamp,
): Map<Id, string> {
  const { tasks, projects } = ws;
  const out = new Map<Id, string>();
  const consider = (id: Id, task: TaskMap): void => {
    if (stampOf(task, field) !== undefined) return;
    const at =
      stampOf(record(tasks, task.get("parentId")), field) ??
      stampOf(record(projects, task.get("projectId")), field);
    if (at !== undefined) out.set(id, at);
  };
  for (const id of [...changes.tasks, ...changes.stampedTasks]) {
    const task = record(tasks, id);
    if (task) consider(id, task);
  }
  // A parent or a project stamped now: what is in it, in one pass over the tasks.
  const parents = new Set(
    [...changes.stampedTasks].filter((id) => stampOf(record(tasks, id), field)),
  );
  const homes = new Set(
    [...changes.stampedProjects].filter((id) => stampOf(record(projects, id), field)),
  );
  if (parents.size > 0 || homes.size > 0) {
    for (const [id, task] of entriesOf(tasks)) {
      const parentId = task.get("parentId");
      const projectId = task.get("projectId");
      const inside =
        (typeof parentId === "string" && parents.has(parentId)) ||
        (typeof projectId === "string" && homes.has(projectId));
      if (inside) consider(id, task);
    }
  }
  // What hangs below a task stamped here goes with it (a tree deeper than two levels is another
  // merge's leftover).
  for (let grown = out.size > 0; grown;) {
    grown = false;
    for (const [id, task] of entriesOf(tasks)) {
      const parentId = task.get("parentId");
      const at = typeof parentId === "string" ? out.get(parentId) : undefined;
      if (at !== undefined && !out.has(id) && stampOf(task, field) === undefined) {
        out.set(id, at);
        grown = true;
      }
    }
  }
  return out;
}

/**
 * Tasks that are both a subtask and a parent, among those whose link `changed` set and their
 * parents: one device moving a task under another while a second adds a subtask to it leaves a
 * third level, which the tree has not. Each is taken out from under its parent, so that its own
 * subtasks stay its own. The same data gives the same answer on every device.
 */
export function thirdLevels(
  tasks: Y.Map<TaskMap>,
  changed: ReadonlySet<Id>,
  detached: ReadonlySet<Id> = new Set(),
): Id[] {
  const parentOf = (id: Id): Id | undefined => {
    const p = detached.has(id) ? undefined : record(tasks, id)?.get("parentId");
    return typeof p === "string" && record(tasks, p) ? p : undefined;
  };
  const out = new Set<Id>();
  const hung = new Set<Id>();
  for (const id of changed) {
    const parent = parentOf(id);
    if (parent === undefined) continue;
    if (parentOf(parent) !== undefined) out.add(parent);
    hung.add(id);
  }
  // Whether anything hangs under a task that now hangs under another: one pass over the tasks.
  if (hung.size > 0) {
    tasks.forEach((task, id) => {
      const p = detached.has(id) ? undefined : task.get("parentId");
      if (typeof p === "string" && hung.has(p)) out.add(p);
    });
  }
  return [...out].filter((id) => !detached.has(id));
}

/**
 * Tasks in another project than their parent, each with the parent's project (undefined for
 * none): one device moving a branch to a project while another adds a subtask to it, or moves a
 * task under it, leaves them. A branch belongs to one project, so that the project's progress,
 * trash and purge take all of it. `moved` are tasks whose project changed: their children are
 * looked at too. The same data gives the same answer on every device.
 */
export function projectStrays(
  tasks: Y.Map<TaskMap>,
  changed: Iterable<Id>,
  moved: ReadonlySet<Id>,
): Map<Id, string | undefined> {
  const out = new Map<Id, string | undefined>();
  const consider = (id: Id, task: TaskMap): void => {
    const parent = record(tasks, task.get("parentId"));
    if (!parent) return;
    const want = parent.get("projectId");
    const home = typeof want === "string" ? want : undefined;
    if (task.get("projectId") !== home) out.set(id, home);
  };
  for (const id of changed) {
    const task = record(tasks, id);
    if (task) consider(id, task);
  }
  if (moved.size > 0) {
    for (const [id, task] of entriesOf(tasks)) {
      const parentId = task.get("parentId");
      if (typeof parentId === "string" && moved.has(parentId)) consider(id, task);
    }
  }
  return out;
}

/**
 * Watches `tasks` and `projects` and repairs what merges can leave: parent rings, third levels,
 * branches split between projects, and tasks left out of their branch's or project's trash or
 * archive; returns the removal.
 */
export function installTaskGraphRepair(workspace: SpaceState): () => void {
  let running = false;
  type Stamped = Record<BranchStamp, Map<Id, string>>;
  const repair = (
    marked: readonly Id[],
    rehomed: Map<Id, string | undefined>,
    stamped: Stamped,
  ): void => {
    // A task taken out of a ring or a third level becomes a root: it follows no parent, into a
    // project, a trash or an archive.
    for (const id of marked) {
      rehomed.delete(id);
      for (const field of BRANCH_STAMPS) stamped[field].delete(id);
    }
    const stamps = BRANCH_STAMPS.reduce((n, field) => n + stamped[field].size, 0);
    if (marked.length === 0 && rehomed.size === 0 && stamps === 0) return;
    running = true;
    try {
      workspace.doc.transact(() => {
        for (const id of marked) workspace.tasks.get(id)?.delete("parentId");
        for (const [id, project] of rehomed) {
          const task = workspace.tasks.get(id);
          if (project === undefined) task?.delete("projectId");
          else task?.set("projectId", project);
        }
        for (const field of BRANCH_STAMPS) {
          for (const [id, at] of stamped[field]) workspace.tasks.get(id)?.set(field, at);
        }
      }, TASK_GRAPH_REPAIR_ORIGIN);
    } finally {
      running = false;
    }
  };
  const stampsFor = (changes: (field: BranchStamp) => StampChanges): Stamped => ({
    deletedAt: unstampedInBranch(workspace, changes("deletedAt"), "deletedAt"),
    archivedAt: unstampedInBranch(workspace, changes("archivedAt"), "archivedAt"),
  });
  // The repair only removes parents, gives tasks their parent's project and stamps tasks, so its
  // own transactions can never make a ring, split a branch or leave a task out of its branch's
  // trash or archive.
  const skip = (transaction: Y.Transaction) =>
    running || transaction.origin === TASK_GRAPH_REPAIR_ORIGIN;
  const onTasks = (events: Y.YEvent<Y.AbstractType<unknown>>[], tr: Y.Transaction): void => {
    if (skip(tr)) return;
    const { links, homes, kinds, stamps } = changedTasks(workspace.tasks, events);
    const quiet = links.size === 0 && homes.size === 0 && kinds.size === 0;
    if (quiet && BRANCH_STAMPS.every((f) => !stamps[f].size)) return;
    const rings = links.size === 0 ? [] : parentRingBreaks(workspace.tasks, links);
    // What this page does itself keeps to two levels and out of cycles; only what arrives can not.
    const strangers = tr.local ? [] : strangersInCycles(workspace.tasks, links, kinds);
    const detached = new Set([...rings, ...strangers]);
    const deep = tr.local ? [] : thirdLevels(workspace.tasks, links, detached);
    const changed = [...links, ...homes];
    const rehomed = projectStrays(workspace.tasks, changed, homes);
    const stamped = stampsFor((field) => ({
      tasks: changed,
      stampedTasks: stamps[field],
      stampedProjects: [],
    }));
    repair([...detached, ...deep], rehomed, stamped);
  };
  const onProjects = (events: Y.YEvent<Y.AbstractType<unknown>>[], tr: Y.Transaction): void => {
    if (skip(tr)) return;
    const stamps = changedProjects(workspace.projects, events);
    if (BRANCH_STAMPS.every((f) => !stamps[f].size)) return;
    const stamped = stampsFor((field) => ({
      tasks: [],
      stampedTasks: [],
      stampedProjects: stamps[field],
    }));
    repair([], new Map(), stamped);
  };
  workspace.tasks.observeDeep(onTasks);
  workspace.projects.observeDeep(onProjects);
  return () => {
    workspace.tasks.unobserveDeep(onTasks);
    workspace.projects.unobserveDeep(onProjects);
  };
}
