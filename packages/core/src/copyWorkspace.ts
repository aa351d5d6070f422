import * as Y from "yjs";
import type { Id } from "./ids";
import { byIdDescending } from "./notes";
import { byOrder } from "./order";
import { byLatestUpdate } from "./canvases";
import type { Task } from "./taskTypes";
import { setDefined } from "./ymap";
import type { Workspace } from "./workspace";

// A restore lands as copies with fresh ids: the server still holds the old records, and a merge
// with their later state would send restored notes straight back to the trash.

/** What a copy made: old id → new id (projects, notes, tasks, cards) and the items it skipped. */
export interface WorkspaceCopy {
  ids: Map<Id, Id>;
  skipped: number;
}

/**
 * Copies every project, note, task, version mark and canvas of `source` into `target` under new
 * ids. Each item is copied on its own: one that throws is counted and the copy goes on, since by
 * the time a restore runs the old data is gone and giving up would leave nothing.
 *
 * The whole copy is one transaction of `target`, so the repairs run once over all of it: with a
 * transaction an item, a restore of thousands of notes wrote thousands of root updates, each
 * sealed and written on its own. With `oneTransaction` false each item is a transaction of its
 * own, as the copy once was; the two store the same.
 */
export function copyWorkspaceInto(
  source: Workspace,
  target: Workspace,
  { oneTransaction = true }: { oneTransaction?: boolean } = {},
): WorkspaceCopy {
  const ids = new Map<Id, Id>();
  if (!oneTransaction) return { ids, skipped: copyItems(source, target, ids) };
  let skipped: number | undefined;
  try {
    target.transact(() => {
      skipped = copyItems(source, target, ids);
    });
  } catch (error) {
    // A repair failed as the transaction ended, with every copy in: counted as an item missed,
    // and the copies stay.
    if (skipped === undefined) throw error;
    skipped += 1;
  }
  return { ids, skipped: skipped! };
}

/** Copies item by item into `ids`; returns how many items were skipped. */
function copyItems(source: Workspace, target: Workspace, ids: Map<Id, Id>): number {
  let skipped = 0;
  const attempt = (copy: () => void) => {
    try {
      copy();
    } catch {
      skipped += 1;
    }
  };
  // Records are read one by one as well: a list read whole would let one damaged record hide
  // every other.
  const readEach = <T>(keys: Iterable<Id>, read: (id: Id) => T | undefined): T[] => {
    const out: T[] = [];
    for (const key of keys) {
      attempt(() => {
        const value = read(key);
        if (value !== undefined) out.push(value);
      });
    }
    return out;
  };

  // Projects go in active: tasks can only be created under a live project. Their archive and
  // trash state follows once their tasks are in, so those tasks return in that archive or trash.
  const projectStates: { id: Id; archivedAt?: string; deletedAt?: string }[] = [];
  const projects = readEach(source.projects.keys(), source.getProject).sort(byOrder);
  for (const project of projects) {
    attempt(() => {
      const { id, archivedAt, deletedAt, ...fields } = project;
      const copy = target.createProject(fields);
      ids.set(id, copy.id);
      if (archivedAt !== undefined || deletedAt !== undefined) {
        projectStates.push({ id: copy.id, archivedAt, deletedAt });
      }
    });
  }

  const notes = readEach(source.notes.keys(), source.getNote).sort(byIdDescending);
  // Oldest first: each copy is newer than the one before, so the copies list in the order of
  // their originals.
  for (const note of [...notes].reverse()) {
    attempt(() => {
      const copy = target.createNote({ title: note.title, tags: note.tags, created: note.created });
      target.updateNote(copy.id, {
        pinned: note.pinned,
        pinOrder: note.pinOrder,
        archived: note.archived,
        deletedAt: note.deletedAt,
        openAtEnd: note.openAtEnd,
        typewriter: note.typewriter,
      });
      ids.set(note.id, copy.id);
    });
  }

  const tasks = readEach(source.tasks.keys(), source.getTask);
  const ordered = [
    ...tasks.filter((t) => t.parentId === undefined),
    ...tasks.filter((t) => t.parentId !== undefined),
  ];
  for (const task of ordered) {
    attempt(() => {
      const { id, parentId, projectId, ...fields } = task;
      const init: Partial<Task> = { ...fields };
      const parent = parentId === undefined ? undefined : ids.get(parentId);
      const project = projectId === undefined ? undefined : ids.get(projectId);
      if (parent !== undefined) init.parentId = parent;
      if (project !== undefined) init.projectId = project;
      ids.set(id, target.createTask(init).id);
    });
  }

  for (const { id, archivedAt, deletedAt } of projectStates) {
    attempt(() => target.updateProject(id, { archivedAt, deletedAt }));
  }

  for (const note of notes) {
    const copyId = ids.get(note.id);
    if (copyId === undefined) continue;
    if (note.linkedTaskId !== undefined) {
      const linked = ids.get(note.linkedTaskId);
      attempt(() => target.updateNote(copyId, { linkedTaskId: linked }));
    }
    attempt(() => {
      const marks = source.noteVersions(note.id);
      if (marks.length > 0) copyVersionMarks(target, copyId, marks);
    });
  }

  const canvases = readEach(source.canvases.keys(), source.canvasData);
  for (const canvas of canvases.sort((a, b) => byLatestUpdate(a.meta, b.meta))) {
    attempt(() => {
      const copy = target.createCanvas({
        name: canvas.meta.name,
        viewport: canvas.meta.viewport,
        created: canvas.meta.created,
      });
      const cards = new Map<Id, Id>();
      for (const node of canvas.nodes) {
        const { id, refId, memberIds: _members, ...fields } = node;
        let ref: Id | undefined;
        if (refId !== undefined) {
          // A card references, it does not copy: one that would lead nowhere goes.
          ref = ids.get(refId);
          if (ref === undefined) continue;
        }
        const added = target.addCanvasNode(copy.id, { ...fields, refId: ref });
        if (added) cards.set(id, added.id);
      }
      for (const node of canvas.nodes) {
        const copyId = cards.get(node.id);
        if (node.kind !== "group" || copyId === undefined || !node.memberIds) continue;
        const members = node.memberIds.flatMap((m) => {
          const mapped = cards.get(m);
          return mapped === undefined ? [] : [mapped];
        });
        target.updateCanvasNode(copy.id, copyId, { memberIds: members });
      }
      for (const edge of canvas.edges) {
        const from = cards.get(edge.from);
        const to = cards.get(edge.to);
        if (from === undefined || to === undefined) continue;
        const { id: _id, from: _from, to: _to, ...fields } = edge;
        target.addCanvasEdge(copy.id, { ...fields, from, to });
      }
      for (const [oldId, newId] of cards) ids.set(oldId, newId);
    });
  }

  return skipped;
}

function copyVersionMarks(
  target: Workspace,
  noteId: Id,
  marks: readonly { id: Id; at: string; snapshot: string; label?: string }[],
): void {
  target.transact(() => {
    let list = target.versions.get(noteId);
    if (!list) {
      list = new Y.Array<Y.Map<unknown>>();
      target.versions.set(noteId, list);
    }
    list.push(
      marks.map(({ id, at, snapshot, label }) => {
        const map = new Y.Map<unknown>();
        setDefined(map, { id, at, snapshot, label });
        return map;
      }),
    );
  });
}
