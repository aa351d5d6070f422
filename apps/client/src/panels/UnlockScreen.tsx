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
import { spaceName } from "../storage/spaces";
import { PasswordField, PasswordForm, PhraseForm } from "./secretForms";
import {
  MIN_PASSWORD,
  UnlockCard,
  unknownWordsMessage,
  useUnlockDoors,
  useFocusOn,
} from "./unlockParts";

/** Opens the active space sealed by its own password, or resets that password by the phrase. */
export function UnlockScreen({ onUnlocked }: { onUnlocked: () => void }) {
  const doors = useUnlockDoors();
  const { mode, password, phrase, busy, error, setError, attempt } = doors;
  const [next, setNext] = useState("");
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

  return (
    <UnlockCard
      heading={spaceName(SPACE_ID)}
      footer={tr(
        "this-spaces-data-is-encrypted-without-the-password-or-phrase-no-one-can-open-it-not-even-mivo",
      )}
    >
      {mode === "password" ? (
        <>
          <p>{tr("this-space-is-password-protected")}</p>
          <PasswordForm
            ref={field}
            label={tr("password")}
            autoComplete="off"
            value={password}
            onChange={doors.setPassword}
            error={error}
            busy={busy}
            ready={!!password}
            submitLabel={tr("open")}
            busyLabel={tr("opening")}
            onSubmit={() => void openByPassword()}
          />
          <button type="button" className="link" onClick={() => doors.switchTo("recovery")}>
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
          <PhraseForm
            label={tr("twelve-words-separated-by-spaces")}
            value={phrase}
            onChange={doors.setPhrase}
            error={error}
            busy={busy}
            ready
            submitLabel={tr("open-and-change-password")}
            busyLabel={tr("opening")}
            onSubmit={openByPhrase}
          >
            <PasswordField
              label={tr("new-password")}
              autoComplete="new-password"
              value={next}
              onChange={setNext}
            />
          </PhraseForm>
          <button type="button" className="link" onClick={() => doors.switchTo("password")}>
            {tr("back-to-password")}
          </button>
        </>
      )}
    </UnlockCard>
  );
}
