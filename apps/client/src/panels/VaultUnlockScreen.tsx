import { unknownPhraseWords } from "@mivo/core";
import { tr } from "../i18n";
import { unlockLocalVaultWithPassword, unlockLocalVaultWithRecovery } from "../storage/localVault";
import { SPACE_ID } from "../storage/persistence";
import { spaceName } from "../storage/spaces";
import { FingerprintChoice, PasswordForm, PhraseForm } from "./secretForms";
import { UnlockCard, unknownWordsMessage, useUnlockDoors, useFocusOn } from "./unlockParts";
import { useBiometricUnlock } from "./useBiometricUnlock";

/** Opens the local vault and the active space by the vault password, the recovery code or a fingerprint. */
export function VaultUnlockScreen({ onUnlocked }: { onUnlocked: () => void }) {
  const doors = useUnlockDoors();
  const { mode, password, phrase, busy, error, setError, attempt } = doors;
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

  return (
    <UnlockCard
      heading={spaceName(SPACE_ID)}
      footer={tr("the-local-vault-is-encrypted-on-this-device-cloud-is-optional")}
    >
      {mode === "password" ? (
        <>
          <p>{tr("this-local-vault-is-password-protected")}</p>
          <PasswordForm
            ref={field}
            label={tr("local-password")}
            autoComplete="current-password"
            value={password}
            onChange={doors.setPassword}
            error={error || fingerprint.message}
            busy={busy}
            ready={!!password}
            submitLabel={tr("open")}
            busyLabel={tr("opening")}
            onSubmit={() => void openByPassword()}
          >
            <FingerprintChoice fingerprint={fingerprint} className="check-row" />
          </PasswordForm>
          {fingerprint.stored && (
            <button type="button" onClick={() => void fingerprint.openFingerprint()}>
              {tr("use-fingerprint")}
            </button>
          )}
          <button type="button" className="link" onClick={() => doors.switchTo("recovery")}>
            {tr("forgot-your-password-use-recovery-phrase")}
          </button>
        </>
      ) : (
        <>
          <p>{tr("enter-your-recovery-code-to-open-the-local-vault")}</p>
          <PhraseForm
            label={tr("twelve-words-separated-by-spaces")}
            value={phrase}
            onChange={doors.setPhrase}
            error={error || fingerprint.message}
            busy={busy}
            ready={!!phrase.trim()}
            submitLabel={tr("open")}
            busyLabel={tr("opening")}
            onSubmit={openByPhrase}
          />
          <button type="button" className="link" onClick={() => doors.switchTo("password")}>
            {tr("back-to-password")}
          </button>
        </>
      )}
    </UnlockCard>
  );
}
