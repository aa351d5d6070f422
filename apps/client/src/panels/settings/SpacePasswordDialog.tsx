import { useEffect, useId, useRef, useState } from "react";
import { tr } from "../../i18n";
import { enterRuns, ModalActions } from "../../ui/ModalActions";
import { useBackdropClose } from "../../ui/useBackdropClose";
import { useEscapeClose } from "../../ui/useEscapeClose";

export interface SpacePasswordDialogProps {
  name: string;
  /** The local vault's password opens a vault space; a password space has its own. */
  door: "space" | "vault";
  /** Puts the space's key in memory; false for a wrong password. */
  open(password: string): Promise<boolean>;
  onOpened(): void;
  onCancel(): void;
}

/** Asks for the password that opens a space the backup could not read. */
export function SpacePasswordDialog(props: SpacePasswordDialogProps) {
  const { name, door, open, onOpened, onCancel } = props;
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const id = useId();
  const backdrop = useBackdropClose(onCancel);
  useEscapeClose(onCancel);
  useEffect(() => field.current?.focus(), []);

  const submit = async () => {
    if (busy || !password) return;
    setBusy(true);
    setError("");
    let opened = false;
    try {
      opened = await open(password);
    } catch (error) {
      setError(error instanceof Error && error.message ? error.message : tr("incorrect-password"));
      setBusy(false);
      return;
    }
    setBusy(false);
    if (opened) onOpened();
    else setError(tr("incorrect-password"));
  };

  return (
    <div className="modal-backdrop" {...backdrop}>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`}>
        <h3 id={`${id}-title`}>{tr("open-value-for-the-backup", { name })}</h3>
        <p className="settings-hint">{tr("the-backup-holds-every-space-this-one-is-locked")}</p>
        <div className="modal-row">
          <label htmlFor={`${id}-field`}>
            {door === "vault" ? tr("local-password") : tr("password")}
          </label>
          <input
            id={`${id}-field`}
            ref={field}
            type="password"
            autoComplete="current-password"
            value={password}
            disabled={busy}
            onChange={(e) => setPassword(e.target.value)}
            onKeyDown={enterRuns(() => void submit())}
          />
        </div>
        {error && (
          <p className="settings-error" role="alert">
            {error}
          </p>
        )}
        <ModalActions
          confirmLabel={busy ? tr("opening") : tr("open")}
          kind="primary"
          ready={!busy && password !== ""}
          onCancel={onCancel}
          onConfirm={() => void submit()}
        />
      </div>
    </div>
  );
}
