import { useState } from "react";
import { unknownPhraseWords } from "@mivo/core";
import { tr } from "../i18n";
import { unlockLocalVaultWithPassword, unlockLocalVaultWithRecovery } from "../storage/localVault";
import { SPACE_ID } from "../storage/persistence";
import { activeSpace } from "../storage/spaces";
import {
  ErrorLine,
  SECRET_FIELD,
  UnlockCard,
  unknownWordsMessage,
  useUnlockAttempt,
  useFocusOn,
} from "./unlockParts";
import { useBiometricUnlock } from "./useBiometricUnlock";

/** Opens the local vault and the active space by the vault password, the recovery code or a fingerprint. */
export function VaultUnlockScreen({ onUnlocked }: { onUnlocked: () => void }) {
  const [mode, setMode] = useState<"password" | "recovery">("password");
  const [password, setPassword] = useState("");
  const [phrase, setPhrase] = useState("");
  const { busy, error, setError, attempt } = useUnlockAttempt();
  const fingerprint = useBiometricUnlock("vault", async (kept) => {
    const opened = await unlockLocalVaultWithPassword(kept, SPACE_ID);
    if (opened) onUnlocked();
    return opened;
  });
  // A focused field would raise the on-screen keyboard under the fingerprint prompt.
  const field = useFocusOn(mode, mode === "password" && !fingerprint.stored);

  const openByPassword = () =>
    attempt(async () => {
      if (!(await unlockLocalVaultWithPassword(password, SPACE_ID))) {
        setError(tr("incorrect-password"));
        return;
      }
      await fingerprint.afterPassword(password);
      onUnlocked();
    });

  const openByPhrase = () => {
    const unknown = unknownWordsMessage(unknownPhraseWords(phrase));
    if (unknown) return setError(unknown);
    void attempt(async () => {
      if (!(await unlockLocalVaultWithRecovery(phrase, SPACE_ID))) {
        setError(tr("incorrect-recovery-phrase"));
        return;
      }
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
      footer={tr("the-local-vault-is-encrypted-on-this-device-cloud-is-optional")}
    >
      {mode === "password" ? (
        <>
          <p>{tr("this-local-vault-is-password-protected")}</p>
          <input
            ref={field}
            type="password"
            autoComplete="current-password"
            {...SECRET_FIELD}
            placeholder={tr("local-password")}
            aria-label={tr("local-password")}
            value={password}
            onChange={(event) => setPassword(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !busy && password) void openByPassword();
            }}
          />
          {fingerprint.offer && (
            <label className="check-row">
              <input
                type="checkbox"
                checked={fingerprint.remember}
                onChange={(event) => fingerprint.setRemember(event.target.checked)}
              />
              {tr("unlock-with-fingerprint-next-time")}
            </label>
          )}
          <ErrorLine text={error || fingerprint.message} />
          <button
            type="button"
            className="primary"
            disabled={busy || !password}
            onClick={() => void openByPassword()}
          >
            {busy ? tr("opening") : tr("open")}
          </button>
          {fingerprint.stored && (
            <button type="button" onClick={() => void fingerprint.openFingerprint()}>
              {tr("use-fingerprint")}
            </button>
          )}
          <button type="button" className="link" onClick={() => switchTo("recovery")}>
            {tr("forgot-your-password-use-recovery-phrase")}
          </button>
        </>
      ) : (
        <>
          <p>{tr("enter-your-recovery-code-to-open-the-local-vault")}</p>
          <textarea
            rows={3}
            {...SECRET_FIELD}
            placeholder={tr("twelve-words-separated-by-spaces")}
            aria-label={tr("twelve-words-separated-by-spaces")}
            value={phrase}
            onChange={(event) => setPhrase(event.target.value)}
          />
          <ErrorLine text={error || fingerprint.message} />
          <button
            type="button"
            className="primary"
            disabled={busy || !phrase.trim()}
            onClick={openByPhrase}
          >
            {busy ? tr("opening") : tr("open")}
          </button>
          <button type="button" className="link" onClick={() => switchTo("password")}>
            {tr("back-to-password")}
          </button>
        </>
      )}
    </UnlockCard>
  );
}
