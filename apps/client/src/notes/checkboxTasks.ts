import * as Y from "yjs";
import {
  derivedId,
  isUlid,
  LOCAL_ORIGIN,
  parseMarkdownTasks,
  removeSharedTextLines,
  selectMarkdownTasks,
  type MarkdownTaskItem,
  type Task,
  type Workspace,
} from "@mivo/core";

/** What ticking and moving checkbox lines need: the space, its bodies and the derived-data writer. */
export interface CheckboxTasksBinding {
  workspace: Workspace;
  withNoteBody<T>(noteId: string, reader: (md: Y.Text) => T | Promise<T>): Promise<T>;
  syncNoteMeta(noteId: string, source: string): void;
}

// Every box the renderer draws: in numbered lists, quotes and items that open inside other items
// on the same line too, or ticking one would do nothing.
const BOX =
  /^((?:[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])[ \t]+))*[ \t]*(?:[-*+]|\d{1,9}[.)])\s+\[)([ xX])(\])/;
// The task tree has two levels: a root and its subtasks.
const MAX_TASK_DEPTH = 2;
const TOO_DEEP = "A subtask cannot contain another subtask";

/** A move refused because the lines nest deeper than the task tree allows; nothing changed. */
export class TooDeepError extends Error {
  constructor() {
    super(TOO_DEEP);
    this.name = "TooDeepError";
  }
}

/** The linked task when it can take the note's checkboxes as its steps, else undefined. */
function stepParent(workspace: Workspace, linkedTaskId: string | undefined): Task | undefined {
  const task = linkedTaskId === undefined ? undefined : workspace.getTask(linkedTaskId);
  if (!task || task.kind !== "task") return undefined;
  if (task.archivedAt !== undefined || task.deletedAt !== undefined) return undefined;
  return task;
}

/**
 * Refuses, before anything is written, what `createTask` would refuse halfway: the document cannot
 * roll back, so tasks made before a refusal would stay while their lines stay in the note.
 */
function checkTreeRules(
  workspace: Workspace,
  parent: Task | undefined,
  items: readonly MarkdownTaskItem[],
): void {
  let base = 0;
  if (parent) {
    const grandparent =
      parent.parentId === undefined ? undefined : workspace.getTask(parent.parentId);
    base = grandparent ? 2 : 1;
    if (parent.projectId !== undefined) {
      const project = workspace.getProject(parent.projectId);
      if (!project) throw new Error("Project does not exist");
      if (project.archivedAt !== undefined || project.deletedAt !== undefined) {
        throw new Error("Project is not active");
      }
    }
  }
  const depths: number[] = [];
  for (const item of items) {
    const depth = (item.parentIndex === undefined ? base : depths[item.parentIndex]!) + 1;
    if (depth > MAX_TASK_DEPTH) throw new TooDeepError();
    depths.push(depth);
  }
}

/**
 * The id the task made from a line gets: the same on every device that moves that line, so that
 * two devices moving it apart make one task. A line is known by the first character it was typed
 * with, which every device that has the line shares. Undefined (a fresh id) when that id is taken:
 * a line put back by an undo or a restore is typed anew.
 */
function lineTaskId(
  workspace: Workspace,
  noteId: string,
  md: Y.Text,
  lineStarts: readonly number[],
  line: number,
): string | undefined {
  if (!isUlid(noteId)) return undefined;
  const at = Y.createRelativePositionFromTypeIndex(md, lineStarts[line]!).item;
  if (!at) return undefined;
  const id = derivedId(noteId, `checkbox:${noteId}:${at.client}:${at.clock}`);
  return workspace.tasks.has(id) ? undefined : id;
}

function lineStartsOf(source: string): number[] {
  const starts = [0];
  for (let at = source.indexOf("\n"); at >= 0; at = source.indexOf("\n", at + 1)) {
    starts.push(at + 1);
  }
  return starts;
}

/** Ticking checkboxes and moving checkbox lines into the task tree. */
export function createCheckboxTasks(binding: CheckboxTasksBinding) {
  const { workspace } = binding;

  /** Ticks or unticks one checkbox line; false when the line is no checkbox or does not exist. */
  async function toggleMarkdownTask(noteId: string, line: number): Promise<boolean> {
    // Borrowing a body of a note that does not exist would create one in the document.
    if (!workspace.getNote(noteId)) return false;
    return binding.withNoteBody(noteId, (md) => {
      const lines = md.toString().split("\n");
      if (!Number.isInteger(line) || line < 0 || line >= lines.length) return false;
      const match = BOX.exec(lines[line]!);
      if (!match) return false;
      let at = match[1]!.length;
      for (let i = 0; i < line; i++) at += lines[i]!.length + 1;
      const mark = match[2] === " " ? "x" : " ";
      // One character, so the edit and the version history carry only the tick.
      md.doc!.transact(() => {
        md.delete(at, 1);
        md.insert(at, mark);
      }, LOCAL_ORIGIN);
      binding.syncNoteMeta(noteId, md.toString());
      return true;
    });
  }

  /**
   * Moves the note's checkbox lines (the selected ones when lines are given) into the task tree;
   * returns how many moved. Throws the tree's message, having changed nothing, when they nest deeper
   * than the tree allows.
   */
  async function moveMarkdownTasksToTree(
    noteId: string,
    selectedLines?: Iterable<number>,
  ): Promise<number> {
    if (!workspace.getNote(noteId)) return 0;
    return binding.withNoteBody(noteId, (md) => {
      // Read, create and remove with no await between, so the text cannot change under the move.
      const source = md.toString();
      const all = parseMarkdownTasks(source);
      const items = selectedLines === undefined ? all : selectMarkdownTasks(all, selectedLines);
      if (items.length === 0) return 0;
      const parent = stepParent(workspace, workspace.getNote(noteId)?.linkedTaskId);
      checkTreeRules(workspace, parent, items);
      const lineStarts = lineStartsOf(source);
      workspace.transact(() => {
        const made: string[] = [];
        try {
          for (const item of items) {
            const parentId = item.parentIndex === undefined ? parent?.id : made[item.parentIndex];
            const id = lineTaskId(workspace, noteId, md, lineStarts, item.line);
            const task = workspace.createTask({
              ...(id === undefined ? {} : { id }),
              title: item.title,
              status: item.done ? "done" : "todo",
              ...(parentId === undefined ? {} : { parentId }),
            });
            made.push(task.id);
          }
        } catch (error) {
          // Not expected after the check; still, nothing of a refused move may stay.
          for (const id of made) workspace.tasks.delete(id);
          throw error;
        }
      });
      // Line by line: one replacement of the span between the first and last moved lines would
      // delete and re-insert the lines kept between them, and an edit another device makes in
      // those lines meanwhile would land out of place.
      removeSharedTextLines(
        md,
        items.map((item) => item.line),
      );
      binding.syncNoteMeta(noteId, md.toString());
      return items.length;
    });
  }

  return { toggleMarkdownTask, moveMarkdownTasksToTree };
}

/** Checkbox actions of the open space. */
export type CheckboxTasks = ReturnType<typeof createCheckboxTasks>;
