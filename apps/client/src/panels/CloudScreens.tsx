import { useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { tr } from "../i18n";
import { CloudError } from "../cloud/cloudApi";
import {
  createCloudAccount,
  isCloudSessionRejected,
  readCloudAccount,
  recoverCloudAccount,
  renewCloudSession,
  signInToCloud,
  signInToCloudWithPhrase,
  signOutOfCloud,
  subscribeCloud,
  unlockCloudWithPassword,
  unlockCloudWithPhrase,
} from "../cloud/pageCloud";
import {
  adoptCloudSpaces,
  createCloudSpace,
  needsRestartForActiveSpace,
} from "../cloud/pageCloudSpaces";
import { DEFAULT_SERVER_URL } from "../cloud/serverUrl";
import { restartSync } from "../sync/pageSync";
import { needsFirstSpaceSetup, reloadPage } from "../storage/spaces";
import { CopyButton } from "../ui/CopyButton";
import { enterRuns, ModalActions } from "../ui/ModalActions";
import { useBackdropClose } from "../ui/useBackdropClose";
import { useEscapeClose } from "../ui/useEscapeClose";
import { FirstRunCard, newPasswordProblem } from "./firstRunParts";
import {
  BusyButton,
  Captioned,
  FingerprintChoice,
  PasswordField,
  PasswordForm,
  PhraseField,
  PhraseForm,
} from "./secretForms";
import { ErrorLine, MIN_PASSWORD, SECRET_FIELD, UnlockCard, useFocusOn } from "./unlockParts";
import { useBiometricUnlock } from "./useBiometricUnlock";
import "./cloudScreens.css";

const CODE_TEXTS: Record<string, Parameters<typeof tr>[0]> = {
  offline: "cloud-no-connection",
  "server-without-accounts": "cloud-server-has-no-accounts-yet",
  "invalid-credentials": "cloud-wrong-account-or-password",
  "invalid-recovery-phrase": "incorrect-recovery-phrase",
  "registration-closed": "cloud-registration-closed",
  "envelope-mismatch": "cloud-account-damaged",
  "keyring-damaged": "cloud-keyring-damaged",
  "not-found": "cloud-no-such-account",
};

/** The first-run screen's sentence for a failure. */
export function explain(error: unknown): string {
  if (error instanceof CloudError) {
    const key = CODE_TEXTS[error.code];
    if (key) return tr(key);
    // A server older than accounts answers 404 with no code of its own.
    if (error.status === 404) return tr("cloud-server-has-no-accounts-yet");
    return error.message || error.code;
  }
  if (error instanceof Error) return error.message;
  return tr("cloud-something-went-wrong");
}

const isKeyringDamaged = (error: unknown) =>
  error instanceof CloudError && error.code === "keyring-damaged";

/** A code block that selects whole on a click, with its copy button under it. */
function CodeBlock({ text, className }: { text: string; className?: string }) {
  return (
    <div className="cloud-code">
      <pre
        className={`cloud-code-text ${className ?? ""}`}
        onClick={(event) => getSelection()?.selectAllChildren(event.currentTarget)}
      >
        {text}
      </pre>
      <CopyButton text={text} className="cloud-code-copy" />
    </div>
  );
}

/** A sign-in name as typed: nothing completes, capitalises or corrects it. */
function NameField(props: { label: string; value: string; onChange: (value: string) => void }) {
  return (
    <Captioned label={props.label}>
      <input
        type="text"
        autoComplete="username"
        {...SECRET_FIELD}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </Captioned>
  );
}

type Road = "choose" | "signup" | "phrase" | "signin" | "phrase-signin" | "recovery";

/**
 * The first launch's fork and the account's sign-in roads. Without `onLocal` (spaces an account
 * sealed, which only it opens) there is no road on this device alone, and none is offered.
 */
export function CloudFirstRunScreen({
  onLocal,
  onComplete,
}: {
  onLocal?: () => void;
  onComplete: () => void;
}) {
  const [road, setRoad] = useState<Road>("choose");
  const [name, setName] = useState("");
  const [account, setAccount] = useState("");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [phrase, setPhrase] = useState("");
  const [recoveryPhrase, setRecoveryPhrase] = useState("");
  const [confirmPhrase, setConfirmPhrase] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError("");
    try {
      await action();
    } catch (failure) {
      setError(explain(failure));
    } finally {
      setBusy(false);
    }
  };
  const go = (next: Road) => {
    setError("");
    setRoad(next);
  };

  const continueIntoApp = () => {
    if (needsRestartForActiveSpace()) reloadPage();
    else onComplete();
  };

  const enterWithSpaces = async () => {
    await adoptCloudSpaces();
    if (needsFirstSpaceSetup() && (await createCloudSpace(tr("space"))) === null) {
      setError(tr("cloud-could-not-create-space"));
      return;
    }
    continueIntoApp();
  };

  const startSignUp = () => {
    if (busy) return;
    const problem = newPasswordProblem(password, repeat);
    if (problem) return setError(problem);
    void run(async () => {
      const created = await createCloudAccount(DEFAULT_SERVER_URL, name.trim() || "mivo", password);
      setAccount(created.account.publicId);
      setRecoveryPhrase(created.recoveryPhrase);
      setRoad("phrase");
    });
  };

  const finishSignUp = () => {
    if (busy || !confirmPhrase.trim()) return;
    if (confirmPhrase.trim().toLowerCase() !== recoveryPhrase.toLowerCase()) {
      return setError(tr("the-phrase-does-not-match-re-enter-all-twelve-words"));
    }
    void run(async () => {
      if ((await createCloudSpace(tr("space"))) === null) {
        setError(tr("cloud-could-not-create-space"));
        return;
      }
      continueIntoApp();
    });
  };

  const signIn = () => {
    if (busy || !account.trim() || !password) return;
    void run(async () => {
      await signInToCloud(DEFAULT_SERVER_URL, account.trim(), password);
      await enterWithSpaces();
    });
  };

  const signInWithPhrase = () => {
    if (busy || !account.trim() || !phrase.trim()) return;
    void run(async () => {
      await signInToCloudWithPhrase(DEFAULT_SERVER_URL, account.trim(), phrase);
      await enterWithSpaces();
    });
  };

  const recover = () => {
    if (busy || !account.trim() || !phrase.trim() || !password) return;
    if (password.length < MIN_PASSWORD) {
      return setError(tr("use-at-least-12-characters-preferably-several-words"));
    }
    void run(async () => {
      await recoverCloudAccount(DEFAULT_SERVER_URL, account.trim(), phrase, password);
      await enterWithSpaces();
    });
  };

  const back = (to: Road) => (
    <button type="button" className="link" disabled={busy} onClick={() => go(to)}>
      {tr("back")}
    </button>
  );
  const primary = (label: string, busyLabel: string, disabled: boolean, action: () => void) => (
    <BusyButton
      busy={busy}
      ready={!disabled}
      label={label}
      busyLabel={busyLabel}
      onClick={action}
    />
  );
  const idField = () => (
    <NameField label={tr("sign-in-id")} value={account} onChange={setAccount} />
  );
  const wordsField = (onSubmit?: () => void) => (
    <PhraseField
      captioned
      label={tr("twelve-words-separated-by-spaces")}
      value={phrase}
      onChange={setPhrase}
      onKeyDown={onSubmit && enterRuns(onSubmit)}
    />
  );

  let body: ReactNode;
  if (road === "choose") {
    body = (
      <>
        <h2>{tr("welcome-to-mivo")}</h2>
        <p>{tr("notes-tasks-and-a-board-in-one-place-choose-how-to-begin")}</p>
        <div className="cloud-choices">
          <button type="button" className="primary" onClick={() => go("signup")}>
            {tr("create-a-mivo-account")}
          </button>
          <button type="button" disabled={busy} onClick={() => go("signin")}>
            {tr("i-already-use-mivo")}
          </button>
          {onLocal && (
            <button type="button" className="link" onClick={onLocal}>
              {tr("start-on-this-device-only")}
            </button>
          )}
        </div>
      </>
    );
  } else if (road === "signup") {
    body = (
      <>
        <h2>{tr("create-a-mivo-account")}</h2>
        <p>{tr("your-notes-sync-between-your-devices-and-stay-encrypted-mivo-cannot-read-them")}</p>
        <NameField
          label={tr("choose-a-login")}
          value={name}
          onChange={(value) => setName(value.toLowerCase())}
        />
        <p className="cloud-hint">
          {tr("this-is-not-your-name-your-sign-in-id-is-issued-on-the-next-screen")}
        </p>
        <PasswordField
          captioned
          label={tr("password")}
          autoComplete="new-password"
          value={password}
          onChange={setPassword}
        />
        <PasswordField
          captioned
          label={tr("repeat-password")}
          autoComplete="new-password"
          value={repeat}
          onChange={setRepeat}
          onKeyDown={enterRuns(startSignUp)}
        />
        {primary(tr("continue"), tr("creating"), !name.trim() || !password || !repeat, startSignUp)}
        {back("choose")}
      </>
    );
  } else if (road === "phrase") {
    body = (
      <>
        <h2>{tr("save-your-recovery-phrase")}</h2>
        <p>{tr("your-sign-in-id-write-it-down-too")}</p>
        <CodeBlock text={account} />
        <p>
          {tr(
            "these-twelve-words-are-the-only-way-back-if-you-forget-your-password-write-them-on-paper-they-are-shown-once",
          )}
        </p>
        <CodeBlock text={recoveryPhrase} className="recovery-phrase" />
        <PhraseField
          captioned
          label={tr("repeat-the-phrase")}
          value={confirmPhrase}
          onChange={setConfirmPhrase}
          onKeyDown={enterRuns(finishSignUp)}
        />
        {primary(tr("start-mivo"), tr("creating"), !confirmPhrase.trim(), finishSignUp)}
      </>
    );
  } else if (road === "signin") {
    body = (
      <>
        <h2>{tr("i-already-use-mivo")}</h2>
        <p>{tr("sign-in-and-this-device-picks-up-your-spaces-by-itself")}</p>
        {idField()}
        <PasswordField
          captioned
          label={tr("password")}
          autoComplete="current-password"
          value={password}
          onChange={setPassword}
          onKeyDown={enterRuns(signIn)}
        />
        {primary(tr("open"), tr("opening"), !account.trim() || !password, signIn)}
        <button type="button" className="link" disabled={busy} onClick={() => go("phrase-signin")}>
          {tr("sign-in-with-your-recovery-phrase")}
        </button>
        <button type="button" className="link" disabled={busy} onClick={() => go("recovery")}>
          {tr("forgot-your-password-use-recovery-phrase")}
        </button>
        {back("choose")}
      </>
    );
  } else if (road === "phrase-signin") {
    body = (
      <>
        <h2>{tr("sign-in-with-your-recovery-phrase")}</h2>
        <p>{tr("the-twelve-words-open-this-device-your-password-stays-as-it-is")}</p>
        {idField()}
        {wordsField(signInWithPhrase)}
        {primary(tr("open"), tr("opening"), !account.trim() || !phrase.trim(), signInWithPhrase)}
        {back("signin")}
      </>
    );
  } else {
    body = (
      <>
        <h2>{tr("recover-your-account")}</h2>
        <p>
          {tr("enter-the-twelve-words-saved-when-you-set-the-password-then-choose-a-new-password")}
        </p>
        {idField()}
        {wordsField()}
        <PasswordField
          captioned
          label={tr("new-password")}
          autoComplete="new-password"
          value={password}
          onChange={setPassword}
          onKeyDown={enterRuns(recover)}
        />
        {primary(
          tr("open-and-change-password"),
          tr("opening"),
          !account.trim() || !phrase.trim() || !password,
          recover,
        )}
        {back("signin")}
      </>
    );
  }

  return (
    <FirstRunCard>
      {body}
      {error && (
        <p className="first-run-error" role="alert">
          {error}
        </p>
      )}
    </FirstRunCard>
  );
}

