import type { ReactNode } from "react";
import { tr } from "../i18n";
import { MIN_PASSWORD_LENGTH } from "./unlockParts";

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
  if (password.length < MIN_PASSWORD_LENGTH) {
    return tr("use-at-least-12-characters-preferably-several-words");
  }
  if (password !== repeat) return tr("passwords-do-not-match");
  return null;
}

/** A failure's own message, or the generic one. */
export function creationFailure(error: unknown): string {
  return error instanceof Error && error.message ? error.message : tr("could-not-create-space");
}
