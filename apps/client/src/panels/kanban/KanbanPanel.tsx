import {
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { progressTasks, type Id, type Progress, type Task, type TaskStatus } from "@mivo/core";
import { tr, useLanguage } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { KANBAN_STATUS_ATTR, KANBAN_TASK_ID_ATTR } from "../../drag/dropZones";
import { useForeignDropTarget } from "../../drag/useForeignDropTarget";
import { dropClass, useTreeDrag, type DropTarget } from "../../drag/useTreeDrag";
import { MobileScreenHead } from "../../ui/MobileScreenHead";
import { ComposerInput } from "../../ui/ComposerInput";
import { TaskContextMenu } from "../tasks/TaskContextMenu";
import { placeTaskMenu } from "../tasks/taskMenuPlace";
import {
  deriveBoard,
  DONE_DRAWN,
  KANBAN_COLUMNS,
  kanbanDueText,
  type BoardColumn,
} from "./boardModel";
import { BOARD_OUTSIDE_ZONES, dropCardOnCard, dropCardOutside } from "./kanbanDrops";
import { projectTint } from "./projectTint";
import "./kanban.css";

export interface KanbanPanelProps {
  /** Opens the task's context in the tasks panel. */
  onOpenTask: (task: Task) => void;
}

// Presses and clicks on these belong to them, not to the card's drag or open.
const OWN_CONTROLS = "button, input, select, textarea, label, a";
const ownControl = (target: EventTarget) =>
  target instanceof Element && target.closest(OWN_CONTROLS) !== null;

const columnTitle = (status: TaskStatus) =>
  tr(KANBAN_COLUMNS.find((c) => c.status === status)!.title);

/** The board: To do, In progress and Done, holding the root tasks put on it by hand. */
export function KanbanPanel({ onOpenTask }: KanbanPanelProps) {
  useLanguage();
  const ws = pageSpace().workspace;
  const model = useQuery(() => deriveBoard(ws.kanbanTasks(), ws.listProjects(), progressTasks(ws)));
  const [menu, setMenu] = useState<{ id: Id; x: number; y: number } | null>(null);
  const board = useRef<HTMLDivElement>(null);
  const drag = useTreeDrag({
    attr: KANBAN_TASK_ID_ATTR,
    allowInside: false,
    onDrop: (id, target) => void dropCardOnCard(ws, id, target),
    externalAttr: BOARD_OUTSIDE_ZONES,
    onExternalDrop: (id, zone, point) => void dropCardOutside(ws, id, zone, point),
  });
  const dragging = drag.state.draggingId !== null;
  const foreign = useForeignDropTarget(board, KANBAN_TASK_ID_ATTR, dragging);
  const line = drag.state.target ?? foreign;

  // The column that would take the card: the target card's column, or the column under the pointer.
  let receiving: TaskStatus | null = null;
  if (drag.state.target) {
    const id = drag.state.target.id;
    receiving = model.columns.find((c) => c.cards.some((t) => t.id === id))?.status ?? null;
  } else if (KANBAN_COLUMNS.some((c) => c.status === drag.state.externalId)) {
    receiving = drag.state.externalId as TaskStatus;
  }

  return (
    <div className="kanban-panel">
      <MobileScreenHead title={tr("kanban")} />
      <div className="kanban-board" ref={board} role="region" aria-label={tr("task-board")}>
        {model.columns.map((column, i) => (
          <KanbanColumn
            key={column.status}
            column={column}
            previous={KANBAN_COLUMNS[i - 1]?.status}
            next={KANBAN_COLUMNS[i + 1]?.status}
            boardEmpty={model.empty}
            receiving={receiving === column.status}
            progress={model.progress}
            colours={model.colours}
            draggingId={drag.state.draggingId}
            line={line}
            onPointerDown={drag.onPointerDown}
            onClick={(task) => {
              if (!drag.shouldSuppressClick()) onOpenTask(task);
            }}
            onMenu={(id, x, y) =>
              setMenu({
                id,
                ...placeTaskMenu(x, y, { width: window.innerWidth, height: window.innerHeight }),
              })
            }
          />
        ))}
      </div>
      {menu && (
        <TaskContextMenu taskId={menu.id} x={menu.x} y={menu.y} onClose={() => setMenu(null)} />
      )}
    </div>
  );
}

interface ColumnProps {
  column: BoardColumn;
  previous: TaskStatus | undefined;
  next: TaskStatus | undefined;
  boardEmpty: boolean;
  receiving: boolean;
  progress: ReadonlyMap<Id, Progress>;
  colours: ReadonlyMap<Id, string>;
  draggingId: Id | null;
  line: DropTarget | null;
  onPointerDown: (id: Id, event: ReactPointerEvent<Element>) => void;
  onClick: (task: Task) => void;
  onMenu: (id: Id, x: number, y: number) => void;
}

function KanbanColumn(props: ColumnProps) {
  const { column, boardEmpty, receiving } = props;
  const ws = pageSpace().workspace;
  const [text, setText] = useState("");
  const title = columnTitle(column.status);
  const count = column.cards.length;
  return (
    <section
      className={receiving ? "kanban-column receiving" : "kanban-column"}
      aria-label={title}
      {...{ [KANBAN_STATUS_ATTR]: column.status }}
    >
      <header className="kanban-column-head">
        <span className="kanban-column-title">{title}</span>
        <span className="kanban-column-count">{count}</span>
        {column.status === "done" && count > DONE_DRAWN && (
          <span className="kanban-column-note">{tr("latest-10")}</span>
        )}
      </header>
      <div className="kanban-column-body">
        <ComposerInput
          className="kanban-composer"
          value={text}
          placeholder={tr("task")}
          aria-label={tr("new-task-in-value", { column: title })}
          enterKeyHint="done"
          dir="auto"
          onChange={setText}
          onSubmit={(title) => {
            ws.createTask({ title, status: column.status, onBoard: true });
            setText("");
          }}
        />
        {column.drawn.map((task) => (
          <KanbanCard key={task.id} task={task} {...props} />
        ))}
        {column.drawn.length === 0 && (
          <div className="kanban-empty">
            {column.status === "todo" && boardEmpty
              ? tr("put-a-task-on-the-board-from-its-menu-or-create-one-here")
              : tr("empty")}
          </div>
        )}
      </div>
    </section>
  );
}

// A card moved by its arrow button is drawn anew in its new column, and the keyboard focus would
// fall to the page: the card takes it there, on the button that moves the same way when it has one.
let focusAfterMove: { id: Id; forward: boolean } | null = null;

function KanbanCard({
  task,
  previous,
  next,
  progress,
  colours,
  draggingId,
  line,
  onPointerDown,
  onClick,
  onMenu,
}: ColumnProps & { task: Task }) {
  const ws = pageSpace().workspace;
  const counts = progress.get(task.id);
  const card = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (focusAfterMove?.id !== task.id) return;
    const { forward } = focusAfterMove;
    focusAfterMove = null;
    const buttons = card.current?.querySelectorAll<HTMLButtonElement>(".kanban-move") ?? [];
    const same = [...buttons].find((b) => b.dataset.forward === String(forward));
    (same ?? buttons[0])?.focus();
  });
  const classes = [
    "kanban-card",
    task.status === "done" ? "done" : null,
    draggingId === task.id ? "dragging" : null,
  ]
    .filter(Boolean)
    .join(" ");
  const move = (status: TaskStatus | undefined, glyph: string, forward: boolean) =>
    status && (
      <button
        type="button"
        className="kanban-move"
        data-forward={String(forward)}
        title={tr("move-to-value", { column: columnTitle(status) })}
        aria-label={tr("move-task-to-value", { column: columnTitle(status) })}
        onClick={() => {
          focusAfterMove = { id: task.id, forward };
          ws.setTaskStatus(task.id, status);
          requestAnimationFrame(() => {
            if (focusAfterMove?.id === task.id) focusAfterMove = null;
          });
        }}
      >
        {glyph}
      </button>
    );
  return (
    <div
      ref={card}
      className={classes + dropClass(line, task.id)}
      style={projectTint(task, colours)}
      onPointerDown={(event) => {
        if (!ownControl(event.target)) onPointerDown(task.id, event);
      }}
      onClick={(event: MouseEvent) => {
        if (!ownControl(event.target)) onClick(task);
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        onMenu(task.id, event.clientX, event.clientY);
      }}
      {...{ [KANBAN_TASK_ID_ATTR]: task.id }}
    >
      <div className="kanban-card-title" title={task.title} dir="auto">
        {task.title || tr("untitled")}
      </div>
      <div className="kanban-card-foot">
        {counts && counts.total > 0 && (
          <span
            className="kanban-card-progress"
            title={tr("completed-value-of-value", { done: counts.done, total: counts.total })}
          >
            {counts.done}/{counts.total}
          </span>
        )}
        {task.due && <span className="kanban-card-due">{kanbanDueText(task.due)}</span>}
        <span className="kanban-card-moves">
          {move(previous, "‹", false)}
          {move(next, "›", true)}
        </span>
      </div>
    </div>
  );
}
