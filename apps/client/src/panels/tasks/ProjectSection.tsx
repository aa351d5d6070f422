import {
  useState,
  type MouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import type { Project } from "@mivo/core";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { PROJECT_DROP_ATTR, PROJECT_ID_ATTR } from "../../drag/dropZones";
import { ComposerInput } from "../../ui/ComposerInput";
import { ChevronIcon, OpenCircleIcon } from "../../ui/icons";
import type { TaskShelfKind } from "./taskFocus";
import { projectSectionTint } from "../kanban/projectTint";
import { ShelfActions } from "./ShelfActions";

export interface ProjectSectionProps {
  project: Project;
  /** The tree of its root tasks. */
  children?: ReactNode;
  collapsed: boolean;
  onToggle: () => void;
  onOpen: (project: Project) => void;
  onContextMenu: (project: Project, x: number, y: number) => void;
  onProjectPointerDown: (id: string, event: ReactPointerEvent<Element>) => void;
  shouldSuppressProjectClick: () => boolean;
  projectDragging: boolean;
  projectDropPosition: "before" | "after" | null;
  shelf?: { kind: TaskShelfKind; shelved: boolean };
}

const OWN_CONTROLS = "button, input, select, textarea, label, a";

// A task typed in a project's field but not yet added outlives the section: opening a task's page,
// filtering the project away or the app lock unmount it.
const addDrafts = new WeakMap<object, Map<string, string>>();

function useAddDraft(projectId: string): [string, (text: string) => void] {
  const ws = pageSpace().workspace;
  const [text, setTextState] = useState(() => addDrafts.get(ws)?.get(projectId) ?? "");
  const setText = (next: string) => {
    let drafts = addDrafts.get(ws);
    if (!drafts) addDrafts.set(ws, (drafts = new Map()));
    if (next === "") drafts.delete(projectId);
    else drafts.set(projectId, next);
    setTextState(next);
  };
  return [text, setText];
}

/** One project in the tree: a tinted section with its header, its tree and an add field. */
export function ProjectSection({
  project,
  children,
  collapsed,
  onToggle,
  onOpen,
  onContextMenu,
  onProjectPointerDown,
  shouldSuppressProjectClick,
  projectDragging,
  projectDropPosition,
  shelf,
}: ProjectSectionProps) {
  const [text, setText] = useAddDraft(project.id);
  const zone = shelf ? {} : { [PROJECT_DROP_ATTR]: project.id };
  const classes = [
    "project-section",
    projectDragging ? "dragging" : null,
    projectDropPosition ? `drop-${projectDropPosition}` : null,
  ]
    .filter(Boolean)
    .join(" ");
  const ownControl = (target: EventTarget) =>
    target instanceof Element && target.closest(OWN_CONTROLS) !== null;
  const menu = (event: MouseEvent) => {
    // A row inside has opened its own task menu: one menu at a time.
    if (event.defaultPrevented) return;
    event.preventDefault();
    if (!shelf) onContextMenu(project, event.clientX, event.clientY);
  };
  return (
    <section
      className={classes}
      style={projectSectionTint(project.color)}
      onContextMenu={menu}
      {...zone}
    >
      <div
        className="project-header"
        {...zone}
        {...(shelf ? {} : { [PROJECT_ID_ATTR]: project.id })}
        onPointerDown={(event) => {
          if (!shelf && !ownControl(event.target)) onProjectPointerDown(project.id, event);
        }}
        onClick={(event) => {
          if (ownControl(event.target) || shouldSuppressProjectClick()) return;
          onToggle();
        }}
      >
        <button
          type="button"
          className="task-chevron"
          aria-label={tr(collapsed ? "expand-subtasks" : "collapse-subtasks")}
          onClick={onToggle}
        >
          <ChevronIcon direction={collapsed ? "right" : "down"} size={12} />
        </button>
        <span className="project-name" dir="auto">
          {project.name}
        </span>
        {shelf?.shelved && <ProjectShelfActions project={project} kind={shelf.kind} />}
        {!shelf && (
          <button
            type="button"
            className="icon-button project-open"
            title={tr("open-project-page")}
            aria-label={tr("open-project-page")}
            onClick={() => onOpen(project)}
          >
            <OpenCircleIcon size={14} />
          </button>
        )}
      </div>
      {!collapsed && (
        <div className="project-body">
          {children}
          {!shelf && (
            <ComposerInput
              className="project-add"
              value={text}
              placeholder={tr("add-task")}
              aria-label={tr("add-task")}
              enterKeyHint="done"
              onChange={setText}
              onSubmit={(title) => {
                try {
                  pageSpace().workspace.createTask({ title, projectId: project.id });
                  setText("");
                } catch {
                  // A project that stopped being active takes no task; the text stays.
                }
              }}
            />
          )}
        </div>
      )}
    </section>
  );
}

function ProjectShelfActions({ project, kind }: { project: Project; kind: TaskShelfKind }) {
  const ws = pageSpace().workspace;
  return kind === "archive" ? (
    <ShelfActions
      kind={kind}
      onRestore={() => ws.unarchiveProject(project.id)}
      onNext={() => ws.trashProject(project.id)}
    />
  ) : (
    <ShelfActions
      kind={kind}
      onRestore={() => ws.restoreProject(project.id)}
      onNext={() => ws.purgeProject(project.id)}
    />
  );
}