/** The account's password prompt at every launch; it opens against this device's envelope. */
export function CloudUnlockScreen({ onUnlocked }: { onUnlocked: () => void }) {
  const stored = readCloudAccount();
  const [password, setPassword] = useState("");
  const [usingPhrase, setUsingPhrase] = useState(false);
  const [phrase, setPhrase] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const fingerprint = useBiometricUnlock(
    stored ? `cloud:${stored.account.id}` : null,
    async (kept) => {
      try {
        if (!(await unlockCloudWithPassword(kept))) return false;
        await adoptCloudSpaces();
      } catch {
        return false;
      }
      onUnlocked();
      return true;
    },
  );
  // The fingerprint prompt comes up at once; a focused field would raise the keyboard under it.
  const field = useFocusOn(fingerprint.stored, !usingPhrase && !fingerprint.stored);

  const attempt = async (open: () => Promise<boolean>, wrong: string, otherwise: string) => {
    setBusy(true);
    setError("");
    try {
      if (!(await open())) return setError(wrong);
      onUnlocked();
    } catch (failure) {
      setError(isKeyringDamaged(failure) ? tr("cloud-keyring-damaged") : otherwise);
    } finally {
      setBusy(false);
    }
  };

  const openByPassword = () => {
    if (busy || !password) return;
    void attempt(
      async () => {
        if (!(await unlockCloudWithPassword(password))) return false;
        await adoptCloudSpaces();
        await fingerprint.afterPassword(password);
        return true;
      },
      tr("incorrect-password"),
      tr("cloud-something-went-wrong"),
    );
  };

  const openByPhrase = () => {
    if (busy || !phrase.trim()) return;
    void attempt(
      async () => {
        if (!(await unlockCloudWithPhrase(phrase))) return false;
        await adoptCloudSpaces();
        return true;
      },
      tr("incorrect-recovery-phrase"),
      tr("the-phrase-needs-a-connection-the-first-time-on-this-device"),
    );
  };

  const submit = {
    error: error || fingerprint.message,
    busy,
    submitLabel: tr("open"),
    busyLabel: tr("opening"),
  };

  const signInAsSomeoneElse = async () => {
    setBusy(true);
    try {
      await signOutOfCloud();
    } finally {
      setBusy(false);
    }
    onUnlocked();
  };

  return (
    <UnlockCard heading={stored?.account.publicId ?? "Mivo"}>
      <p>
        {usingPhrase
          ? tr("enter-the-twelve-words-to-open-your-notes")
          : tr("enter-your-mivo-password-to-open-your-notes")}
      </p>
      {usingPhrase ? (
        <PhraseForm
          className="unlock-phrase"
          label={tr("twelve-words-separated-by-spaces")}
          value={phrase}
          onChange={setPhrase}
          {...submit}
          ready={!!phrase.trim()}
          onSubmit={openByPhrase}
        />
      ) : (
        <PasswordForm
          ref={field}
          label={tr("password")}
          autoComplete="current-password"
          value={password}
          onChange={setPassword}
          onKeyDown={enterRuns(openByPassword)}
          {...submit}
          ready={!!password}
          onSubmit={openByPassword}
        >
          <FingerprintChoice fingerprint={fingerprint} className="check-row unlock-check" />
        </PasswordForm>
      )}
      {!usingPhrase && fingerprint.stored && (
        <button type="button" disabled={busy} onClick={() => void fingerprint.openFingerprint()}>
          {tr("use-fingerprint")}
        </button>
      )}
      <button
        type="button"
        className="link"
        disabled={busy}
        onClick={() => {
          setUsingPhrase(!usingPhrase);
          setError("");
        }}
      >
        {usingPhrase ? tr("use-your-password-instead") : tr("use-your-recovery-phrase-instead")}
      </button>
      <button
        type="button"
        className="link"
        disabled={busy}
        onClick={() => void signInAsSomeoneElse()}
      >
        {tr("sign-in-as-someone-else")}
      </button>
      <p className="unlock-note">
        {tr(
          "this-spaces-data-is-encrypted-without-the-password-or-phrase-no-one-can-open-it-not-even-mivo",
        )}
      </p>
    </UnlockCard>
  );
}

