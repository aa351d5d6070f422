import { useState } from "react";
import { sealSpace } from "@mivo/core";
import { accountFromPhrase, writeAccount } from "../cloud/accountPhrase";
import { readAccount } from "../cloud/accountReads";
import { tr } from "../i18n";
import { recordsKept } from "../storage/durableRecords";
import { clearFirstSpaceLeftovers } from "../storage/firstSpace";
import { rememberKey, writeSpaceEnvelope } from "../storage/keyStore";
import { initialiseFirstSpace, LEGACY_SPACE_ID } from "../storage/spaces";
import { useBusyRunner } from "../ui/useBusyRunner";
import { creationFailure, FirstRunCard, NewSpaceFields, newPasswordProblem } from "./firstRunParts";
import { ErrorLine, SECRET_FIELD } from "./unlockParts";

/** The first space of an installation that holds an account: its phrase becomes the recovery door. */
export function FirstRunScreen({ onComplete }: { onComplete: () => void }) {
  const [account] = useState(readAccount);
  const [phrase, setPhrase] = useState("");
  const [confirmed, setConfirmed] = useState<string | null>(null);
  const [name, setName] = useState("Space");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [error, setError] = useState("");
  const { busy, run } = useBusyRunner();

  const confirm = () =>
    run(async () => {
      setError("");
      let id: string | null = null;
      try {
        id = (await accountFromPhrase(phrase)).id;
      } catch {
        id = null;
      }
      if (!account || id !== account.id) {
        setError(tr("the-phrase-does-not-match-re-enter-all-twelve-words"));
        return;
      }
      setConfirmed(phrase);
      setPhrase("");
    });

  const create = () => {
    const problem = newPasswordProblem(password, repeat);
    if (problem) return setError(problem);
    setError("");
    void run(async () => {
      try {
        const sealed = await sealSpace(password, confirmed);
        await clearFirstSpaceLeftovers();
        // The envelope before the registry: an interruption leaves an orphan envelope at worst.
        writeSpaceEnvelope(LEGACY_SPACE_ID, sealed.envelope);
        rememberKey(LEGACY_SPACE_ID, sealed.masterKey);
        if (account) writeAccount(account);
        initialiseFirstSpace(name);
        // Done means done: the records must outlive a crash in the next seconds.
        await recordsKept();
      } catch (failure) {
        setError(creationFailure(failure));
        return;
      }
      onComplete();
    });
  };

  if (confirmed === null) {
    return (
      <FirstRunCard>
        <h2>{tr("restore-account")}</h2>
        <p>{tr("enter-your-account-phrase-to-create-the-first-encrypted-space")}</p>
        <textarea
          rows={3}
          {...SECRET_FIELD}
          aria-label={tr("account-recovery-phrase")}
          placeholder={tr("account-recovery-phrase")}
          value={phrase}
          onChange={(event) => setPhrase(event.target.value)}
        />
        <ErrorLine text={error} />
        <button
          type="button"
          className="primary"
          disabled={busy || !phrase.trim()}
          onClick={() => void confirm()}
        >
          {tr("continue")}
        </button>
      </FirstRunCard>
    );
  }

  return (
    <FirstRunCard>
      <h2>{tr("first-space")}</h2>
      <p>
        {tr(
          "mivo-does-not-create-unencrypted-spaces-choose-a-long-password-the-account-phrase-remains-the-recovery-method",
        )}
      </p>
      <NewSpaceFields
        passwordLabel={tr("space-password")}
        name={name}
        password={password}
        repeat={repeat}
        error={error}
        busy={busy}
        onName={setName}
        onPassword={setPassword}
        onRepeat={setRepeat}
        onSubmit={create}
        submitLabel={tr("create-space")}
      />
    </FirstRunCard>
  );
}
