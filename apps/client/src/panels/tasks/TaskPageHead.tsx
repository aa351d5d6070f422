import { useEffect, useRef, useState } from "react";
import type { Project, Task } from "@mivo/core";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { ChevronIcon, LinkIcon, MoreDotsIcon, ProjectIcon } from "../../ui/icons";
import { openOnPress } from "../../ui/PointerMenu";
import { useArmedConfirm } from "../../ui/useArmedConfirm";
import { DatePicker } from "../calendar/DatePicker";
import { CycleDialog } from "./CycleDialog";
import { applyCycle, cycleActionOf, initialCycleSpec } from "./taskActions";
import { PageTop } from "../../ui/PageTop";

function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <button
      type="button"
      className="icon-button task-page-back"
      title={tr("up-one-level")}
      aria-label={tr("up-one-level")}
      onClick={onBack}
    >
      <ChevronIcon direction="left" size={16} />
    </button>
  );
}

/** The head of a project's page (or of the tasks without a project): back, icon and name. */
export function ProjectPageHead({
  project,
  onFocus,
}: {
  project: Project | null;
  onFocus: (id: string | null) => void;
}) {
  return (
    <div className="task-page-head">
      <BackButton onBack={() => onFocus(null)} />
      {project ? (
        <>
          <span className="task-page-icon">
            <ProjectIcon size={15} />
          </span>
          <ProjectNameField project={project} />
        </>
      ) : (
        <div className="task-page-title-text">{tr("tasks-without-a-project")}</div>
      )}
    </div>
  );
}

/**
 * The project's name, written at every change. The store trims and ignores blanks, so a field
 * bound to it would eat a typed trailing space and snap back when emptied: while focused it keeps
 * its own text, and re-reads the store on blur or when the name changes from elsewhere.
 */
function ProjectNameField({ project }: { project: Project }) {
  const ws = pageSpace().workspace;
  const [draft, setDraft] = useState<string | null>(null);
  const written = useRef<string | null>(null);
  useEffect(() => {
    if (written.current !== null && project.name !== written.current) setDraft(null);
  }, [project.name]);
  useEffect(() => {
    setDraft(null);
    written.current = null;
  }, [project.id]);
  return (
    <input
      className="task-page-title"
      value={draft ?? project.name}
      placeholder={tr("untitled")}
      aria-label={tr("project-name")}
      dir="auto"
      autoComplete="off"
      onChange={(e) => {
        setDraft(e.target.value);
        ws.updateProject(project.id, { name: e.target.value });
        written.current = ws.getProject(project.id)?.name ?? null;
      }}
      onBlur={() => {
        setDraft(null);
        written.current = null;
      }}
    />
  );
}

const UNLINK_CONFIRM_MS = 5_000;

/** The open note and this task: linked or not, and the press that links, asks or unlinks. */
function useNoteLink(task: Task, selectedNoteId: string | null) {
  const ws = pageSpace().workspace;
  const note = useQuery(
    () => (selectedNoteId ? (ws.getNote(selectedNoteId) ?? null) : null),
    [selectedNoteId],
  );
  const linked = note !== null && note.linkedTaskId === task.id;
  // The confirmation belongs to one (note, task) pair: another pair starts over.
  const confirm = useArmedConfirm(UNLINK_CONFIRM_MS, `${note?.id ?? ""}:${task.id}`);
  const disabled = note === null || task.kind === "iteration";
  const name = note?.title || tr("untitled");
  const text =
    note === null
      ? tr("open-a-note-first")
      : confirm.armed
        ? tr("press-again-to-unlink")
        : linked
          ? tr("unlink-named-note", { title: name })
          : tr("link-named-note", { title: name });
  const label = confirm.armed
    ? tr("confirm-unlinking")
    : linked
      ? tr("unlink-note")
      : tr("link-open-note-to-task");
  /** True when the press changed the link (a first press on a linked pair only asks). */
  const press = (): boolean => {
    if (!note || disabled) return false;
    const write = () => ws.updateNote(note.id, { linkedTaskId: linked ? undefined : task.id });
    if (!linked) {
      confirm.disarm();
      write();
      return true;
    }
    let done = false;
    confirm.press(() => {
      write();
      done = true;
    });
    return done;
  };
  return { linked, disabled, text, label, armed: confirm.armed, press };
}

