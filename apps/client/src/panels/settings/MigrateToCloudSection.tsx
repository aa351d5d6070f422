import { useSyncExternalStore } from "react";
import { backupServices } from "../../backup/backupServices";
import { CloudError } from "../../cloud/cloudApi";
import { createCloudAccount, readCloudAccount, signInToCloud } from "../../cloud/pageCloud";
import {
  migrateToCloud,
  migrationIsReversible,
  planMigration,
  rollbackMigration,
  spacesMissingFromCloud,
} from "../../cloud/pageCloudSpaces";
import type { MigrationPlan } from "../../cloud/cloudSpaces";
import { DEFAULT_SERVER_URL } from "../../cloud/serverUrl";
import { tr } from "../../i18n";
import { isPasswordSpaceEnvelope, spaceEnvelope } from "../../storage/keyStore";
import { recordsKept } from "../../storage/durableRecords";
import { listSpaces, reloadPage } from "../../storage/spaces";
import { restartSync, stopSpaceUploads } from "../../sync/pageSync";
import { newPasswordProblem } from "../firstRunParts";
import { SECRET_FIELD } from "../unlockParts";
import { SettingsBlock } from "./settingsParts";
import "./cloudAccount.css";

type Stage = "idle" | "account" | "plan" | "done";

interface Flow {
  stage: Stage;
  mode: "create" | "signin";
  name: string;
  handle: string;
  password: string;
  repeat: string;
  phrase: string;
  passwords: Record<string, string>;
  plan: MigrationPlan | null;
  busy: boolean;
  message: string;
  reversible: boolean | null;
}

const fresh = (): Flow => ({
  stage: "idle",
  mode: "create",
  name: "",
  handle: "",
  password: "",
  repeat: "",
  phrase: "",
  passwords: {},
  plan: null,
  busy: false,
  message: "",
  reversible: null,
});

// Held above the tab: creating the account at the `account` stage makes the tab want the account
// section, and unmounting here would lose the recovery phrase nobody can produce again.
let flow: Flow = fresh();
const listeners = new Set<() => void>();
const update = (patch: Partial<Flow>) => {
  flow = { ...flow, ...patch };
  for (const listener of listeners) listener();
};
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/** Forgets the move's progress (a fresh page does too). */
export function resetMigrationFlow(): void {
  flow = fresh();
}

const reversibleNow = () => flow.reversible ?? migrationIsReversible();

/** Whether a move was interrupted: an account is here and some spaces are still only here. */
function isUnfinished(): boolean {
  return readCloudAccount() !== null && spacesMissingFromCloud().length > 0;
}

/** Follows the move's progress, so that the tab re-decides when it changes. */
export function useMigrationFlow(): Flow {
  return useSyncExternalStore(subscribe, () => flow);
}

/** The move's sentence for a failure. */
export function explain(error: unknown): string {
  if (error instanceof CloudError) {
    if (error.code === "offline") return tr("cloud-no-connection");
    if (error.status === 404 || error.code === "server-without-accounts") {
      return tr("cloud-server-has-no-accounts-yet");
    }
    if (error.code === "invalid-credentials") return tr("cloud-wrong-account-or-password");
    return tr("cloud-something-went-wrong");
  }
  return error instanceof Error ? error.message : tr("cloud-something-went-wrong");
}

async function act(action: () => Promise<void>): Promise<void> {
  update({ busy: true, message: "" });
  try {
    await action();
  } catch (failure) {
    update({ message: explain(failure) });
  } finally {
    update({ busy: false });
  }
}

const names = (list: readonly { name: string }[]) =>
  list.length > 0 ? list.map((space) => space.name).join(", ") : "—";

