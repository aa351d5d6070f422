import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { Id, Project, Task } from "@mivo/core";
import { tr } from "../../i18n";
import { keepsFocus } from "../../ui/keepsFocus";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { useSetting } from "../../hooks/deviceSettings";
import { PROJECT_ID_ATTR, TASK_DROP_ATTR, TASK_ID_ATTR } from "../../drag/dropZones";
import { useTreeDrag } from "../../drag/useTreeDrag";
import { NO_PROJECT_FOCUS, type TaskShelfKind } from "./taskFocus";
import { MobileScreenHead } from "../../ui/MobileScreenHead";
import { ComposerInput } from "../../ui/ComposerInput";
import { useSearchKept } from "./searchKept";
import { EmptyState } from "../../ui/EmptyState";
import {
  ArchiveIcon,
  ChecklistIcon,
  ChevronIcon,
  SearchIcon,
  SquarePlusIcon,
  TrashIcon,
  TreeIcon,
} from "../../ui/icons";
import { coarsePointer } from "../../host/environment";
import { NewProjectDialog } from "./NewProjectDialog";
import { ProjectContextMenu } from "./ProjectContextMenu";
import { ProjectDialog } from "./ProjectDialog";
import { ProjectGroupHeader } from "./ProjectGroupHeader";
import { ProjectGroupSeam } from "./ProjectGroupSeam";
import { ProjectSection } from "./ProjectSection";
import { TaskShelf } from "./TaskShelf";
import { collapsedProjectGroups, toggleProjectGroup } from "./projectGroups";
import { dropTaskOnRow, dropTaskOutside, TASK_OUTSIDE_ZONES } from "./taskDrops";
import { TaskContextMenu } from "./TaskContextMenu";
import { placeTaskMenu } from "./taskMenuPlace";
import { rememberTaskOrigin } from "./taskOrigin";
import { ProjectPageHead, TaskPageHead } from "./TaskPageHead";
import { deriveTaskPanel, expandableIds, foldAll, ROOTS, toggledIn } from "./taskTreeModel";
import { TaskTree } from "./TaskTree";
import "./tasks.css";

export interface TasksPanelProps {
  focusId: string | null;
  onFocus: (id: string | null) => void;
  shelf: TaskShelfKind | null;
  onShelf: (shelf: TaskShelfKind | null) => void;
  /** The open note, for the task page's note link. */
  selectedNoteId: string | null;
  mobile?: boolean;
  /** Phone: the fold-all toggle stands in the screen head. */
  screenHead?: boolean;
  /** Phone: the on-screen keyboard is showing. */
  keyboardOpen?: boolean;
  /** A counter: each change after mount starts composing. */
  composeSignal?: number;
  /** Desktop: hides the column. */
  onHide?: () => void;
}

type Scale =
  | { kind: "tree" }
  | { kind: "task"; task: Task }
  | { kind: "project"; project: Project }
  | { kind: "none" };

const NO_TASKS: readonly Task[] = [];

// A task typed but not yet added outlives the panel: the app lock and a switch of layout unmount it.
const composeDrafts = new WeakMap<object, string>();

