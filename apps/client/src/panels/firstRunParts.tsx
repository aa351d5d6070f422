import type { ReactNode } from "react";
import { tr } from "../i18n";
import { ErrorLine, MIN_PASSWORD, SECRET_FIELD } from "./unlockParts";

/** The first-run card with its logo line. */
export function FirstRunCard({ children }: { children: ReactNode }) {
  return (
    <div className="first-run">
      <div className="first-run-card">
        <div className="first-run-logo">Mivo</div>
        {children}
      </div>
    </div>
  );
}

/** Why a new password is refused, or null when the two fields make a good one. */
export function newPasswordProblem(password: string, repeat: string): string | null {
  if (password.length < MIN_PASSWORD) {
    return tr("use-at-least-12-characters-preferably-several-words");
  }
  if (password !== repeat) return tr("passwords-do-not-match");
  return null;
}

/** A failure's own message, or the generic one. */
export function creationFailure(error: unknown): string {
  return error instanceof Error && error.message ? error.message : tr("could-not-create-space");
}

interface NewSpaceFieldsProps {
  passwordLabel: string;
  submitLabel: string;
  name: string;
  password: string;
  repeat: string;
  error: string;
  busy: boolean;
  onName(value: string): void;
  onPassword(value: string): void;
  onRepeat(value: string): void;
  onSubmit(): void;
}

/** A new space's name, its password typed twice, what went wrong, and the button that makes it. */
export function NewSpaceFields(props: NewSpaceFieldsProps) {
  return (
    <>
      <label className="field">
        <span>{tr("name")}</span>
        <input value={props.name} onChange={(event) => props.onName(event.target.value)} />
      </label>
      <label className="field">
        <span>{props.passwordLabel}</span>
        <input
          type="password"
          autoComplete="new-password"
          {...SECRET_FIELD}
          value={props.password}
          onChange={(event) => props.onPassword(event.target.value)}
        />
      </label>
      <label className="field">
        <span>{tr("repeat-password")}</span>
        <input
          type="password"
          autoComplete="new-password"
          {...SECRET_FIELD}
          value={props.repeat}
          onChange={(event) => props.onRepeat(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !props.busy) props.onSubmit();
          }}
        />
      </label>
      <ErrorLine text={props.error} />
      <button
        type="button"
        className="primary"
        disabled={props.busy || !props.password || !props.repeat}
        onClick={props.onSubmit}
      >
        {props.busy ? tr("creating") : props.submitLabel}
      </button>
    </>
  );
}
