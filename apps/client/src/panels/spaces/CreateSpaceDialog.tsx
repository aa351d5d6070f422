import { useId, useState } from "react";
import { sealSpace, sealSpaceWithVault, ulid, type SpaceKeyEnvelope } from "@mivo/core";
import { cloudMasterKey, readAccount } from "../../cloud/accountReads";
import { tr } from "../../i18n";
import { isSpaceLocked, writeSpaceEnvelope } from "../../storage/keyStore";
import { localVaultKey } from "../../storage/localVault";
import { listSpaces, switchSpace } from "../../storage/spaces";
import { enterRuns } from "../../ui/ModalActions";
import { useBackdropClose } from "../../ui/useBackdropClose";
import { useBusyRunner } from "../../ui/useBusyRunner";
import { useEscapeClose } from "../../ui/useEscapeClose";
import { creationFailure, newPasswordProblem } from "../firstRunParts";
import { SECRET_FIELD } from "../unlockParts";
import { enrolSpace } from "./enrolSpace";
import { spaceServices, type SpaceServices } from "./spaceServices";

/** How a new space gets its key: through the account, the vault, or a password of its own. */
export type CreationMode = "account" | "vault" | "phrase";

/** The mode the keys in memory allow, in order: account, vault, account phrase. */
export function creationMode(): CreationMode {
  if (cloudMasterKey()) return "account";
  if (localVaultKey()) return "vault";
  return "phrase";
}

const HINTS = {
  account: "the-space-key-is-kept-in-your-account-keyring-and-reaches-your-other-devices",
  vault: "new-spaces-use-the-local-vault-password",
  phrase: "use-this-password-to-open-the-space-your-account-phrase-remains-the-recovery-key",
} as const;

/** A fresh id that neither the registry nor a stray envelope uses. */
function freshSpaceId(): string {
  const taken = new Set(listSpaces().map((space) => space.id));
  let id = ulid();
  while (taken.has(id) || isSpaceLocked(id)) id = ulid();
  return id;
}

/** Writes the new space's envelope and entry, then opens it; the envelope goes when that fails. */
function enrolAndSwitch(name: string, envelope: SpaceKeyEnvelope): void {
  const id = freshSpaceId();
  const result = enrolSpace(id, name, () => {
    writeSpaceEnvelope(id, envelope);
    return true;
  });
  if (result !== "enrolled") throw new Error(tr("could-not-create-space"));
  switchSpace(id);
}

/** The account-phrase mode's checks, in order; null when creation may go on. */
async function phraseProblem(
  phraseMatchesAccount: SpaceServices["phraseMatchesAccount"],
  password: string,
  repeat: string,
  phrase: string,
) {
  if (!readAccount()) return tr("create-an-account-in-settings-first");
  if (!(await phraseMatchesAccount(phrase))) return tr("incorrect-account-phrase");
  return newPasswordProblem(password, repeat);
}

/** A new encrypted space; on success the page switches to it and reloads. */
export function CreateSpaceDialog({ onCancel }: { onCancel: () => void }) {
  const mode = creationMode();
  const services = spaceServices.use();
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [phrase, setPhrase] = useState("");
  const [error, setError] = useState("");
  const { busy: working, run } = useBusyRunner();
  // Switched: the page reloads once the records are kept, and until then a second press (a double
  // click, Enter) would make a second space.
  const [switching, setSwitching] = useState(false);
  const busy = working || switching;
  const id = useId();
  const backdrop = useBackdropClose(onCancel);
  useEscapeClose(onCancel);

  const ready =
    !busy &&
    name.trim() !== "" &&
    (mode !== "phrase" || (password !== "" && repeat !== "" && phrase.trim() !== ""));

  const create = () =>
    run(async () => {
      if (!ready) return;
      setError("");
      const acting = creationMode();
      try {
        if (acting === "account") {
          const created = await services.createCloudSpace(name.trim());
          if (created === null) {
            setError(tr("could-not-create-space"));
            return;
          }
          switchSpace(created);
          setSwitching(true);
          return;
        }
        if (acting === "vault") {
          const sealed = await sealSpaceWithVault(localVaultKey()!);
          enrolAndSwitch(name, sealed.envelope);
          setSwitching(true);
          return;
        }
        const problem = await phraseProblem(
          services.phraseMatchesAccount,
          password,
          repeat,
          phrase,
        );
        if (problem) {
          setError(problem);
          return;
        }
        const sealed = await sealSpace(password, phrase);
        enrolAndSwitch(name, sealed.envelope);
        setSwitching(true);
      } catch (failure) {
        setError(creationFailure(failure));
      }
    });

  const submitOnEnter = enterRuns(() => void create());
  return (
    <div className="modal-backdrop" {...backdrop}>
      <div
        className="modal create-space-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
      >
        <h3 id={`${id}-title`}>{tr("new-encrypted-space")}</h3>
        <p className="modal-note">{tr(HINTS[mode])}</p>
        <div className="modal-row">
          <label htmlFor={`${id}-name`}>{tr("name")}</label>
          <input
            id={`${id}-name`}
            type="text"
            autoFocus
            autoComplete="off"
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={submitOnEnter}
          />
        </div>
        {mode === "phrase" && (
          <>
            <div className="modal-row">
              <label htmlFor={`${id}-password`}>{tr("password")}</label>
              <input
                id={`${id}-password`}
                type="password"
                autoComplete="new-password"
                {...SECRET_FIELD}
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
            </div>
            <div className="modal-row">
              <label htmlFor={`${id}-repeat`}>{tr("repeat-password")}</label>
              <input
                id={`${id}-repeat`}
                type="password"
                autoComplete="new-password"
                {...SECRET_FIELD}
                value={repeat}
                onChange={(event) => setRepeat(event.target.value)}
              />
            </div>
            <div className="modal-row">
              <label htmlFor={`${id}-phrase`}>{tr("account-phrase")}</label>
              <textarea
                id={`${id}-phrase`}
                rows={3}
                autoComplete="off"
                {...SECRET_FIELD}
                value={phrase}
                onChange={(event) => setPhrase(event.target.value)}
              />
            </div>
          </>
        )}
        {error && (
          <p className="modal-error" role="alert">
            {error}
          </p>
        )}
        <div className="modal-actions">
          <button type="button" disabled={busy} onClick={onCancel}>
            {tr("cancel")}
          </button>
          <button type="button" className="primary" disabled={!ready} onClick={() => void create()}>
            {busy ? tr("creating") : tr("create")}
          </button>
        </div>
      </div>
    </div>
  );
}
