import * as Y from "yjs";
import type { Id } from "./ids";
import { ORDER_STEP, byOrder, orderAtEnd } from "./order";
import {
  clearTasks,
  definedFields,
  entriesOf,
  isLive,
  isTrashed,
  numberField,
  purgeTaskIds,
  readTask,
  stampTasks,
  textField,
  valuesOf,
  type StateField,
} from "./tasks";
import {
  DEFAULT_PROJECT_NAME,
  PROJECT_FIELDS,
  PROJECT_HUES,
  type Progress,
  type Project,
  type ProjectInit,
  type ProjectPatch,
  type ProjectSection,
  type Task,
} from "./taskTypes";
import type { SpaceState } from "./spaceState";
import { applyPatch, copyValue, readFields, setDefined } from "./ymap";

// A record without these is no longer a project; a patch may change them but never remove them.
const REQUIRED_PROJECT_FIELDS = new Set(["name", "color", "order"]);

function readProject(map: Y.Map<unknown>): Project {
  return readFields<Project>(map, PROJECT_FIELDS);
}

/** One of the least used hues among projects not in the trash, chosen at random. */
function pickHue(ws: SpaceState): string {
  const counts = new Map<string, number>(PROJECT_HUES.map((h) => [h, 0]));
  for (const map of valuesOf(ws.projects)) {
    const color = textField(map, "color");
    if (isTrashed(map) || color === undefined || !counts.has(color)) continue;
    counts.set(color, counts.get(color)! + 1);
  }
  const least = Math.min(...counts.values());
  const candidates = PROJECT_HUES.filter((h) => counts.get(h) === least);
  const i = Math.floor(ws.random() * candidates.length);
  return candidates[Math.min(Math.max(i, 0), candidates.length - 1)] ?? PROJECT_HUES[0];
}

/** Creates a project, choosing a little-used hue when none is given. */
export function createProject(ws: SpaceState, init: ProjectInit = {}): Project {
  const project = {
    ...definedFields(init),
    id: init.id ?? ws.newId(),
    name: init.name?.trim() || DEFAULT_PROJECT_NAME,
    color: init.color ?? pickHue(ws),
    order: init.order ?? orderAtEnd(orderKeys(ws)),
  } as Project;
  ws.transact(() => {
    const map = new Y.Map<unknown>();
    setDefined(map, project);
    ws.projects.set(project.id, map);
  });
  return copyValue(project);
}

function orderKeys(ws: SpaceState): { order: number }[] {
  return [...valuesOf(ws.projects)].map((m) => ({ order: numberField(m, "order") ?? 0 }));
}

/** A copy of the project, or undefined. */
export function getProject(ws: SpaceState, id: Id): Project | undefined {
  const map = ws.projects.get(id);
  return map ? readProject(map) : undefined;
}

/** Every project, trashed and archived too, by order. */
export function listProjects(ws: SpaceState): Project[] {
  return [...valuesOf(ws.projects)].map(readProject).sort(byOrder);
}

/** Edits a project: a field given as undefined is removed, a blank name is ignored. */
export function updateProject(ws: SpaceState, id: Id, patch: ProjectPatch): void {
  const map = ws.projects.get(id);
  if (!map) return;
  const fields: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(patch)) {
    if (key === "id" || (value === undefined && REQUIRED_PROJECT_FIELDS.has(key))) continue;
    fields[key] = value;
  }
  // A name is never empty: a blank rename keeps the name the project has.
  if ("name" in fields) {
    const name = typeof fields.name === "string" ? fields.name.trim() : "";
    if (name) fields.name = name;
    else delete fields.name;
  }
  ws.transact(() => applyPatch(map, fields));
}

/** Raw task maps of a project with their ids. */
function projectTaskIds(ws: SpaceState, id: Id): Id[] {
  const out: Id[] = [];
  for (const [tid, map] of entriesOf(ws.tasks))
    if (textField(map, "projectId") === id) out.push(tid);
  return out;
}

/** Every task of the project, at any level and in any state, by order. */
export function projectTasks(ws: SpaceState, id: Id): Task[] {
  return projectTaskIds(ws, id)
    .map((tid) => readTask(ws.tasks.get(tid)!))
    .sort(byOrder);
}

/** Done and total over the project's live tasks. */
export function projectProgress(ws: SpaceState, id: Id): Progress {
  const progress = { done: 0, total: 0 };
  for (const map of valuesOf(ws.tasks)) {
    if (textField(map, "projectId") !== id || !isLive(map)) continue;
    progress.total++;
    if (map.get("status") === "done") progress.done++;
  }
  return progress;
}

/** Stamps the project and every one of its tasks, one timestamp for all. */
function stampProject(ws: SpaceState, id: Id, field: StateField): void {
  const map = ws.projects.get(id);
  if (!map) return;
  ws.transact(() => {
    const at = ws.timestamp();
    map.set(field, at);
    stampTasks(ws, projectTaskIds(ws, id), field, at);
  });
}

/** Clears the field on the project and on every one of its tasks that carries it. */
function clearProject(ws: SpaceState, id: Id, field: StateField): void {
  const map = ws.projects.get(id);
  if (!map) return;
  ws.transact(() => {
    map.delete(field);
    clearTasks(ws, projectTaskIds(ws, id), field);
  });
}

/** Moves the project and all its tasks to the trash, one timestamp for all. */
export function trashProject(ws: SpaceState, id: Id): void {
  stampProject(ws, id, "deletedAt");
}

