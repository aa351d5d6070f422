import { useEffect, useId, useRef, useState } from "react";
import { tr } from "../i18n";
import { enterRuns, ModalActions } from "./ModalActions";
import { useBackdropClose } from "./useBackdropClose";
import { useEscapeClose } from "./useEscapeClose";
import { PageTop } from "./PageTop";

export interface ConfirmDialogProps {
  title: string;
  description?: string;
  /** When given, the person must type it exactly (case included) before confirming. */
  confirmWord?: string;
  confirmLabel?: string;
  danger?: boolean;
  onCancel(): void;
  onConfirm(): void;
}

/** A confirmation of an action that cannot be undone, in place of the browser's confirm. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const { title, description, confirmWord, danger = false, onCancel, onConfirm } = props;
  const [typed, setTyped] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const id = useId();
  const backdrop = useBackdropClose(onCancel);
  useEscapeClose(onCancel);
  useEffect(() => {
    field.current?.focus();
  }, []);
  const ready = confirmWord === undefined || typed.trim() === confirmWord;
  const confirm = () => {
    if (ready) onConfirm();
  };
  return (
    <PageTop>
      <div className="modal-backdrop" {...backdrop}>
        <div className="modal" role="alertdialog" aria-modal="true" aria-labelledby={`${id}-title`}>
          <h3 id={`${id}-title`}>{title}</h3>
          {description !== undefined && <p className="modal-note">{description}</p>}
          {confirmWord !== undefined && (
            <div className="modal-row">
              <label htmlFor={`${id}-word`}>
                {tr("type-value-to-confirm", { word: confirmWord })}
              </label>
              <input
                id={`${id}-word`}
                ref={field}
                type="text"
                value={typed}
                data-no-dash
                autoComplete="off"
                autoCapitalize="off"
                autoCorrect="off"
                spellCheck={false}
                onChange={(e) => setTyped(e.target.value)}
                onKeyDown={enterRuns(confirm)}
              />
            </div>
          )}
          <ModalActions
            confirmLabel={props.confirmLabel ?? tr("confirm")}
            kind={danger ? "danger" : "primary"}
            ready={ready}
            onCancel={onCancel}
            onConfirm={confirm}
          />
        </div>
      </div>
    </PageTop>
  );
}
