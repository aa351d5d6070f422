import { useEffect, useId, useRef, useState } from "react";
import { MAX_CYCLE_ITERATIONS, type CycleSpec } from "@mivo/core";
import { tr } from "../../i18n";
import { enterRuns, ModalActions } from "../../ui/ModalActions";
import { useBackdropClose } from "../../ui/useBackdropClose";
import { useEscapeClose } from "../../ui/useEscapeClose";
import { PageTop } from "../../ui/PageTop";

/** The count a number field holds; an empty field reads as 0. */
function countOf(text: string): number {
  const n = Number(text);
  return text.trim() === "" || !Number.isFinite(n) ? 0 : n;
}

/** Adds iterations to a task, or sets a cycle's label and count. */
export function CycleDialog({
  title,
  initial,
  onClose,
  onConvert,
}: {
  title: string;
  initial?: CycleSpec;
  onClose: () => void;
  /** True when the change was made; false keeps the dialog open with its error. */
  onConvert: (spec: CycleSpec) => boolean;
}) {
  const [label, setLabel] = useState(initial?.label ?? tr("set"));
  const [count, setCount] = useState(String(initial?.count ?? 10));
  const [error, setError] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const id = useId();
  const backdrop = useBackdropClose(onClose);
  useEscapeClose(onClose);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const trimmed = label.trim();
  const n = countOf(count);
  const valid = trimmed !== "" && n >= 1 && n <= MAX_CYCLE_ITERATIONS;
  const submit = () => {
    if (!valid) return;
    if (!onConvert({ label: trimmed, count: n }))
      setError(tr("cant-remove-iterations-already-used"));
  };
  const hint = error
    ? error
    : valid
      ? tr("this-will-make-value", { label: trimmed, count: n })
      : tr("fill-in-the-repeat-label");

  return (
    <PageTop>
      <div className="modal-backdrop" {...backdrop}>
        <div
          className="modal cycle-dialog"
          role="dialog"
          aria-modal="true"
          aria-labelledby={`${id}-title`}
        >
          <h3 id={`${id}-title`}>
            {tr(initial ? "configure-cycle" : "add-iterations")}: «{title}»
          </h3>
          <div className="modal-row">
            <label htmlFor={`${id}-label`}>{tr("repeat-label")}</label>
            <input
              id={`${id}-label`}
              ref={field}
              type="text"
              value={label}
              placeholder={tr("set")}
              autoComplete="off"
              onChange={(e) => {
                setLabel(e.target.value);
                setError("");
              }}
              onKeyDown={enterRuns(submit)}
            />
          </div>
          <div className="modal-row">
            <label htmlFor={`${id}-count`}>{tr("how-many")}</label>
            <input
              id={`${id}-count`}
              type="number"
              min={1}
              max={MAX_CYCLE_ITERATIONS}
              value={count}
              onChange={(e) => {
                setCount(e.target.value);
                setError("");
              }}
              onKeyDown={enterRuns(submit)}
            />
          </div>
          <p
            className={error ? "modal-note cycle-error" : "modal-note"}
            role={error ? "alert" : undefined}
          >
            {hint}
          </p>
          <ModalActions
            confirmLabel={tr(initial ? "save" : "make-it")}
            kind="primary"
            ready={valid}
            onCancel={onClose}
            onConfirm={submit}
          />
        </div>
      </div>
    </PageTop>
  );
}
