import type { MouseEvent, PointerEvent as ReactPointerEvent, ReactNode } from "react";
import type { Id, Progress, Task } from "@mivo/core";
import { tr } from "../../i18n";
import { DRAG_HANDLE_ATTR, TASK_ID_ATTR } from "../../drag/dropZones";
import { dropClass, type DropTarget } from "../../drag/useTreeDrag";
import { ChevronIcon, GripIcon, OpenCircleIcon } from "../../ui/icons";
import { TaskCompletionStamp } from "./TaskCompletionStamp";
import type { TaskShelfKind } from "./taskFocus";

/** Indent of a row: 4 px and 12 px per level. */
const INDENT_BASE = 4;
const INDENT_STEP = 12;

// Presses and clicks on these belong to them, not to the row's drag or fold.
const OWN_CONTROLS = "button, input, select, textarea, label, a";

export interface TaskTreeProps {
  roots: readonly Task[];
  childrenOf: (id: Id) => readonly Task[];
  expanded: ReadonlySet<Id>;
  dimmed: ReadonlySet<Id>;
  draggingId: Id | null;
  dropTarget: DropTarget | null;
  onToggle: (id: Id) => void;
  onOpen: (id: Id) => void;
  onDragStart: (id: Id, event: ReactPointerEvent<Element>) => void;
  shouldSuppressClick: () => boolean;
  shelf?: TaskShelfKind;
  /** Done and total below each task. */
  progressOf?: (id: Id) => Progress | undefined;
  onToggleDone?: (id: Id) => void;
  /** The task menu at the pointer (not on shelves). */
  onMenu?: (id: Id, x: number, y: number) => void;
  /** The shelf's actions on its top rows (drawn by the shelves). */
  shelfActions?: (task: Task) => ReactNode;
}

/** The rows of a task tree: roots and, where unfolded, their children. */
export function TaskTree(props: TaskTreeProps) {
  const rows: { task: Task; depth: number }[] = [];
  const seen = new Set<Id>();
  const walk = (tasks: readonly Task[], depth: number) => {
    for (const task of tasks) {
      // Each task once: a damaged ring of parents cannot draw forever.
      if (seen.has(task.id)) continue;
      seen.add(task.id);
      rows.push({ task, depth });
      if (props.expanded.has(task.id)) walk(props.childrenOf(task.id), depth + 1);
    }
  };
  walk(props.roots, 0);
  return (
    <div className="task-tree" role="tree">
      {rows.map(({ task, depth }) => (
        <TaskRow key={task.id} task={task} depth={depth} {...props} />
      ))}
    </div>
  );
}

function progressText(progress: Progress | undefined): string | null {
  return progress && progress.total > 0 ? `${progress.done}/${progress.total}` : null;
}

function TaskRow({
  task,
  depth,
  childrenOf,
  expanded,
  dimmed,
  draggingId,
  dropTarget,
  onToggle,
  onOpen,
  onDragStart,
  shouldSuppressClick,
  shelf,
  progressOf,
  onToggleDone,
  onMenu,
  shelfActions,
}: TaskTreeProps & { task: Task; depth: number }) {
  const hasChildren = childrenOf(task.id).length > 0;
  const open = expanded.has(task.id);
  const done = task.status === "done";
  const classes = [
    "task-row",
    done ? "done" : null,
    dimmed.has(task.id) ? "dimmed" : null,
    draggingId === task.id ? "dragging" : null,
  ]
    .filter(Boolean)
    .join(" ");
  const ownControl = (target: EventTarget) =>
    target instanceof Element && target.closest(OWN_CONTROLS) !== null;

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (shelf || ownControl(event.target)) return;
    onDragStart(task.id, event);
  };
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if (ownControl(event.target)) return;
    if (shouldSuppressClick()) return;
    if (hasChildren) onToggle(task.id);
  };
  const onContextMenu = (event: MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    if (!shelf) onMenu?.(task.id, event.clientX, event.clientY);
  };

  let count: { text: string; title?: string } | null = null;
  if (task.kind === "cycle") {
    const text = progressText(progressOf?.(task.id));
    if (text) count = { text, title: tr("completed-repetitions") };
  } else if (task.kind === "task" && hasChildren) {
    const text = progressText(progressOf?.(task.id));
    if (text) count = { text };
  }

  return (
    <div
      className={classes + dropClass(dropTarget, task.id)}
      role="treeitem"
      aria-expanded={hasChildren ? open : undefined}
      style={{ paddingInlineStart: INDENT_BASE + INDENT_STEP * depth }}
      onPointerDown={onPointerDown}
      onClick={onClick}
      onContextMenu={onContextMenu}
      {...{ [TASK_ID_ATTR]: task.id }}
    >
      {hasChildren ? (
        <button
          type="button"
          className="task-chevron"
          aria-label={tr(open ? "collapse-subtasks" : "expand-subtasks")}
          onClick={() => onToggle(task.id)}
        >
          <ChevronIcon direction={open ? "down" : "right"} size={12} />
        </button>
      ) : (
        <span className="task-chevron-space" />
      )}
      <input
        type="checkbox"
        className="task-check"
        checked={done}
        disabled={Boolean(shelf)}
        aria-label={tr(done ? "reopen-task" : "mark-as-done")}
        onChange={() => onToggleDone?.(task.id)}
      />
      <span className="task-title" title={task.title} dir="auto">
        {task.title || tr("untitled")}
      </span>
      {done && <TaskCompletionStamp completedAt={task.completedAt} />}
      {count && (
        <span className="task-count" title={count.title}>
          {count.text}
        </span>
      )}
      {task.kind === "iteration" && !shelf && (
        <>
          <span className="task-iteration-mark" aria-hidden="true">
            ↻
          </span>
          <span
            className="task-grip"
            role="button"
            tabIndex={-1}
            title={tr("drag-iteration-to-calendar")}
            aria-label={tr("drag-iteration-to-calendar")}
            onPointerDown={(event) => {
              event.stopPropagation();
              onDragStart(task.id, event);
            }}
            {...{ [DRAG_HANDLE_ATTR]: "" }}
          >
            <GripIcon size={12} />
          </span>
        </>
      )}
      {!shelf && task.kind !== "iteration" && (
        <button
          type="button"
          className="icon-button task-open"
          title={tr("open-task-page")}
          aria-label={tr("open-task-page")}
          onClick={() => onOpen(task.id)}
        >
          <OpenCircleIcon size={14} />
        </button>
      )}
      {shelf && depth === 0 && shelfActions?.(task)}
    </div>
  );
}