/** The head of a task's page: back, done, title, and the date, link and cycle controls. */
export function TaskPageHead({
  task,
  mobile,
  selectedNoteId,
  onFocus,
}: {
  task: Task;
  mobile: boolean;
  selectedNoteId: string | null;
  onFocus: (id: string | null) => void;
}) {
  const ws = pageSpace().workspace;
  const link = useNoteLink(task, selectedNoteId);
  const [cycleOpen, setCycleOpen] = useState(false);
  const [actionsOpen, setActionsOpen] = useState(false);
  const cycle = cycleActionOf(ws, task);
  const parent = task.parentId !== undefined && ws.getTask(task.parentId) ? task.parentId : null;
  const done = task.status === "done";
  useEffect(() => setActionsOpen(false), [task.id]);

  return (
    <div className="task-page-head">
      <BackButton onBack={() => onFocus(parent)} />
      <input
        type="checkbox"
        className="task-check"
        checked={done}
        aria-label={tr(done ? "reopen-task" : "mark-as-done")}
        onChange={() => ws.toggleTaskDone(task.id)}
      />
      <input
        className="task-page-title"
        value={task.title}
        placeholder={tr("untitled")}
        aria-label={tr("task-title")}
        dir="auto"
        autoComplete="off"
        readOnly={task.kind === "iteration"}
        title={task.kind === "iteration" ? tr("cycle-iterations-cannot-be-renamed") : undefined}
        onChange={(e) => ws.updateTask(task.id, { title: e.target.value })}
      />
      <DatePicker value={task.due ?? null} onChange={(due) => ws.updateTask(task.id, { due })} />
      {!mobile && (
        <>
          <button
            type="button"
            className={link.linked ? "icon-button active task-link" : "icon-button task-link"}
            disabled={link.disabled}
            title={link.text}
            aria-label={link.label}
            onClick={link.press}
          >
            {link.armed ? "?" : <LinkIcon size={15} linked={link.linked} />}
          </button>
          {cycle && (
            <button
              type="button"
              className="icon-button task-cycle"
              title={tr(cycle === "configure" ? "configure-cycle" : "add-iterations")}
              aria-label={tr(cycle === "configure" ? "configure-cycle" : "add-iterations")}
              onClick={() => setCycleOpen(true)}
            >
              ↻
            </button>
          )}
        </>
      )}
      {mobile && (
        <button
          type="button"
          className="icon-button"
          title={tr("task-actions")}
          aria-label={tr("task-actions")}
          aria-expanded={actionsOpen}
          {...openOnPress(() => setActionsOpen((open) => !open))}
        >
          <MoreDotsIcon size={16} />
        </button>
      )}
      {mobile && actionsOpen && (
        <TaskActionsSheet
          link={link}
          cycle={cycle}
          onCycle={() => {
            setActionsOpen(false);
            setCycleOpen(true);
          }}
          onArchive={() => {
            setActionsOpen(false);
            ws.archiveTask(task.id);
            onFocus(parent);
          }}
          onDelete={() => {
            setActionsOpen(false);
            ws.trashTask(task.id);
            onFocus(parent);
          }}
          onClose={() => setActionsOpen(false)}
        />
      )}
      {cycleOpen && (
        <CycleDialog
          title={task.title}
          initial={initialCycleSpec(ws, task)}
          onClose={() => setCycleOpen(false)}
          onConvert={(spec) => {
            const accepted = applyCycle(ws, task, spec);
            if (accepted) setCycleOpen(false);
            return accepted;
          }}
        />
      )}
    </div>
  );
}

/** The phone's rarer task actions, in a sheet over a backdrop. */
function TaskActionsSheet({
  link,
  cycle,
  onCycle,
  onArchive,
  onDelete,
  onClose,
}: {
  link: ReturnType<typeof useNoteLink>;
  cycle: "configure" | "add" | null;
  onCycle: () => void;
  onArchive: () => void;
  onDelete: () => void;
  onClose: () => void;
}) {
  return (
    <PageTop>
      <div
        className="task-actions-backdrop"
        onPointerDown={(e) => {
          if (e.target === e.currentTarget) onClose();
        }}
      >
        <div className="task-actions-sheet" role="menu" aria-label={tr("task-actions")}>
          <button
            type="button"
            role="menuitem"
            className={link.linked ? "active" : undefined}
            disabled={link.disabled}
            onClick={() => {
              // A first press on a linked pair only asks: the sheet stays for the second.
              if (link.press()) onClose();
            }}
          >
            <LinkIcon size={15} linked={link.linked} /> {link.text}
          </button>
          {cycle && (
            <button type="button" role="menuitem" onClick={onCycle}>
              ↻ {tr(cycle === "configure" ? "configure-cycle" : "add-iterations")}
            </button>
          )}
          <div className="menu-divider" role="separator" />
          <button type="button" role="menuitem" onClick={onArchive}>
            {tr("archive-2")}
          </button>
          <button type="button" role="menuitem" className="danger" onClick={onDelete}>
            {tr("delete")}
          </button>
        </div>
      </div>
    </PageTop>
  );
}