/** The account is open but the active space's key has not reached this device yet. */
export function CloudKeysUnavailableScreen({ onRetry }: { onRetry: () => void }) {
  return (
    <UnlockCard
      heading={tr("mivo-cannot-reach-your-keys")}
      footer={tr(
        "your-notes-are-not-lost-they-stay-encrypted-on-this-device-until-the-keys-arrive",
      )}
    >
      <p>
        {tr(
          "your-keys-live-on-the-server-and-this-device-has-not-received-them-yet-connect-and-try-again",
        )}
      </p>
      <button type="button" className="primary" onClick={onRetry}>
        {tr("try-again")}
      </button>
    </UnlockCard>
  );
}

function sessionBarError(error: unknown): string {
  if (error instanceof CloudError && error.code === "invalid-credentials") {
    return tr("incorrect-password");
  }
  if (error instanceof CloudError && error.code === "offline") return tr("cloud-no-connection");
  return tr("cloud-something-went-wrong");
}

function SignInAgainDialog({ onClose }: { onClose: () => void }) {
  const stored = readCloudAccount();
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const backdrop = useBackdropClose(onClose);
  useEscapeClose(onClose);
  const field = useFocusOn(null);

  const submit = async () => {
    if (!password || busy) return;
    setBusy(true);
    setError("");
    try {
      await renewCloudSession(password);
      restartSync();
      onClose();
    } catch (failure) {
      setError(sessionBarError(failure));
      setBusy(false);
    }
  };

  return (
    <div className="modal-backdrop" {...backdrop}>
      <div className="modal" role="dialog" aria-modal="true" aria-label={tr("sign-in-again")}>
        <h3>{tr("sign-in-again")}</h3>
        {stored && (
          <p className="modal-note">
            {stored.account.displayName} · {stored.account.publicId}
          </p>
        )}
        <PasswordField
          ref={field}
          label={tr("password")}
          autoComplete="current-password"
          value={password}
          onChange={setPassword}
          onKeyDown={enterRuns(() => void submit())}
        />
        <ErrorLine text={error} />
        <ModalActions
          confirmLabel={tr("sign-in")}
          kind="primary"
          ready={!busy && !!password}
          onCancel={onClose}
          onConfirm={() => void submit()}
        />
      </div>
    </div>
  );
}

/** "Signed out on this device", over the shell, once the server rejects the session. */
export function CloudSessionBar() {
  const rejected = useSyncExternalStore(subscribeCloud, isCloudSessionRejected);
  const [dialog, setDialog] = useState(false);
  useEffect(() => {
    if (!rejected) setDialog(false);
  }, [rejected]);
  if (!rejected) return null;
  return (
    <>
      <div className="backup-reminder cloud-session-bar" role="status">
        <span className="backup-reminder-text">{tr("signed-out-on-this-device")}</span>
        <span className="backup-reminder-actions">
          <button type="button" onClick={() => setDialog(true)}>
            {tr("sign-in")}
          </button>
        </span>
      </div>
      {dialog && <SignInAgainDialog onClose={() => setDialog(false)} />}
    </>
  );
}
