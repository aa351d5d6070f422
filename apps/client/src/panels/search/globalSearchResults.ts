// The global search's result list: five groups over one scoring, each with its own limit.
import {
  isActiveNote,
  matchSnippet,
  searchMatches,
  searchTable,
  searchTableMatches,
  tasksAsSearchDocs,
  type CanvasMeta,
  type NoteMeta,
  type Project,
  type SearchDoc,
  type SearchTable,
  type Task,
  type Workspace,
} from "@mivo/core";
import { tr } from "../../i18n";
import { snippetWithoutTitle } from "../notes/noteSort";
import { listedNotes } from "../../storage/listedNotes";

/** One result of the global search. */
export type SearchResult = { id: string; title: string; detail: string } & (
  | { kind: "note" }
  | { kind: "task"; done: boolean; task: Task }
  | { kind: "project"; project: Project }
  | { kind: "tag"; path: string }
  | { kind: "canvas"; canvas: CanvasMeta }
);

/** How many results each group shows. */
export const GROUP_LIMIT = 6;
/** Note hits looked at before the inactive ones are left out. */
export const NOTE_HITS = 20;
/** Task hits looked at before the undone ones are moved first. */
export const TASK_HITS = 100;
const MAX_ANCESTOR_STEPS = 32;

const untitled = (title: string) => title || tr("untitled");

function ancestry(task: Task, byId: ReadonlyMap<string, Task>): string {
  const titles: string[] = [];
  const seen = new Set([task.id]);
  let parentId = task.parentId;
  // Bounded, and stops at a ring, so a damaged chain cannot hang the dialog.
  for (let step = 0; step < MAX_ANCESTOR_STEPS && parentId !== undefined; step++) {
    if (seen.has(parentId)) break;
    const parent = byId.get(parentId);
    if (!parent) break;
    seen.add(parent.id);
    titles.unshift(untitled(parent.title));
    parentId = parent.parentId;
  }
  return titles.join(" → ");
}

const nameDoc = (id: string, name: string): SearchDoc => ({ id, title: name, tags: [], text: "" });

/** What the groups search, read from the document once per change of it, not per keystroke. */
export interface SearchCorpus {
  notes: ReadonlyMap<string, NoteMeta>;
  tasks: ReadonlyMap<string, Task>;
  taskTable: SearchTable;
  projects: ReadonlyMap<string, Project>;
  projectTable: SearchTable;
  tagTable: SearchTable;
  canvases: ReadonlyMap<string, CanvasMeta>;
  canvasTable: SearchTable;
}

/** The document's searchable things as they are now. */
export function searchCorpus(workspace: Workspace): SearchCorpus {
  const notes = listedNotes(workspace);
  const tasks = workspace.listTasks();
  const projects = workspace
    .listProjects()
    .filter((p) => p.archivedAt === undefined && p.deletedAt === undefined);
  const canvases = workspace.listCanvases();
  const tags = new Set<string>();
  for (const note of notes) if (isActiveNote(note)) for (const tag of note.tags) tags.add(tag);
  return {
    notes: new Map(notes.map((n) => [n.id, n])),
    tasks: new Map(tasks.map((t) => [t.id, t])),
    taskTable: searchTable(tasksAsSearchDocs(tasks)),
    projects: new Map(projects.map((p) => [p.id, p])),
    projectTable: searchTable(projects.map((p) => nameDoc(p.id, p.name))),
    tagTable: searchTable(
      [...tags].map((path) => ({
        id: path,
        title: path.slice(path.lastIndexOf("/") + 1),
        tags: [path],
        text: path,
      })),
    ),
    canvases: new Map(canvases.map((c) => [c.id, c])),
    canvasTable: searchTable(canvases.map((c) => nameDoc(c.id, c.name))),
  };
}

/** Every group's results for the query, in the dialog's order; a blank query finds nothing. */
export function globalSearchResults(
  workspace: Workspace,
  noteDocs: readonly SearchDoc[],
  rawQuery: string,
  canvasesEnabled: boolean,
  corpus: SearchCorpus = searchCorpus(workspace),
): SearchResult[] {
  const query = rawQuery.trim();
  if (!query) return [];
  const results: SearchResult[] = [];

  let kept = 0;
  // Snippets for the notes shown only, and none for the groups that show none.
  for (const match of searchMatches(noteDocs, query, NOTE_HITS)) {
    const note = corpus.notes.get(match.doc.id);
    if (!note || !isActiveNote(note)) continue;
    results.push({
      kind: "note",
      id: note.id,
      title: untitled(note.title),
      detail: snippetWithoutTitle(matchSnippet(match), note.title),
    });
    if (++kept === GROUP_LIMIT) break;
  }

  const taskHits = searchTableMatches(corpus.taskTable, query, TASK_HITS).map((m) =>
    corpus.tasks.get(m.doc.id)!,
  );
  const undoneFirst = [
    ...taskHits.filter((t) => t.status !== "done"),
    ...taskHits.filter((t) => t.status === "done"),
  ];
  for (const task of undoneFirst.slice(0, GROUP_LIMIT)) {
    results.push({
      kind: "task",
      id: task.id,
      title: untitled(task.title),
      detail: ancestry(task, corpus.tasks),
      done: task.status === "done",
      task,
    });
  }

  for (const { doc } of searchTableMatches(corpus.projectTable, query, GROUP_LIMIT)) {
    const project = corpus.projects.get(doc.id)!;
    const progress = workspace.projectProgress(project.id);
    results.push({
      kind: "project",
      id: project.id,
      title: untitled(project.name),
      detail: progress.total > 0 ? `${progress.done}/${progress.total}` : "",
      project,
    });
  }

  for (const { doc } of searchTableMatches(corpus.tagTable, query, GROUP_LIMIT)) {
    results.push({
      kind: "tag",
      id: doc.id,
      title: doc.id.slice(doc.id.lastIndexOf("/") + 1),
      detail: doc.id.includes("/") ? doc.id : "",
      path: doc.id,
    });
  }

  if (canvasesEnabled) {
    for (const { doc } of searchTableMatches(corpus.canvasTable, query, GROUP_LIMIT)) {
      const canvas = corpus.canvases.get(doc.id)!;
      results.push({
        kind: "canvas",
        id: canvas.id,
        title: untitled(canvas.name),
        detail: tr("open-canvas"),
        canvas,
      });
    }
  }
  return results;
}