/** Brings the project and all its tasks back from the trash. */
export function restoreProject(ws: SpaceState, id: Id): void {
  clearProject(ws, id, "deletedAt");
}

/** Archives the project and all its tasks, one timestamp for all. */
export function archiveProject(ws: SpaceState, id: Id): void {
  stampProject(ws, id, "archivedAt");
}

/** Takes the project and all its tasks out of the archive. */
export function unarchiveProject(ws: SpaceState, id: Id): void {
  clearProject(ws, id, "archivedAt");
}

/** Removes a trashed project and its tasks for good; nothing for a project not in the trash. */
export function purgeProject(ws: SpaceState, id: Id): void {
  const map = ws.projects.get(id);
  if (!map || !isTrashed(map)) return;
  ws.transact(() => {
    purgeTaskIds(ws, projectTaskIds(ws, id));
    ws.projects.delete(id);
  });
}

// ------------------------------------------------------------------ sections and groups

/** The live projects in sections: the ungrouped first, then one per group. */
export function projectSections(ws: SpaceState): ProjectSection[] {
  const live = listProjects(ws).filter(
    (p) => p.archivedAt === undefined && p.deletedAt === undefined,
  );
  const ungrouped = live.filter((p) => !p.group);
  const sections: ProjectSection[] = ungrouped.length > 0 ? [{ projects: ungrouped }] : [];
  const byGroup = new Map<string, ProjectSection>();
  for (const p of live) {
    if (!p.group) continue;
    let section = byGroup.get(p.group);
    if (!section) {
      section = { group: p.group, projects: [] };
      byGroup.set(p.group, section);
      sections.push(section);
    }
    section.projects.push(p);
  }
  return sections;
}

/** Stores sections as shown: order by overall position, group by section. */
export function applyProjectSections(ws: SpaceState, sections: readonly ProjectSection[]): void {
  ws.transact(() => {
    const seen = new Set<Id>();
    let position = 0;
    for (const section of sections) {
      for (const project of section.projects) {
        const map = ws.projects.get(project.id);
        if (!map || seen.has(project.id)) continue;
        seen.add(project.id);
        const order = ++position * ORDER_STEP;
        if (map.get("order") !== order) map.set("order", order);
        if (section.group) {
          if (map.get("group") !== section.group) map.set("group", section.group);
        } else if (map.has("group")) {
          map.delete("group");
        }
      }
    }
  });
}

/** Ungrouped projects first in one section, same-named groups joined at the first, no empties. */
function mergeSections(sections: readonly ProjectSection[]): ProjectSection[] {
  const ungrouped: Project[] = [];
  const out: ProjectSection[] = [];
  const byGroup = new Map<string, ProjectSection>();
  for (const section of sections) {
    if (!section.group) {
      ungrouped.push(...section.projects);
      continue;
    }
    const existing = byGroup.get(section.group);
    if (existing) {
      existing.projects.push(...section.projects);
    } else {
      const copy = { group: section.group, projects: [...section.projects] };
      byGroup.set(section.group, copy);
      out.push(copy);
    }
  }
  if (ungrouped.length > 0) out.unshift({ projects: ungrouped });
  return out.filter((s) => s.projects.length > 0);
}

function sectionWith(group: string | undefined, projects: Project[]): ProjectSection {
  return group ? { group, projects } : { projects };
}

/** Starts a group at a project, taking it and the projects after it in its section. */
export function startProjectGroup(ws: SpaceState, fromId: Id, name: string): void {
  const group = name.trim();
  const sections = projectSections(ws);
  if (!group) {
    applyProjectSections(ws, sections);
    return;
  }
  const next: ProjectSection[] = [];
  for (const section of sections) {
    const i = section.projects.findIndex((p) => p.id === fromId);
    if (i < 0) {
      next.push(section);
      continue;
    }
    if (i > 0) next.push(sectionWith(section.group, section.projects.slice(0, i)));
    next.push({ group, projects: section.projects.slice(i) });
  }
  applyProjectSections(ws, mergeSections(next));
}

/** Moves a project before or after another, into that one's section. */
export function moveProjectTo(
  ws: SpaceState,
  id: Id,
  targetId: Id,
  position: "before" | "after",
): void {
  if (id === targetId) return;
  const sections = projectSections(ws);
  const moving = sections.flatMap((s) => s.projects).find((p) => p.id === id);
  if (!moving) return;
  const left = sections.map((s) =>
    sectionWith(
      s.group,
      s.projects.filter((p) => p.id !== id),
    ),
  );
  const target = left.find((s) => s.projects.some((p) => p.id === targetId));
  if (!target) return;
  const i = target.projects.findIndex((p) => p.id === targetId);
  target.projects.splice(position === "after" ? i + 1 : i, 0, moving);
  applyProjectSections(
    ws,
    left.filter((s) => s.projects.length > 0),
  );
}

/** Renames a group; an empty name ungroups its projects. */
export function renameProjectGroup(ws: SpaceState, from: string, to: string): void {
  const name = to.trim();
  const sections = projectSections(ws).map((s) =>
    s.group === from ? sectionWith(name, s.projects) : s,
  );
  applyProjectSections(ws, mergeSections(sections));
}

/** Ends a group: its projects return to the section above. */
export function removeProjectGroup(ws: SpaceState, group: string): void {
  const sections = projectSections(ws);
  const i = sections.findIndex((s) => s.group === group);
  if (i < 0) return;
  // Back to where its projects were before the group was started there.
  sections[i] = sectionWith(sections[i - 1]?.group, sections[i]!.projects);
  applyProjectSections(ws, mergeSections(sections));
}
