import { useEffect, useId, useRef, useState } from "react";
import { tr } from "../i18n";
import { enterRuns, ModalActions } from "./ModalActions";
import { useBackdropClose } from "./useBackdropClose";
import { useEscapeClose } from "./useEscapeClose";
import { PageTop } from "./PageTop";

export interface AskDialogProps {
  title: string;
  label: string;
  initial?: string;
  placeholder?: string;
  confirmLabel?: string;
  onCancel(): void;
  onSubmit(value: string): void;
}

/** A one-line question, in place of the browser's prompt (which the shells do not show). */
export function AskDialog(props: AskDialogProps) {
  const { title, label, initial = "", placeholder, onCancel, onSubmit } = props;
  const [value, setValue] = useState(initial);
  const field = useRef<HTMLInputElement>(null);
  const id = useId();
  const backdrop = useBackdropClose(onCancel);
  useEscapeClose(onCancel);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const trimmed = value.trim();
  const submit = () => {
    if (trimmed) onSubmit(trimmed);
  };
  return (
    <PageTop>
      <div className="modal-backdrop" {...backdrop}>
        <div className="modal" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`}>
          <h3 id={`${id}-title`}>{title}</h3>
          <div className="modal-row">
            <label htmlFor={`${id}-field`}>{label}</label>
            <input
              id={`${id}-field`}
              ref={field}
              type="text"
              value={value}
              placeholder={placeholder}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => setValue(e.target.value)}
              onKeyDown={enterRuns(submit)}
            />
          </div>
          <ModalActions
            confirmLabel={props.confirmLabel ?? tr("done")}
            kind="primary"
            ready={trimmed !== ""}
            onCancel={onCancel}
            onConfirm={submit}
          />
        </div>
      </div>
    </PageTop>
  );
}
