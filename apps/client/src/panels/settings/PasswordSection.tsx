import { useState } from "react";
import { changePassword, sealSpace, unknownPhraseWords, type SealedSpace } from "@mivo/core";
import { downloadBlob } from "../../backup/downloadBlob";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { tr } from "../../i18n";
import {
  isPasswordSpaceEnvelope,
  isSpaceLocked,
  isVaultSpaceEnvelope,
  spaceEnvelope,
  writeSpaceEnvelope,
} from "../../storage/keyStore";
import { recordsKept } from "../../storage/durableRecords";
import { holdsContent } from "../../storage/lifecycle";
import { changeLocalVaultPassword, resetLocalVaultPassword } from "../../storage/localVault";
import { createSpaceKeyPackage } from "../../storage/spaceKeyFile";
import { spaceName } from "../../storage/spaces";
import { useBusyRunner } from "../../ui/useBusyRunner";
import { newPasswordProblem } from "../firstRunParts";
import { MIN_PASSWORD, unknownWordsMessage, useUnlockAttempt } from "../unlockParts";
import { spaceServices } from "../spaces/spaceServices";
import { SecretField, SettingsBlock, SettingsNote } from "./settingsParts";
import { spaceKeyFileName } from "./spaceKeyFileName";

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : "";
}

/** Setting a password on an empty plain space: the fields, the phrase shown once, the restart. */
/** Cancel and the form's own button, which shows its busy text while the work runs. */
function FormButtons(props: {
  busy: boolean;
  label: string;
  busyLabel?: string;
  onCancel(): void;
  onConfirm(): void;
}) {
  return (
    <div className="settings-actions">
      <button type="button" onClick={props.onCancel}>
        {tr("cancel")}
      </button>
      <button type="button" className="primary" disabled={props.busy} onClick={props.onConfirm}>
        {props.busy && props.busyLabel ? props.busyLabel : props.label}
      </button>
    </div>
  );
}

function SetPassword() {
  const { workspace } = pageSpace();
  const spaces = spaceServices.use();
  // Read live, by the very test the lock itself applies.
  const hasContent = useQuery(() => holdsContent(workspace));
  const [step, setStep] = useState<"idle" | "setting" | "phrase">("idle");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  // Held in memory only: leaving the settings before the restart drops it and changes nothing.
  const [sealed, setSealed] = useState<SealedSpace | null>(null);
  const [error, setError] = useState("");
  const { busy, run } = useBusyRunner();

  const seal = () =>
    run(async () => {
      if (password.length < MIN_PASSWORD) {
        setError(tr("use-at-least-12-characters-preferably-several-words"));
        return;
      }
      if (password !== repeat) {
        setError(tr("passwords-do-not-match-2"));
        return;
      }
      setError("");
      const made = await sealSpace(password);
      setPassword("");
      setRepeat("");
      setSealed(made);
      setStep("phrase");
    });

  const finish = () =>
    run(async () => {
      if (!sealed) return;
      try {
        // It refuses a space with content before closing anything, wipes, writes and reloads.
        await spaces.lockSpaceAndRestart(sealed.envelope);
      } catch (failure) {
        // The sentence around it ends with its own full stop.
        const reason = messageOf(failure).replace(/\.\s*$/, "");
        setError(
          reason ? tr("could-not-lock-space-reason", { reason }) : tr("could-not-lock-space"),
        );
      }
    });

  if (step === "phrase" && sealed) {
    return (
      <div className="settings-form">
        <p className="settings-hint">{tr("local-recovery-words-advice")}</p>
        <p className="settings-phrase">{sealed.recoveryPhrase}</p>
        <p className="settings-hint">{tr("lock-restarts-mivo-advice")}</p>
        <SettingsNote text={error} error />
        <button type="button" className="primary" disabled={busy} onClick={finish}>
          {busy ? tr("locking") : tr("saved-restart")}
        </button>
      </div>
    );
  }
  if (hasContent) {
    return (
      <p className="settings-hint">
        {tr(
          "this-space-already-contains-notes-and-cannot-be-encrypted-in-place-safely-export-a-backup-from-data-and-attach-it-in-a-new-password-protected-space",
        )}
      </p>
    );
  }
  if (step === "idle") {
    return (
      <button type="button" onClick={() => setStep("setting")}>
        {tr("set-password")}
      </button>
    );
  }
  return (
    <div className="settings-form">
      <SecretField label={tr("password")} value={password} onChange={setPassword} autoFocus />
      <SecretField
        label={tr("repeat-password")}
        value={repeat}
        onChange={setRepeat}
        onEnter={() => void seal()}
      />
      <SettingsNote text={error} error />
      <FormButtons
        busy={busy}
        label={tr("lock")}
        busyLabel={tr("locking")}
        onCancel={() => {
          setStep("idle");
          setPassword("");
          setRepeat("");
          setError("");
        }}
        onConfirm={() => void seal()}
      />
    </div>
  );
}