/** The tasks panel: the tree of all tasks, a project's page, or a task's page. */
export function TasksPanel({
  focusId,
  onFocus,
  shelf,
  onShelf,
  selectedNoteId,
  mobile = false,
  screenHead = false,
  keyboardOpen = false,
  composeSignal = 0,
  onHide,
}: TasksPanelProps) {
  const ws = pageSpace().workspace;
  const [compose, setComposeState] = useState(() => composeDrafts.get(ws) ?? "");
  const setCompose = (text: string) => {
    composeDrafts.set(ws, text);
    setComposeState(text);
  };
  const [filterText, setFilterText] = useState("");
  const [filterOn, setFilterOn] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<Id>>(() => new Set());
  const [collapsed, setCollapsed] = useState<ReadonlySet<Id>>(() => new Set());
  const [taskMenu, setTaskMenu] = useState<{ id: Id; x: number; y: number } | null>(null);
  const [projectMenu, setProjectMenu] = useState<{ id: Id; x: number; y: number } | null>(null);
  const [newProjectOpen, setNewProjectOpen] = useState(false);
  const [editedProject, setEditedProject] = useState<Id | null>(null);
  // Phones: the project before which a group name is being typed.
  const [namingAt, setNamingAt] = useState<Id | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const shelfLabel = useId();
  const foldedGroups = useSetting(collapsedProjectGroups);
  useSearchKept(ws, { on: filterOn, text: filterText }, field, (text) => {
    setFilterOn(true);
    setFilterText(text);
  });

  const query = filterOn ? filterText : "";
  // Tasks and projects only: a note's title or time of change (a card answer) draws nothing here.
  const model = useQuery(
    () => deriveTaskPanel(ws.listTasks(), ws.listProjects(), ws.projectSections(), query),
    [query],
    { readsNotes: false },
  );
  const shelfCounts = useQuery(
    () => ({ archive: ws.archiveRoots().length, trash: ws.trashRoots().length }),
    [],
    { readsNotes: false },
  );

  const endFilter = () => {
    setFilterOn(false);
    setFilterText("");
  };

  // Which scale shows: a focus naming nothing live shows the tree.
  let scale: Scale = { kind: "tree" };
  if (focusId === NO_PROJECT_FOCUS) scale = { kind: "none" };
  else if (focusId !== null) {
    const task = model.taskById.get(focusId);
    const project = model.projectById.get(focusId);
    if (task) scale = { kind: "task", task };
    else if (project) scale = { kind: "project", project };
  }

  const childrenOf = (id: Id): readonly Task[] => model.children.get(id) ?? NO_TASKS;
  const allRoots = model.children.get(ROOTS) ?? NO_TASKS;
  // A root whose project is gone (purged on another device) stands with the roots without one.
  const freeRoot = (t: Task) => t.projectId === undefined || !model.projectById.has(t.projectId);
  const roots: readonly Task[] =
    scale.kind === "task"
      ? childrenOf(scale.task.id)
      : scale.kind === "project"
        ? allRoots.filter((t) => t.projectId === scale.project.id)
        : scale.kind === "none"
          ? allRoots.filter(freeRoot)
          : allRoots;
  const expandedInUse = useMemo(() => {
    if (model.filter.revealed.size === 0) return expanded;
    const joined = new Set(expanded);
    for (const id of model.filter.revealed) joined.add(id);
    return joined;
  }, [expanded, model.filter.revealed]);
  const visibleProjects = model.sections.flatMap((s) => s.projects);

  // Tasks are added on the tree, on project pages and on a plain root task's page only.
  const canAdd =
    scale.kind !== "task" ||
    (scale.task.kind === "task" &&
      (scale.task.parentId === undefined || !model.taskById.has(scale.task.parentId)));

  const submit = (title: string) => {
    if (filterOn || !canAdd) return;
    try {
      if (scale.kind === "task") {
        ws.createTask({ title, parentId: scale.task.id, projectId: scale.task.projectId });
      } else {
        ws.createTask({
          title,
          projectId: scale.kind === "project" ? scale.project.id : undefined,
        });
      }
      setCompose("");
    } catch {
      // A rule of the tree refused (a parent whose project is gone): nothing made, text kept.
    }
  };

  const focusField = (select: boolean) => {
    requestAnimationFrame(() => {
      field.current?.focus();
      if (select) field.current?.select();
    });
  };
  const onSearch = () => {
    if (filterOn) {
      endFilter();
      return;
    }
    if (focusId !== null) onFocus(null);
    setFilterOn(true);
    focusField(true);
  };
  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape" && filterOn) {
      // The panel's own Escape: no dialog or layout behind it should also take it.
      event.preventDefault();
      endFilter();
    }
  };

  // The phone: once the keyboard has been seen open, its closing ends filter mode.
  const keyboardSeen = useRef(false);
  useEffect(() => {
    if (!filterOn || !mobile) {
      keyboardSeen.current = false;
      return;
    }
    if (keyboardOpen) keyboardSeen.current = true;
    else if (keyboardSeen.current) {
      keyboardSeen.current = false;
      endFilter();
    }
  }, [keyboardOpen, filterOn, mobile]);

  // The value at mount is history; every later change asks for the field.
  const signalAtMount = useRef(composeSignal);
  useEffect(() => {
    if (composeSignal === signalAtMount.current) return;
    signalAtMount.current = composeSignal;
    endFilter();
    focusField(false);
  }, [composeSignal]);

  const openTask = (id: Id) => {
    rememberTaskOrigin(id);
    endFilter();
    onFocus(id);
  };
  const openProject = (project: Project) => {
    endFilter();
    onFocus(project.id);
  };
  const toggle = (id: Id) => setExpanded((now) => toggledIn(now, id));
  const toggleProject = (id: Id) => setCollapsed((now) => toggledIn(now, id));

  const rowDrag = useTreeDrag({
    enabled: shelf === null,
    attr: TASK_ID_ATTR,
    allowInside: true,
    onDrop: (id, target) => {
      const accepted = dropTaskOnRow(ws, id, target);
      if (accepted && target.position === "inside") {
        setExpanded((now) => new Set(now).add(target.id));
      }
    },
    externalAttr: TASK_OUTSIDE_ZONES,
    onExternalDrop: (id, zone, point) => void dropTaskOutside(ws, id, zone, point),
  });
  const headerDrag = useTreeDrag({
    enabled: shelf === null && scale.kind === "tree" && !filterOn,
    attr: PROJECT_ID_ATTR,
    allowInside: false,
    onDrop: (id, target) => {
      if (target.position !== "inside") ws.moveProjectTo(id, target.id, target.position);
    },
  });

  // Fold all: task branches of this scale, and the projects at the tree scale.
  const expandable = expandableIds(roots, childrenOf);
  const fold = foldAll(
    expandable,
    scale.kind === "tree" ? visibleProjects.map((p) => p.id) : [],
    expanded,
    collapsed,
  );
  const foldButton = (
    <button
      type="button"
      className={fold.open ? "icon-button active tasks-fold-all" : "icon-button tasks-fold-all"}
      disabled={fold.disabled}
      title={tr(fold.open ? "collapse-all-branches" : "expand-all-branches")}
      aria-label={tr(fold.open ? "collapse-all-branches" : "expand-all-branches")}
      aria-pressed={fold.open}
      onClick={() => {
        const next = fold.press();
        setExpanded(next.expanded);
        setCollapsed(next.collapsed);
      }}
    >
      <TreeIcon size={16} collapsed={!fold.open} />
    </button>
  );
  const foldInHead = mobile && screenHead && scale.kind === "tree" && shelf === null;

  const tree = (taskRoots: readonly Task[]) => (
    <TaskTree
      roots={taskRoots}
      childrenOf={childrenOf}
      expanded={expandedInUse}
      dimmed={model.filter.dimmed}
      draggingId={rowDrag.state.draggingId}
      dropTarget={rowDrag.state.target}
      onToggle={toggle}
      onOpen={openTask}
      onDragStart={rowDrag.onPointerDown}
      shouldSuppressClick={rowDrag.shouldSuppressClick}
      progressOf={(id) => model.progress.get(id)}
      onToggleDone={(id) => ws.toggleTaskDone(id)}
      onMenu={(id, x, y) =>
        setTaskMenu({
          id,
          ...placeTaskMenu(x, y, { width: window.innerWidth, height: window.innerHeight }),
        })
      }
    />
  );

  const placeholder = filterOn
    ? tr("find-in-tasks")
    : scale.kind === "task"
      ? canAdd
        ? tr("new-subtask")
        : scale.task.kind === "task"
          ? tr("a-subtask-cannot-have-subtasks")
          : tr("a-cycle-cannot-contain-subtasks")
      : scale.kind === "tree"
        ? tr("new-task")
        : tr("add-task");

  const topBar = (
    <div className="tasks-topbar">
      <ComposerInput
        ref={field}
        className="tasks-field"
        keepFocusAs="tasks-field"
        value={filterOn ? filterText : compose}
        onChange={filterOn ? setFilterText : setCompose}
        onSubmit={submit}
        onKeyDown={onFieldKey}
        placeholder={placeholder}
        aria-label={placeholder}
        disabled={!filterOn && !canAdd}
        dir="auto"
      />
      <button
        type="button"
        className={filterOn ? "icon-button active" : "icon-button"}
        title={tr("search-tasks")}
        aria-label={tr("search-tasks")}
        aria-pressed={filterOn}
        onClick={onSearch}
      >
        <SearchIcon size={16} />
      </button>
      {scale.kind === "tree" && (
        <button
          type="button"
          className="icon-button"
          title={tr("new-project")}
          aria-label={tr("new-project")}
          onClick={() => setNewProjectOpen(true)}
        >
          <SquarePlusIcon size={16} />
        </button>
      )}
      {!foldInHead && foldButton}
      {onHide && !mobile && (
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
  );

  if (shelf !== null) {
    return (
      <aside className="panel panel-tasks tasks-panel">
        <TaskShelf
          key={shelf}
          kind={shelf}
          onClose={() => onShelf(null)}
          onHide={mobile ? undefined : onHide}
        />
      </aside>
    );
  }

  const editedProjectNow =
    editedProject !== null ? (model.projectById.get(editedProject) ?? null) : null;
  const rootsByProject = new Map<Id, Task[]>();
  for (const root of allRoots) {
    if (freeRoot(root)) continue;
    const list = rootsByProject.get(root.projectId!);
    if (list) list.push(root);
    else rootsByProject.set(root.projectId!, [root]);
  }
  const freeRoots = scale.kind === "tree" ? allRoots.filter(freeRoot) : NO_TASKS;
  const empty = roots.length === 0 && (scale.kind !== "tree" || visibleProjects.length === 0);

  const projectBlock = (project: Project) => {
    const target = headerDrag.state.target;
    return (
      <div key={project.id} className="project-block">
        {!filterOn && (
          <ProjectGroupSeam
            projectId={project.id}
            naming={namingAt === project.id}
            onNamed={() => setNamingAt(null)}
          />
        )}
        <ProjectSection
          project={project}
          collapsed={collapsed.has(project.id)}
          onToggle={() => toggleProject(project.id)}
          onOpen={openProject}
          onContextMenu={(p, x, y) => setProjectMenu({ id: p.id, x, y })}
          onProjectPointerDown={headerDrag.onPointerDown}
          shouldSuppressProjectClick={headerDrag.shouldSuppressClick}
          projectDragging={headerDrag.state.draggingId === project.id}
          projectDropPosition={
            target && target.id === project.id && target.position !== "inside"
              ? target.position
              : null
          }
        >
          {tree(rootsByProject.get(project.id) ?? NO_TASKS)}
        </ProjectSection>
      </div>
    );
  };

  return (
    <aside className={`panel panel-tasks tasks-panel tasks-scale-${scale.kind}`}>
      {foldInHead && <MobileScreenHead title={tr("tasks")} actions={foldButton} always />}
      {scale.kind === "task" && (
        <TaskPageHead
          task={scale.task}
          mobile={mobile}
          selectedNoteId={selectedNoteId}
          onFocus={onFocus}
        />
      )}
      {scale.kind === "project" && <ProjectPageHead project={scale.project} onFocus={onFocus} />}
      {scale.kind === "none" && <ProjectPageHead project={null} onFocus={onFocus} />}
      {topBar}
      <div
        key={focusId ?? ""}
        className={scale.kind === "tree" ? "tasks-list" : "tasks-list tasks-page"}
      >
        {scale.kind === "tree" &&
          model.sections.map((section) => {
            const folded = section.group !== undefined && foldedGroups.includes(section.group);
            return (
              <div key={section.group ?? ""} className="project-group">
                {section.group !== undefined && (
                  <ProjectGroupHeader
                    name={section.group}
                    collapsed={folded}
                    onToggle={() => toggleProjectGroup(section.group!)}
                  />
                )}
                {!folded && section.projects.map(projectBlock)}
              </div>
            );
          })}
        {scale.kind === "tree" && freeRoots.length > 0 && visibleProjects.length > 0 && (
          <div className="tasks-free-label">{tr("tasks-without-a-project")}</div>
        )}
        {(scale.kind !== "tree" || freeRoots.length > 0) &&
          tree(scale.kind === "tree" ? freeRoots : roots)}
        {empty &&
          (mobile && scale.kind === "tree" ? (
            <EmptyState icon={<ChecklistIcon size={28} />} title={tr("no-tasks")} />
          ) : (
            <div className="tasks-empty">
              {tr(scale.kind === "task" ? "no-subtasks" : "no-tasks")}
            </div>
          ))}
        {scale.kind === "tree" && (
          <div className="tasks-root-zone" {...{ [TASK_DROP_ATTR]: "root" }} />
        )}
      </div>
      <div className="tasks-shelf-bar" role="group" aria-labelledby={shelfLabel}>
        <div id={shelfLabel} className="tasks-shelf-label">
          {tr("task-archive-and-trash")}
        </div>
        <div className="tasks-shelf-buttons">
          {(["archive", "trash"] as const).map((kind) => (
            <button
              key={kind}
              type="button"
              {...{ [TASK_DROP_ATTR]: kind }}
              onClick={() => onShelf(kind)}
            >
              {kind === "archive" ? <ArchiveIcon size={14} /> : <TrashIcon size={14} />}
              {tr(kind)}
              {shelfCounts[kind] > 0 && (
                <span className="tasks-shelf-count">{shelfCounts[kind]}</span>
              )}
            </button>
          ))}
        </div>
      </div>
      {taskMenu && (
        <TaskContextMenu
          taskId={taskMenu.id}
          x={taskMenu.x}
          y={taskMenu.y}
          onClose={() => setTaskMenu(null)}
        />
      )}
      {projectMenu && (
        <ProjectContextMenu
          projectId={projectMenu.id}
          x={projectMenu.x}
          y={projectMenu.y}
          onEdit={() => setEditedProject(projectMenu.id)}
          onStartGroup={coarsePointer() ? () => setNamingAt(projectMenu.id) : undefined}
          onClose={() => setProjectMenu(null)}
        />
      )}
      {editedProjectNow && (
        <ProjectDialog
          key={editedProjectNow.id}
          project={editedProjectNow}
          onClose={() => setEditedProject(null)}
        />
      )}
      {newProjectOpen && <NewProjectDialog onClose={() => setNewProjectOpen(false)} />}
    </aside>
  );
}
