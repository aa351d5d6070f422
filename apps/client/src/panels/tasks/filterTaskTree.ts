import { search, type Id, type Project, type SearchDoc, type Task } from "@mivo/core";

/** What the filter shows: the tasks, the ancestors drawn only as a path, those forced open. */
export interface TaskTreeFilterResult {
  tasks: Task[];
  dimmed: ReadonlySet<Id>;
  revealed: ReadonlySet<Id>;
  visibleProjectIds: ReadonlySet<Id>;
}

/** How far up a match's ancestors are walked; the tree has two levels, so this only guards damage. */
const MAX_ANCESTOR_STEPS = 32;

const EMPTY: ReadonlySet<Id> = new Set();

// The same document object for an unchanged title, so that the search's own cache of folded text
// serves every keystroke after the first instead of folding every title again.
const docCache = new Map<Id, SearchDoc>();
const DOC_CACHE_LIMIT = 50_000;

function docOf(id: Id, stored: unknown): SearchDoc {
  // A damaged or foreign record may hold no text here: it then matches nothing.
  const title = typeof stored === "string" ? stored : "";
  const known = docCache.get(id);
  if (known && known.title === title) return known;
  if (docCache.size >= DOC_CACHE_LIMIT) docCache.clear();
  const doc = { id, title, tags: [], text: title };
  docCache.set(id, doc);
  return doc;
}

function matches(docs: SearchDoc[], query: string): Set<Id> {
  // Every match counts: a limit would silently leave tasks out of the tree.
  return new Set(search(docs, query, docs.length).map((hit) => hit.id));
}

/**
 * Narrows live tasks and projects to a query: tasks match on their own title only (an ancestor's
 * title would pull in its whole subtree), ancestors of a match are shown as its path.
 */
export function filterTaskTree(
  tasks: readonly Task[],
  projects: readonly Project[],
  query: string,
): TaskTreeFilterResult {
  if (query.trim() === "") {
    return {
      tasks: [...tasks],
      dimmed: EMPTY,
      revealed: EMPTY,
      visibleProjectIds: new Set(projects.map((p) => p.id)),
    };
  }
  const matchedTasks = matches(
    tasks.map((t) => docOf(t.id, t.title)),
    query,
  );
  const matchedProjects = matches(
    projects.map((p) => docOf(p.id, p.name)),
    query,
  );
  const byId = new Map(tasks.map((t) => [t.id, t]));
  const shown = new Set<Id>(matchedTasks);
  const dimmed = new Set<Id>();
  const revealed = new Set<Id>();
  for (const id of matchedTasks) {
    const seen = new Set<Id>([id]);
    let parentId = byId.get(id)?.parentId;
    for (let step = 0; step < MAX_ANCESTOR_STEPS && parentId !== undefined; step++) {
      const parent = byId.get(parentId);
      if (!parent || seen.has(parent.id)) break;
      seen.add(parent.id);
      shown.add(parent.id);
      revealed.add(parent.id);
      if (!matchedTasks.has(parent.id)) dimmed.add(parent.id);
      parentId = parent.parentId;
    }
  }
  const visibleProjectIds = new Set<Id>(matchedProjects);
  const out: Task[] = [];
  for (const task of tasks) {
    if (!shown.has(task.id)) continue;
    out.push(task);
    if (task.projectId !== undefined) visibleProjectIds.add(task.projectId);
  }
  return { tasks: out, dimmed, revealed, visibleProjectIds };
}
