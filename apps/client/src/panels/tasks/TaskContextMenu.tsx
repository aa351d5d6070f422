import { useState } from "react";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { MenuItem, PointerMenu } from "../../ui/PointerMenu";
import { DatePicker, DATE_POPOVER_CLASS } from "../calendar/DatePicker";
import { CycleDialog } from "./CycleDialog";
import { RenameTaskDialog } from "./RenameTaskDialog";
import { applyCycle, cycleActionOf, initialCycleSpec } from "./taskActions";

export interface TaskContextMenuProps {
  taskId: string;
  /** The menu's top left corner, placed by the caller (`placeTaskMenu`). */
  x: number;
  y: number;
  removeDateAction?: boolean;
  doneAction?: boolean;
  onClose: () => void;
}

// The date picker's popover is drawn at page level: its presses and scrolls are the menu's own.
const ownsPopover = (target: Element) => target.closest(`.${DATE_POPOVER_CLASS}`) !== null;

/** The menu the tree, the board and the calendar open on a task. */
export function TaskContextMenu({
  taskId,
  x,
  y,
  removeDateAction = false,
  doneAction = false,
  onClose,
}: TaskContextMenuProps) {
  const ws = pageSpace().workspace;
  const [mode, setMode] = useState<"menu" | "rename" | "cycle">("menu");
  const task = useQuery(() => ws.getTask(taskId), [taskId]);
  const onBoard = useQuery(() => ws.kanbanTasks().some((t) => t.id === taskId), [taskId]);
  if (!task) return null;

  if (mode === "rename") {
    return (
      <RenameTaskDialog
        title={task.title}
        onClose={onClose}
        onRename={(title) => {
          ws.updateTask(task.id, { title });
          onClose();
        }}
      />
    );
  }
  if (mode === "cycle") {
    return (
      <CycleDialog
        title={task.title}
        initial={initialCycleSpec(ws, task)}
        onClose={onClose}
        onConvert={(spec) => {
          const accepted = applyCycle(ws, task, spec);
          if (accepted) onClose();
          return accepted;
        }}
      />
    );
  }

  const cycle = cycleActionOf(ws, task);
  const root = task.parentId === undefined || !ws.getTask(task.parentId);
  const plainRoot = root && task.kind === "task";
  const iteration = task.kind === "iteration";
  return (
    <PointerMenu x={x} y={y} owns={ownsPopover} onClose={onClose}>
      <div className="task-menu" onPointerDown={(e) => e.stopPropagation()}>
        {doneAction && (
          <MenuItem onClick={() => ws.toggleTaskDone(task.id)}>
            {tr(task.status === "done" ? "reopen-task" : "mark-as-done")}
          </MenuItem>
        )}
        <MenuItem
          // An iteration's title follows its cycle: a rename would be dropped without a word.
          disabled={iteration}
          title={iteration ? tr("cycle-iterations-cannot-be-renamed") : undefined}
          onClick={(e) => {
            // The menu gives way to its dialog, which closes both when it ends.
            e.stopPropagation();
            setMode("rename");
          }}
        >
          {tr("rename")}
        </MenuItem>
        <DatePicker
          variant="menu"
          preferAbove
          value={task.due ?? null}
          onChange={(due) => {
            ws.updateTask(task.id, { due });
            onClose();
          }}
        />
        {removeDateAction && task.due && (
          <MenuItem onClick={() => ws.updateTask(task.id, { due: undefined })}>
            {tr("remove-date")}
          </MenuItem>
        )}
        {cycle && (
          <MenuItem
            onClick={(e) => {
              e.stopPropagation();
              setMode("cycle");
            }}
          >
            {tr(cycle === "configure" ? "configure-iterations" : "add-iterations")}
          </MenuItem>
        )}
        {plainRoot &&
          (onBoard ? (
            <MenuItem onClick={() => ws.removeFromBoard(task.id)}>
              {tr("take-off-the-board")}
            </MenuItem>
          ) : (
            <MenuItem onClick={() => ws.addToBoard(task.id, task.status)}>
              {tr("put-on-the-board")}
            </MenuItem>
          ))}
        <div className="menu-divider" role="separator" />
        <MenuItem onClick={() => ws.archiveTask(task.id)}>{tr("archive-2")}</MenuItem>
        <MenuItem danger onClick={() => ws.trashTask(task.id)}>
          {tr("delete")}
        </MenuItem>
      </div>
    </PointerMenu>
  );
}
