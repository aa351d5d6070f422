import { useMemo, useState, type KeyboardEvent } from "react";
import type { Id, Task } from "@mivo/core";
import { tr } from "../../i18n";
import { keepsFocus } from "../../ui/keepsFocus";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import type { TaskShelfKind } from "./taskFocus";
import { ChevronIcon, TreeIcon } from "../../ui/icons";
import { ProjectSection } from "./ProjectSection";
import { readTaskShelf } from "./shelfContents";
import { ShelfActions } from "./ShelfActions";
import { toggledIn } from "./taskTreeModel";
import { TaskTree } from "./TaskTree";

export interface TaskShelfProps {
  kind: TaskShelfKind;
  /** Back to the tasks. */
  onClose: () => void;
  /** Desktop: hides the column. */
  onHide?: () => void;
}

const NO_TASKS: readonly Task[] = [];
const nothing = () => {};
const never = () => false;

/** The archive or the trash of tasks: shelved branches and projects, newest first. */
export function TaskShelf({ kind, onClose, onHide }: TaskShelfProps) {
  const ws = pageSpace().workspace;
  const [search, setSearch] = useState("");
  const [collapsed, setCollapsed] = useState<ReadonlySet<Id>>(() => new Set());
  const contents = useQuery(() => readTaskShelf(ws, kind, search), [kind, search]);
  const expanded = useMemo(
    () => new Set(contents.branchIds.filter((id) => !collapsed.has(id))),
    [contents.branchIds, collapsed],
  );
  const open = expanded.size > 0;
  const noBranches = contents.branchIds.length === 0;
  const toggle = (id: Id) => setCollapsed((now) => toggledIn(now, id));

  const actions = (task: Task) =>
    kind === "archive" ? (
      <ShelfActions
        kind={kind}
        onRestore={
          contents.notRestorable.has(task.id) ? undefined : () => ws.unarchiveTask(task.id)
        }
        onNext={() => ws.trashTask(task.id)}
      />
    ) : (
      <ShelfActions
        kind={kind}
        onRestore={contents.notRestorable.has(task.id) ? undefined : () => ws.restoreTask(task.id)}
        onNext={() => ws.purgeTask(task.id)}
      />
    );
  const tree = (roots: readonly Task[]) => (
    <TaskTree
      roots={roots}
      childrenOf={(id) => contents.children.get(id) ?? NO_TASKS}
      expanded={expanded}
      dimmed={contents.dimmed}
      draggingId={null}
      dropTarget={null}
      onToggle={toggle}
      onOpen={nothing}
      onDragStart={nothing}
      shouldSuppressClick={never}
      shelf={kind}
      shelfActions={actions}
    />
  );

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape" && search !== "") {
      event.preventDefault();
      event.stopPropagation();
      setSearch("");
    }
  };
  const label = tr(kind === "archive" ? "task-archive" : "task-trash");
  const nothingShown = contents.groups.length === 0 && contents.free.length === 0;
  const foldLabel = tr(open ? "collapse-all-branches" : "expand-all-branches");

  return (
    <div className={`task-shelf task-shelf-${kind}`}>
      <div className="tasks-topbar">
        <input
          type="search"
          className="tasks-field"
          value={search}
          placeholder={tr(kind === "archive" ? "search-the-archive" : "search-the-trash")}
          aria-label={label}
          autoComplete="off"
          dir="auto"
          onChange={(e) => setSearch(e.target.value)}
          onKeyDown={onSearchKey}
        />
        <button
          type="button"
          className={open ? "icon-button active tasks-fold-all" : "icon-button tasks-fold-all"}
          disabled={noBranches}
          title={foldLabel}
          aria-label={foldLabel}
          aria-pressed={open}
          onClick={() => setCollapsed(open ? new Set(contents.branchIds) : new Set())}
        >
          <TreeIcon size={16} collapsed={!open} />
        </button>
        {onHide && (
          <button
            type="button"
            className="icon-button"
            title={tr("hide-tasks")}
            aria-label={tr("hide-right-panel")}
            onClick={onHide}
            {...keepsFocus}
          >
            <ChevronIcon direction="right" size={16} />
          </button>
        )}
      </div>
      <div className="tasks-list task-shelf-list">
        {contents.groups.map(({ project, shelved, items }) => {
          const folds = items.length > 0;
          return (
            <ProjectSection
              key={project.id}
              project={project}
              collapsed={folds && collapsed.has(project.id)}
              onToggle={() => folds && toggle(project.id)}
              onOpen={nothing}
              onContextMenu={nothing}
              onProjectPointerDown={nothing}
              shouldSuppressProjectClick={never}
              projectDragging={false}
              projectDropPosition={null}
              shelf={{ kind, shelved }}
            >
              {folds && tree(items)}
            </ProjectSection>
          );
        })}
        {contents.groups.length > 0 && contents.free.length > 0 && (
          <div className="tasks-free-label">{tr("tasks-without-a-project")}</div>
        )}
        {contents.free.length > 0 && tree(contents.free)}
        {nothingShown && (
          <div className="tasks-empty">
            {search.trim() !== ""
              ? tr("nothing-found")
              : tr(kind === "archive" ? "archive-is-empty-2" : "trash-is-empty-2")}
          </div>
        )}
      </div>
      <button
        type="button"
        className="tasks-back"
        aria-label={tr("back-to-tasks")}
        onClick={onClose}
      >
        ‹ {tr("back-to-tasks")}
      </button>
    </div>
  );
}