/** Moves a local installation into a new or existing account, backup first, with a way back. */
export function MigrateToCloudSection() {
  const state = useMigrationFlow();
  const { backups } = backupServices.use();
  const account = readCloudAccount();
  const unfinished = isUnfinished();
  const reversible = reversibleNow();
  if (state.stage === "idle" && account && !reversible && !unfinished) return null;

  const locked = listSpaces().filter((space) => isPasswordSpaceEnvelope(spaceEnvelope(space.id)));
  const replan = async () => update({ plan: await planMigration(flow.passwords), stage: "plan" });

  const start = () => {
    if (unfinished) return void act(replan);
    // The account exists and nothing is left to move: only the way back remains to offer.
    if (account) return update({ stage: "done" });
    update({ stage: "account" });
  };

  const connect = () =>
    act(async () => {
      if (flow.mode === "create") {
        // Every secret guarding every key: the same rule and the same repetition as signing up.
        const problem = newPasswordProblem(flow.password, flow.repeat);
        if (problem) return update({ message: problem });
        const created = await createCloudAccount(
          DEFAULT_SERVER_URL,
          flow.name.trim() || "Mivo",
          flow.password,
        );
        update({ phrase: created.recoveryPhrase, handle: created.account.publicId });
      } else {
        await signInToCloud(DEFAULT_SERVER_URL, flow.handle.trim(), flow.password);
      }
      await replan();
    });

  const move = () =>
    act(async () => {
      const plan = flow.plan;
      if (!plan) return;
      const result = await migrateToCloud(plan, () => backups.downloadInstallationBackup());
      if (result.moved.length > 0) restartSync();
      update({
        reversible: result.reversible,
        stage: "done",
        message:
          result.moved.length === 0
            ? tr("nothing-was-moved-your-notes-are-untouched")
            : tr("value-spaces-moved-check-them-on-another-device-before-you-finish", {
                count: result.moved.length,
              }),
      });
    });

  const rollback = () =>
    act(async () => {
      // Spaces going back to their old passwords are the account's no more.
      await stopSpaceUploads();
      if (!rollbackMigration()) return;
      // The reload cuts off the envelopes' copies still being written; a crash after it would
      // then leave the move in place while this said the notes were back.
      await recordsKept();
      update({
        reversible: false,
        message: tr(
          "the-notes-open-with-their-old-passwords-again-the-account-keeps-its-copy-of-the-keys",
        ),
      });
      reloadPage();
    });

  const spacePasswordFields = (spaces: readonly { id: string; name: string }[]) =>
    spaces.map((space) => (
      <label key={space.id} className="settings-field">
        <span>{tr("password-for-value", { name: space.name })}</span>
        <input
          type="password"
          autoComplete="off"
          {...SECRET_FIELD}
          value={state.passwords[space.id] ?? ""}
          onChange={(event) =>
            update({ passwords: { ...flow.passwords, [space.id]: event.target.value } })
          }
        />
      </label>
    ));

  const secret = (label: string, key: "password" | "repeat", autoComplete: string) => (
    <label className="settings-field">
      <span>{label}</span>
      <input
        type="password"
        autoComplete={autoComplete}
        {...SECRET_FIELD}
        value={state[key]}
        onChange={(event) => update({ [key]: event.target.value })}
      />
    </label>
  );

  let body;
  if (state.stage === "idle") {
    body = (
      <>
        <p className="settings-hint">
          {unfinished
            ? tr("the-move-was-interrupted-some-spaces-are-still-only-on-this-device")
            : tr(
                "your-notes-stay-on-this-device-and-also-become-available-on-your-other-devices-nothing-is-deleted-and-a-backup-file-is-written-first",
              )}
        </p>
        <div className="settings-actions">
          <button type="button" className="primary" disabled={state.busy} onClick={start}>
            {tr("continue")}
          </button>
        </div>
      </>
    );
  } else if (state.stage === "account") {
    const creating = state.mode === "create";
    body = (
      <>
        <div className="settings-choices" role="radiogroup" aria-label={tr("account")}>
          {(["create", "signin"] as const).map((mode) => (
            <button
              key={mode}
              type="button"
              role="radio"
              aria-checked={state.mode === mode}
              className={`settings-choice${state.mode === mode ? " active" : ""}`}
              onClick={() => update({ mode, message: "" })}
            >
              {mode === "create" ? tr("create-a-mivo-account") : tr("i-already-use-mivo")}
            </button>
          ))}
        </div>
        <label className="settings-field">
          <span>{creating ? tr("your-name") : tr("account-id-or-name")}</span>
          <input
            {...SECRET_FIELD}
            autoComplete="username"
            value={creating ? state.name : state.handle}
            onChange={(event) =>
              update(creating ? { name: event.target.value } : { handle: event.target.value })
            }
          />
        </label>
        {secret(tr("password"), "password", creating ? "new-password" : "current-password")}
        {creating && secret(tr("repeat-password"), "repeat", "new-password")}
        {spacePasswordFields(locked)}
        <div className="settings-actions">
          <button
            type="button"
            className="primary"
            disabled={state.busy || !state.password}
            onClick={() => void connect()}
          >
            {state.busy ? tr("opening") : tr("continue")}
          </button>
        </div>
      </>
    );
  } else if (state.stage === "plan") {
    const plan = state.plan ?? { ready: [], blocked: [], clashing: [] };
    const blockedLocked = plan.blocked.filter((b) => locked.some((l) => l.id === b.id));
    body = (
      <>
        {state.phrase && (
          <>
            <p className="settings-hint" role="alert">
              {tr(
                "these-twelve-words-are-the-only-way-back-if-you-forget-your-password-write-them-on-paper-they-are-shown-once",
              )}
            </p>
            <pre className="recovery-phrase">{state.phrase}</pre>
          </>
        )}
        <p>{tr("ready-to-move-value", { names: names(plan.ready) })}</p>
        {plan.clashing.length > 0 && (
          <p className="settings-hint" role="alert">
            {tr("the-account-has-another-space-in-place-of-these-they-stay-on-this-device-value", {
              names: names(plan.clashing),
            })}
          </p>
        )}
        {plan.blocked.length > 0 && (
          <>
            <p className="settings-hint" role="alert">
              {tr("these-need-their-password-and-will-stay-on-this-device-value", {
                names: names(plan.blocked),
              })}
            </p>
            {/* An interrupted move skips the account stage: without these, such a space could never move. */}
            {spacePasswordFields(blockedLocked)}
            <div className="settings-actions">
              <button type="button" disabled={state.busy} onClick={() => void act(replan)}>
                {tr("check-again")}
              </button>
            </div>
          </>
        )}
        <div className="settings-actions">
          <button
            type="button"
            className="primary"
            disabled={state.busy || plan.ready.length === 0}
            onClick={() => void move()}
          >
            {state.busy ? tr("opening") : tr("save-backup-and-move")}
          </button>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <p className="settings-hint">
          {tr("open-mivo-on-another-device-and-sign-in-to-check-the-same-notes-are-there")}
        </p>
        {reversible && (
          <div className="settings-actions">
            <button
              type="button"
              className="danger"
              disabled={state.busy}
              onClick={() => void rollback()}
            >
              {tr("put-the-notes-back-on-this-device")}
            </button>
          </div>
        )}
      </>
    );
  }

  return (
    <div className="settings-section cloud-migrate" data-section="account">
      <SettingsBlock title={tr("move-to-a-mivo-account")}>{body}</SettingsBlock>
      {state.message && (
        <p className="settings-hint cloud-message" role="status">
          {state.message}
        </p>
      )}
    </div>
  );
}
