import { useEffect, useRef, useState, type ReactNode } from "react";
import { DamagedEnvelopeError } from "@mivo/core";
import { tr } from "../i18n";
import { useBusyRunner } from "../ui/useBusyRunner";

/** Shortest password these screens accept, counted as text length. */
export const MIN_PASSWORD = 12;

/** Attributes of a secret field: nothing completes, capitalises or corrects it. */
export const SECRET_FIELD = {
  autoCapitalize: "off",
  autoCorrect: "off",
  spellCheck: false,
} as const;

/** The words of a phrase outside the recovery list, reported before any slow derivation. */
export function unknownWordsMessage(words: readonly string[]): string | null {
  return words.length > 0 ? tr("no-such-word-value", { words: words.join(", ") }) : null;
}

/**
 * What an unlock screen shows when opening raised rather than answered: a damaged door is no wrong
 * password, and saying so would send its owner guessing.
 */
export function unlockFailureText(error: unknown): string {
  if (error instanceof DamagedEnvelopeError) {
    return tr("part-of-the-encrypted-data-is-damaged-or-written-with-another-key");
  }
  return error instanceof Error && error.message ? error.message : String(error);
}

/** One unlock attempt at a time, each ending in an answer on the screen, a raised error included. */
export function useUnlockAttempt() {
  const [error, setError] = useState("");
  const { busy, run } = useBusyRunner();
  const attempt = (task: () => Promise<void>) =>
    run(async () => {
      setError("");
      try {
        await task();
      } catch (failure) {
        setError(unlockFailureText(failure));
      }
    });
  return { busy, error, setError, attempt };
}

/**
 * An unlock screen with two doors: which one is shown, the password and phrase typed into them, and
 * the attempt under way. Changing doors clears the last error.
 */
export function useUnlockDoors() {
  const [mode, setMode] = useState<"password" | "recovery">("password");
  const [password, setPassword] = useState("");
  const [phrase, setPhrase] = useState("");
  const unlock = useUnlockAttempt();
  const switchTo = (target: "password" | "recovery") => {
    setMode(target);
    unlock.setError("");
  };
  return { mode, switchTo, password, setPassword, phrase, setPhrase, ...unlock };
}

/** Focuses the field on mount and whenever `again` changes. */
export function useFocusOn(again: unknown, enabled = true) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (enabled) field.current?.focus();
  }, [again, enabled]);
  return field;
}

/** The unlock card and the line under it. */
export function UnlockCard({
  heading,
  footer,
  children,
}: {
  heading: string;
  footer?: string;
  children: ReactNode;
}) {
  return (
    <div className="unlock">
      <div className="unlock-card">
        <h1 className="unlock-heading">{heading}</h1>
        {children}
      </div>
      {footer && <p className="unlock-footer">{footer}</p>}
    </div>
  );
}

/** The screen's error line, an alert while shown. */
export function ErrorLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p className="unlock-error" role="alert">
      {text}
    </p>
  );
}
