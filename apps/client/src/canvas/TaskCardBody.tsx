import { useEffect, useMemo, useRef, useState, type PointerEvent, type RefObject } from "react";
import { moveTaskBeside, type Task, type Workspace } from "@mivo/core";
import { tr } from "../i18n";
import { pageSpace } from "../hooks/pageSpace";
import { CANVAS_TREE_TASK_ID_ATTR, DRAG_HANDLE_ATTR } from "../drag/dropZones";
import { dropClass, useTreeDrag, type DropTarget } from "../drag/useTreeDrag";
import { useTaskIndex } from "./canvasSources";
import { useComposedField } from "./composedField";
import { MAX_TREE_DEPTH, subtreeIds, subtreeRows, type ChildIndex } from "./taskTree";
import { composing } from "../ui/ModalActions";

const INDENT = 11;

/**
 * A drop inside a task card's tree: only within the card's subtree, never the card's own task,
 * and on the card's own task only inside (beside it the subtask would leave the card).
 */
export function dropInTaskCard(
  ws: Workspace,
  rootId: string,
  children: ChildIndex,
  id: string,
  target: DropTarget,
): boolean {
  const root = ws.getTask(rootId);
  if (!root || id === rootId) return false;
  const inside = subtreeIds(root, children);
  if (!inside.has(id) || !inside.has(target.id)) return false;
  if (target.position === "inside") return ws.moveTask(id, target.id, null);
  if (target.id === rootId) return false;
  return moveTaskBeside(ws, id, target.id, target.position);
}

/** Adds a subtask; false when the title is blank or the tree refuses it. */
export function addCardSubtask(ws: Workspace, parentId: string, title: string): boolean {
  const trimmed = title.trim();
  if (!trimmed) return false;
  try {
    // The parent's project comes with it; the tree may have changed under the open field.
    ws.createTask({ title: trimmed, parentId });
    return true;
  } catch {
    return false;
  }
}

/** Whether a row offers "+": only tasks of kind `task` at the top of the tree can hold subtasks. */
export function canHoldSubtask(task: Task): boolean {
  return task.kind === "task" && task.parentId === undefined;
}

function useExpanded(root: Task, children: ChildIndex) {
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  // Every branch opens again whenever the set of tasks with children changes.
  const parents = subtreeRows(root, children)
    .filter((r) => r.hasChildren)
    .map((r) => r.task.id)
    .join(" ");
  useEffect(() => setCollapsed(new Set()), [parents]);
  const toggle = (id: string) =>
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const expand = (id: string) =>
    setCollapsed((prev) => {
      if (!prev.has(id)) return prev;
      const next = new Set(prev);
      next.delete(id);
      return next;
    });
  return { collapsed, toggle, expand };
}

function TaskTitleField({
  task,
  field,
  label,
}: {
  task: Task;
  field: RefObject<HTMLInputElement | null> | undefined;
  label: string;
}) {
  const { workspace } = pageSpace();
  const title = useComposedField(
    task.title,
    () => workspace.getTask(task.id)?.title ?? task.title,
    (value) => workspace.updateTask(task.id, { title: value }),
  );
  return (
    <input
      ref={field}
      className="canvas-task-title-field"
      {...title}
      placeholder={tr("untitled")}
      aria-label={label}
      onClick={(e) => e.currentTarget.focus()}
    />
  );
}

