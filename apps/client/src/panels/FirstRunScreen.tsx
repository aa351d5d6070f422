import { useState } from "react";
import { sealSpace } from "@mivo/core";
import { accountFromPhrase, writeAccount } from "../cloud/accountPhrase";
import { readAccount } from "../cloud/accountReads";
import { tr } from "../i18n";
import { clearFirstSpaceLeftovers } from "../storage/firstSpace";
import { rememberKey, writeSpaceEnvelope } from "../storage/keyStore";
import { LEGACY_SPACE_ID } from "../storage/spaces";
import { FirstRunCard, NewSpaceFields, useFirstRunForm } from "./firstRunParts";
import { PhraseForm } from "./secretForms";

/** The first space of an installation that holds an account: its phrase becomes the recovery door. */
export function FirstRunScreen({ onComplete }: { onComplete: () => void }) {
  const [account] = useState(readAccount);
  const [phrase, setPhrase] = useState("");
  const [confirmed, setConfirmed] = useState<string | null>(null);
  const form = useFirstRunForm();
  const { setError, run } = form;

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

  const create = () =>
    form.create(() =>
      form.complete(async () => {
        const sealed = await sealSpace(form.password, confirmed);
        await clearFirstSpaceLeftovers();
        // The envelope before the registry: an interruption leaves an orphan envelope at worst.
        writeSpaceEnvelope(LEGACY_SPACE_ID, sealed.envelope);
        rememberKey(LEGACY_SPACE_ID, sealed.masterKey);
        if (account) writeAccount(account);
      }, onComplete),
    );

  if (confirmed === null) {
    return (
      <FirstRunCard>
        <h2>{tr("restore-account")}</h2>
        <p>{tr("enter-your-account-phrase-to-create-the-first-encrypted-space")}</p>
        <PhraseForm
          label={tr("account-recovery-phrase")}
          value={phrase}
          onChange={setPhrase}
          error={form.error}
          busy={form.busy}
          ready={!!phrase.trim()}
          submitLabel={tr("continue")}
          onSubmit={() => void confirm()}
        />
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
        form={form}
        passwordLabel={tr("space-password")}
        submitLabel={tr("create-space")}
        onSubmit={create}
      />
    </FirstRunCard>
  );
}
