import { useState, type ReactNode } from "react";
import { tr } from "../i18n";
import { recordsKept } from "../storage/durableRecords";
import { initialiseFirstSpace } from "../storage/spaces";
import { useBusyRunner } from "../ui/useBusyRunner";
import { Captioned, PasswordField, PasswordForm } from "./secretForms";
import { MIN_PASSWORD } from "./unlockParts";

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

/**
 * The first-run screen's form state: the new space's name and password typed twice, what went
 * wrong, and the one slow task that may run.
 */
export function useFirstRunForm() {
  const [name, setName] = useState("Space");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [error, setError] = useState("");
  const { busy, run } = useBusyRunner();
  /** Runs `task` once the two passwords make a good one; says what is wrong otherwise. */
  const create = (task: () => Promise<void>) => {
    const problem = newPasswordProblem(password, repeat);
    if (problem) return setError(problem);
    setError("");
    void run(task);
  };
  /**
   * Writes the first space's records by `write`, registers it by its name and waits until all of
   * it is kept, then runs `done`; a failure is shown instead.
   */
  const complete = async (write: () => Promise<void>, done: () => void) => {
    try {
      await write();
      initialiseFirstSpace(name);
      // Done means done: the records must outlive a crash in the next seconds.
      await recordsKept();
    } catch (failure) {
      setError(creationFailure(failure));
      return;
    }
    done();
  };
  return {
    name,
    setName,
    password,
    setPassword,
    repeat,
    setRepeat,
    error,
    setError,
    busy,
    run,
    create,
    complete,
  };
}

export type FirstRunForm = ReturnType<typeof useFirstRunForm>;

/** A new space's name, its password typed twice, what went wrong, and the button that makes it. */
export function NewSpaceFields({
  form,
  passwordLabel,
  submitLabel,
  onSubmit,
}: {
  form: FirstRunForm;
  passwordLabel: string;
  submitLabel: string;
  onSubmit(): void;
}) {
  return (
    <>
      <Captioned label={tr("name")}>
        <input value={form.name} onChange={(event) => form.setName(event.target.value)} />
      </Captioned>
      <PasswordField
        captioned
        label={passwordLabel}
        autoComplete="new-password"
        value={form.password}
        onChange={form.setPassword}
      />
      <PasswordForm
        captioned
        label={tr("repeat-password")}
        autoComplete="new-password"
        value={form.repeat}
        onChange={form.setRepeat}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !form.busy) onSubmit();
        }}
        error={form.error}
        busy={form.busy}
        ready={!!form.password && !!form.repeat}
        submitLabel={submitLabel}
        busyLabel={tr("creating")}
        onSubmit={onSubmit}
      />
    </>
  );
}