/** Changing the password door of a password space; the data and the phrase stay. */
function ChangeSpacePassword({ spaceId }: { spaceId: string }) {
  const [open, setOpen] = useState(false);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [done, setDone] = useState("");
  // A damaged door or a refused write raises: it is said, never left for a silent form.
  const { busy, error, setError, attempt } = useUnlockAttempt();

  const change = () =>
    attempt(async () => {
      if (next.length < MIN_PASSWORD) {
        setError(tr("use-at-least-12-characters-better-several-words"));
        return;
      }
      const envelope = spaceEnvelope(spaceId);
      const changed = isPasswordSpaceEnvelope(envelope)
        ? await changePassword(envelope, current, next)
        : null;
      if (!changed) {
        setError(tr("the-current-password-did-not-match"));
        return;
      }
      writeSpaceEnvelope(spaceId, changed);
      // Said changed only once a crash can no longer bring the old password back.
      await recordsKept();
      setOpen(false);
      setCurrent("");
      setNext("");
      setError("");
      setDone(tr("password-changed-the-recovery-phrase-is-the-same"));
    });

  if (!open) {
    return (
      <div className="settings-form">
        <button
          type="button"
          onClick={() => {
            setOpen(true);
            setDone("");
          }}
        >
          {tr("change-password")}
        </button>
        <SettingsNote text={done} />
      </div>
    );
  }
  return (
    <div className="settings-form">
      <SecretField label={tr("current")} value={current} onChange={setCurrent} autoFocus />
      <SecretField
        label={tr("new")}
        value={next}
        onChange={setNext}
        onEnter={() => void change()}
      />
      <SettingsNote text={error} error />
      <FormButtons
        busy={busy}
        label={tr("change")}
        busyLabel={tr("changing")}
        onCancel={() => {
          setOpen(false);
          setError("");
        }}
        onConfirm={() => void change()}
      />
    </div>
  );
}

/** The key file for another device, with what it can and cannot do. */
function KeyExport({ spaceId }: { spaceId: string }) {
  const [saved, setSaved] = useState(false);
  const exportKey = () => {
    const name = spaceName(spaceId);
    const text = createSpaceKeyPackage(spaceId, name);
    if (text === null) return;
    downloadBlob(new Blob([text], { type: "application/json" }), spaceKeyFileName(name));
    setSaved(true);
  };
  return (
    <div className="settings-form">
      <button type="button" onClick={exportKey}>
        {tr("key-for-another-device")}
      </button>
      {saved ? (
        <>
          <p className="settings-ok" role="status">
            {tr("key-file-saved-move-it-to-the-other-device-and-connect-it-there-under-spaces")}
          </p>
          <p className="settings-warning">{tr("exported-key-file-advice")}</p>
        </>
      ) : (
        <p className="settings-hint">
          {tr("a-password-alone-will-not-open-this-space-elsewhere-the-file-carries-the-key")}
        </p>
      )}
    </div>
  );
}

