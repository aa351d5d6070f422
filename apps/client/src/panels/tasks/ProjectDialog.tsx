import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import type { Project } from "@mivo/core";
import { coarsePointer } from "../../host/environment";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { useBackdropClose } from "../../ui/useBackdropClose";
import { useEscapeClose } from "../../ui/useEscapeClose";
import { PageTop } from "../../ui/PageTop";

export interface ProjectDialogProps {
  project: Project;
  onClose: () => void;
}

/** Renames a project, or moves it to the trash after a second press. */
export function ProjectDialog({ project, onClose }: ProjectDialogProps) {
  const ws = pageSpace().workspace;
  const [name, setName] = useState(project.name);
  // Two presses, however far apart: the dialog's own state, so reopening starts over.
  const [armed, setArmed] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const id = useId();
  const backdrop = useBackdropClose(onClose);
  useEscapeClose(onClose);
  useEffect(() => {
    // On a touch screen the keyboard would cover the dialog.
    if (!coarsePointer()) field.current?.focus();
  }, []);
  const trimmed = name.trim();
  const save = (event?: FormEvent) => {
    event?.preventDefault();
    if (!trimmed) return;
    ws.updateProject(project.id, { name: trimmed });
    onClose();
  };
  const remove = () => {
    if (!armed) {
      setArmed(true);
      return;
    }
    ws.trashProject(project.id);
    onClose();
  };
  return (
    <PageTop>
      <div className="modal-backdrop" {...backdrop}>
        <form
          className="modal project-dialog"
          role="dialog"
          aria-modal="true"
          aria-labelledby={`${id}-title`}
          onSubmit={save}
        >
          <h3 id={`${id}-title`} dir="auto">
            {project.name}
          </h3>
          <div className="modal-row">
            <label htmlFor={`${id}-name`}>{tr("project-name")}</label>
            <input
              id={`${id}-name`}
              ref={field}
              type="text"
              value={name}
              autoComplete="off"
              spellCheck={false}
              enterKeyHint="done"
              dir="auto"
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          {armed && (
            <p className="modal-note project-dialog-warning">
              {tr("the-project-and-everything-in-it-goes-to-the-trash")}
            </p>
          )}
          <div className="modal-actions">
            <button type="button" className="danger project-dialog-delete" onClick={remove}>
              {tr(armed ? "move-to-trash" : "delete")}
            </button>
            <span className="modal-actions-gap" />
            <button type="button" onClick={onClose}>
              {tr("cancel")}
            </button>
            <button type="submit" className="primary" disabled={!trimmed}>
              {tr("save")}
            </button>
          </div>
        </form>
      </div>
    </PageTop>
  );
}
