import type { KeyboardEvent } from "react";
import { tr } from "../i18n";

/**
 * Whether a key belongs to an input method's composition. WebKit ends the composition before the
 * Enter that picks a candidate arrives, so only the key code 229 tells that Enter apart.
 */
export function composing(event: KeyboardEvent<HTMLElement>): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

/** A field's key handler: Enter (not one that ends an input-method composition) runs `action`. */
export function enterRuns(action: () => void) {
  return (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== "Enter" || composing(event)) return;
    event.preventDefault();
    action();
  };
}

/** A dialog's buttons: "Cancel" first, the confirming button last. */
export function ModalActions(props: {
  confirmLabel: string;
  kind: "primary" | "danger";
  ready: boolean;
  onCancel(): void;
  onConfirm(): void;
}) {
  return (
    <div className="modal-actions">
      <button type="button" onClick={props.onCancel}>
        {tr("cancel")}
      </button>
      <button
        type="button"
        className={props.kind}
        disabled={!props.ready}
        onClick={props.onConfirm}
      >
        {props.confirmLabel}
      </button>
    </div>
  );
}