/** Changing the local vault's password, with the current one or the recovery code. */
function VaultPasswordForm({ mode }: { mode: "change" | "reset" }) {
  const [open, setOpen] = useState(false);
  const [secret, setSecret] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const [done, setDone] = useState("");
  const { busy, error, setError, attempt } = useUnlockAttempt();

  const save = () =>
    attempt(async () => {
      // Unknown words are reported before the slow derivation that would fail anyway.
      const unknown = mode === "reset" ? unknownWordsMessage(unknownPhraseWords(secret)) : null;
      const problem = unknown ?? newPasswordProblem(next, repeat);
      if (problem) {
        setError(problem);
        return;
      }
      const ok =
        mode === "change"
          ? await changeLocalVaultPassword(secret, next)
          : await resetLocalVaultPassword(secret, next);
      if (!ok) {
        setError(mode === "change" ? tr("incorrect-password") : tr("incorrect-recovery-phrase"));
        return;
      }
      setOpen(false);
      setSecret("");
      setNext("");
      setRepeat("");
      setError("");
      setDone(tr("local-vault-password-changed"));
    });

  if (!open) {
    return (
      <div className="settings-form">
        <button
          type="button"
          onClick={() => {
            setOpen(true);
            setDone("");
          }}
        >
          {mode === "change" ? tr("change-password") : tr("reset-password-with-recovery")}
        </button>
        <SettingsNote text={done} />
      </div>
    );
  }
  return (
    <div className="settings-form">
      {mode === "change" ? (
        <SecretField label={tr("current")} value={secret} onChange={setSecret} autoFocus />
      ) : (
        <label className="settings-field">
          <span className="settings-row-label">{tr("recovery-code")}</span>
          <textarea
            rows={3}
            autoFocus
            autoComplete="off"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            value={secret}
            onChange={(event) => setSecret(event.target.value)}
          />
        </label>
      )}
      <SecretField
        label={mode === "change" ? tr("new") : tr("new-password")}
        value={next}
        onChange={setNext}
      />
      <SecretField
        label={tr("repeat-password")}
        value={repeat}
        onChange={setRepeat}
        onEnter={() => void save()}
      />
      <SettingsNote text={error} error />
      <FormButtons
        busy={busy}
        label={tr("save")}
        onCancel={() => {
          setOpen(false);
          setError("");
        }}
        onConfirm={() => void save()}
      />
    </div>
  );
}

/** The open space's password: set one on an empty space, change it, or the vault's password. */
export function PasswordSection() {
  const { spaceId } = spaceServices.use();
  const envelope = spaceEnvelope(spaceId);
  const locked = isSpaceLocked(spaceId);
  let content;
  if (locked && isPasswordSpaceEnvelope(envelope)) {
    content = (
      <>
        <p className="settings-hint">
          {`«${spaceName(spaceId)}» под паролем: данные на диске зашифрованы, и сервер синхронизации видит только шифротекст.`}
        </p>
        <ChangeSpacePassword spaceId={spaceId} />
        <KeyExport spaceId={spaceId} />
      </>
    );
  } else if (locked && isVaultSpaceEnvelope(envelope)) {
    content = (
      <>
        <p className="settings-hint">{tr("new-spaces-use-the-local-vault-password")}</p>
        <VaultPasswordForm mode="change" />
        <VaultPasswordForm mode="reset" />
      </>
    );
  } else if (locked) {
    content = null;
  } else {
    content = (
      <>
        <p className="settings-hint">
          {tr(
            "the-password-encrypts-the-entire-space-without-it-or-the-recovery-phrase-nobody-including-mivo-can-open-the-data",
          )}
        </p>
        <SetPassword />
      </>
    );
  }
  return (
    <SettingsBlock title={tr("space-password")}>
      <div data-block="password">{content}</div>
    </SettingsBlock>
  );
}
