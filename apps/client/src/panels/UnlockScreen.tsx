import { useState } from "react";
import { resetPasswordWithRecovery, unknownPhraseWords, unlockWithPassword } from "@mivo/core";
import { tr } from "../i18n";
import {
  isPasswordSpaceEnvelope,
  rememberKey,
  spaceEnvelope,
  writeSpaceEnvelope,
} from "../storage/keyStore";
import { SPACE_ID } from "../storage/persistence";
import { activeSpace } from "../storage/spaces";
import {
  ErrorLine,
  MIN_PASSWORD,
  SECRET_FIELD,
  UnlockCard,
  unknownWordsMessage,
  useUnlockAttempt,
  useFocusOn,
} from "./unlockParts";

/** Opens the active space sealed by its own password, or resets that password by the phrase. */
export function UnlockScreen({ onUnlocked }: { onUnlocked: () => void }) {
  const [mode, setMode] = useState<"password" | "recovery">("password");
  const [password, setPassword] = useState("");
  const [phrase, setPhrase] = useState("");
  const [next, setNext] = useState("");
  const { busy, error, setError, attempt } = useUnlockAttempt();
  const field = useFocusOn(mode, mode === "password");
  const envelope = spaceEnvelope(SPACE_ID);
  if (!isPasswordSpaceEnvelope(envelope)) return null;

  const openByPassword = () =>
    attempt(async () => {
      const key = await unlockWithPassword(envelope, password);
      if (!key) {
        setError(tr("incorrect-password"));
        return;
      }
      rememberKey(SPACE_ID, key);
      onUnlocked();
    });

  const openByPhrase = () => {
    const unknown = unknownWordsMessage(unknownPhraseWords(phrase));
    if (unknown) return setError(unknown);
    if (next.length < MIN_PASSWORD) {
      return setError(tr("use-at-least-12-characters-preferably-several-words"));
    }
    void attempt(async () => {
      const renewed = await resetPasswordWithRecovery(envelope, phrase, next);
      if (!renewed) {
        setError(tr("incorrect-recovery-phrase"));
        return;
      }
      writeSpaceEnvelope(SPACE_ID, renewed);
      const key = await unlockWithPassword(renewed, next);
      if (!key) {
        setError(tr("could-not-open-with-the-new-password"));
        return;
      }
      rememberKey(SPACE_ID, key);
      onUnlocked();
    });
  };

  const switchTo = (target: "password" | "recovery") => {
    setMode(target);
    setError("");
  };

  return (
    <UnlockCard
      heading={activeSpace().name}
      footer={tr(
        "this-spaces-data-is-encrypted-without-the-password-or-phrase-no-one-can-open-it-not-even-mivo",
      )}
    >
      {mode === "password" ? (
        <>
          <p>{tr("this-space-is-password-protected")}</p>
          <input
            ref={field}
            type="password"
            autoComplete="off"
            {...SECRET_FIELD}
            placeholder={tr("password")}
            aria-label={tr("password")}
            value={password}
            onChange={(event) => setPassword(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !busy && password) void openByPassword();
            }}
          />
          <ErrorLine text={error} />
          <button
            type="button"
            className="primary"
            disabled={busy || !password}
            onClick={() => void openByPassword()}
          >
            {busy ? tr("opening") : tr("open")}
          </button>
          <button type="button" className="link" onClick={() => switchTo("recovery")}>
            {tr("forgot-your-password-use-recovery-phrase")}
          </button>
        </>
      ) : (
        <>
          <p>
            {tr(
              "enter-the-twelve-words-saved-when-you-set-the-password-then-choose-a-new-password",
            )}
          </p>
          <textarea
            rows={3}
            {...SECRET_FIELD}
            placeholder={tr("twelve-words-separated-by-spaces")}
            aria-label={tr("twelve-words-separated-by-spaces")}
            value={phrase}
            onChange={(event) => setPhrase(event.target.value)}
          />
          <input
            type="password"
            autoComplete="new-password"
            {...SECRET_FIELD}
            placeholder={tr("new-password")}
            aria-label={tr("new-password")}
            value={next}
            onChange={(event) => setNext(event.target.value)}
          />
          <ErrorLine text={error} />
          <button type="button" className="primary" disabled={busy} onClick={openByPhrase}>
            {busy ? tr("opening") : tr("open-and-change-password")}
          </button>
          <button type="button" className="link" onClick={() => switchTo("password")}>
            {tr("back-to-password")}
          </button>
        </>
      )}
    </UnlockCard>
  );
}