/** A task card's tree: ticks always; titles, new subtasks and rearranging in edit mode. */
export function TaskCardBody({
  task,
  editing,
  onOpenTask,
}: {
  task: Task;
  editing: boolean;
  onOpenTask: (task: Task) => void;
}) {
  const { workspace } = pageSpace();
  const tasks = useTaskIndex();
  const { collapsed, toggle, expand } = useExpanded(task, tasks.children);
  const rows = useMemo(
    () => subtreeRows(task, tasks.children, collapsed),
    [task, tasks.children, collapsed],
  );
  const [adding, setAdding] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const ownTitle = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (editing) ownTitle.current?.focus();
    else setAdding(null);
  }, [editing]);

  const drag = useTreeDrag({
    enabled: editing,
    attr: CANVAS_TREE_TASK_ID_ATTR,
    allowInside: true,
    onDrop: (id, target) => {
      if (dropInTaskCard(workspace, task.id, tasks.children, id, target)) {
        if (target.position === "inside") expand(target.id);
      }
    },
  });

  const onRowDown = (row: Task, event: PointerEvent<HTMLElement>) => {
    if (!editing || row.id === task.id || row.kind === "iteration") return;
    const el = event.target as HTMLElement;
    const onGrip = el.closest(`[${DRAG_HANDLE_ATTR}]`) !== null;
    const field = el.closest("input");
    const onControl = el.closest("button, input") !== null;
    const fieldTakes =
      field !== null && (event.pointerType === "touch" || document.activeElement !== field);
    if (onGrip || !onControl || fieldTakes) drag.onPointerDown(row.id, event);
  };

  const submit = (parent: Task) => {
    if (addCardSubtask(workspace, parent.id, draft)) expand(parent.id);
    setDraft("");
    setAdding(null);
  };

  return (
    <div className="canvas-task-tree" role="tree" aria-label={tr("task-tree")}>
      {rows.map(({ task: row, depth, hasChildren }) => {
        const title = row.title || tr("untitled");
        const done = row.status === "done";
        const indent = Math.min(depth, MAX_TREE_DEPTH) * INDENT;
        const isOpen = !collapsed.has(row.id);
        return (
          <div key={row.id} role="none">
            <div
              role="treeitem"
              aria-expanded={hasChildren ? isOpen : undefined}
              className={`canvas-task-row${done ? " done" : ""}${dropClass(drag.state.target, row.id)}${drag.state.draggingId === row.id ? " dragging" : ""}`}
              {...{ [CANVAS_TREE_TASK_ID_ATTR]: row.id }}
              style={{ paddingLeft: indent }}
              onPointerDown={(e) => onRowDown(row, e)}
            >
              <button
                type="button"
                className="canvas-task-twisty"
                style={{ visibility: hasChildren ? "visible" : "hidden" }}
                aria-label={isOpen ? tr("collapse-subtasks") : tr("expand-subtasks")}
                title={isOpen ? tr("collapse-subtasks") : tr("expand-subtasks")}
                onClick={() => toggle(row.id)}
              >
                {isOpen ? "⌄" : "›"}
              </button>
              <input
                type="checkbox"
                className="canvas-task-tick"
                checked={done}
                aria-label={
                  done ? tr("reopen-value", { title }) : tr("mark-as-done-value", { title })
                }
                onChange={() => workspace.toggleTaskDone(row.id)}
              />
              {editing && row.kind !== "iteration" ? (
                <TaskTitleField
                  task={row}
                  field={row.id === task.id ? ownTitle : undefined}
                  label={
                    row.id === task.id
                      ? tr("task-title-on-the-canvas")
                      : tr("subtask-title-value", { title })
                  }
                />
              ) : (
                <span className="canvas-task-title">{title}</span>
              )}
              {editing && canHoldSubtask(row) && (
                <button
                  type="button"
                  className="canvas-task-add"
                  aria-label={tr("add-a-subtask-to-value", { title })}
                  title={tr("add-a-subtask-to-value", { title })}
                  onClick={() => {
                    setDraft("");
                    setAdding(adding === row.id ? null : row.id);
                  }}
                >
                  +
                </button>
              )}
              {editing && row.id !== task.id && row.kind !== "iteration" && (
                <span
                  className="canvas-task-grip"
                  {...{ [DRAG_HANDLE_ATTR]: "" }}
                  title={tr("move-value", { title })}
                  aria-label={tr("move-value", { title })}
                >
                  ⋮⋮
                </span>
              )}
            </div>
            {editing && adding === row.id && (
              <input
                autoFocus
                className="canvas-task-new"
                style={{ marginLeft: indent + INDENT + 22 }}
                value={draft}
                placeholder={tr("new-subtask")}
                aria-label={tr("new-subtask-for-value", { title })}
                onChange={(e) => setDraft(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !composing(e)) {
                    e.preventDefault();
                    submit(row);
                  }
                }}
              />
            )}
          </div>
        );
      })}
      <button type="button" className="canvas-card-open" onClick={() => onOpenTask(task)}>
        {tr("open-task-2")}
      </button>
    </div>
  );
}
