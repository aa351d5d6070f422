import { useEffect, useReducer, useRef, useState } from "react";
import type { CloudDevice } from "@mivo/protocol";
import { backupServices } from "../../backup/backupServices";
import {
  CloudError,
  fetchDevices,
  renameDevice,
  revokeDevice,
  revokeOtherDevices,
} from "../../cloud/cloudApi";
import {
  changeCloudPassword,
  deleteCloudAccount,
  forgetCloudAccount,
  readCloudAccount,
  signOutOfCloud,
  subscribeCloud,
} from "../../cloud/pageCloud";
import { spacesMissingFromCloud, spacesNotYetUploaded } from "../../cloud/pageCloudSpaces";
import { tr } from "../../i18n";
import { DeletionBlockedError } from "../../storage/databases";
import { reloadPage, spaceName } from "../../storage/spaces";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { enterRuns } from "../../ui/ModalActions";
import { MIN_PASSWORD, SECRET_FIELD } from "../unlockParts";
import {
  closeEveryStore,
  explain,
  ownMessage,
  relativeDay,
  refuseWhileSpacesOpenElsewhere,
  removeEveryLocalSpace,
  whyNotUploaded,
} from "./accountData";
import { SettingsBlock } from "./settingsParts";
import "./cloudAccount.css";

const NAME_LIMIT = 80;

/** A refusal to remove the spaces; `blocked`: another page holds one, and closing it helps. */
interface RemovalRefusal {
  text: string;
  blocked: boolean;
}

/**
 * Why every space may not be removed from this device now, or null: another page holds a space,
 * or the spaces whose notes only this device holds. With `uploading`, also those whose notes here
 * have not all reached the account yet, and why the server refused those it did: deleting the
 * account takes the account's copy too, so for it they make no difference.
 */
async function removalRefusal(uploading: boolean): Promise<RemovalRefusal | null> {
  try {
    await refuseWhileSpacesOpenElsewhere();
  } catch (refusal) {
    return {
      text: ownMessage(refusal, tr("cloud-something-went-wrong")),
      blocked: refusal instanceof DeletionBlockedError,
    };
  }
  const refused = (text: string): RemovalRefusal => ({ text, blocked: false });
  const missing = spacesMissingFromCloud();
  if (missing.length > 0)
    return refused(tr("cloud-cannot-wipe-local-only-spaces", { spaces: missing.join(", ") }));
  if (!uploading) return null;
  const waiting = (await spacesNotYetUploaded()).map((id) => ({ id, name: spaceName(id) }));
  if (waiting.length === 0) return null;
  const spaces = waiting.map((space) => space.name).join(", ");
  return refused(
    [tr("cloud-cannot-wipe-spaces-not-yet-uploaded", { spaces }), ...whyNotUploaded(waiting)].join(
      " ",
    ),
  );
}

/** The signed-in account: its id, devices, password, deletion and the ways out. */
export function CloudAccountSection() {
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  const { backups } = backupServices.use();
  useEffect(() => subscribeCloud(refresh), []);
  const stored = readCloudAccount();
  const [devices, setDevices] = useState<CloudDevice[]>([]);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [leaving, setLeaving] = useState<"keep" | "wipe" | null>(null);
  const [erasing, setErasing] = useState(false);
  const [erasePassword, setErasePassword] = useState("");
  const [renaming, setRenaming] = useState<{ id: string; draft: string } | null>(null);
  // The action a refusal for another page's hold stopped, offered again beside that refusal
  // only: the refusal asks the person to close the page and press "Try again".
  const [refusedAction, setRefusedAction] = useState<{
    message: string;
    action: "erase" | "wipe";
  } | null>(null);
  const messageLine = useRef<HTMLDivElement>(null);
  // The line sits under the whole section; a refusal (and its "Try again") must not land out of
  // sight.
  useEffect(() => {
    if (message) messageLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [message]);

  const server = stored?.serverUrl;
  const token = stored?.token;
  useEffect(() => {
    if (!server || !token) return;
    let live = true;
    fetchDevices(server, token).then(
      (answer) => live && setDevices(answer.devices),
      () => live && setDevices([]),
    );
    return () => {
      live = false;
    };
  }, [server, token]);

  if (!stored || !server || !token) return null;

  const act = async (action: () => Promise<void>) => {
    setBusy(true);
    setMessage("");
    try {
      await action();
    } catch (failure) {
      setMessage(explain(failure));
    } finally {
      setBusy(false);
    }
  };

  const commitRename = () => {
    if (!renaming) return;
    const device = devices.find((d) => d.id === renaming.id);
    const name = renaming.draft.trim();
    setRenaming(null);
    if (!device || name === "" || name === device.name) return;
    void act(async () => {
      await renameDevice(server, token, device.id, name);
      setDevices((list) => list.map((d) => (d.id === device.id ? { ...d, name } : d)));
    });
  };

  const signOutDevice = (id: string) =>
    act(async () => {
      await revokeDevice(server, token, id);
      setDevices((list) => list.filter((d) => d.id !== id));
    });

  const signOutOthers = () =>
    act(async () => {
      await revokeOtherDevices(server, token);
      setDevices((list) => list.filter((d) => d.current));
    });

  const changePassword = () => {
    if (next.length < MIN_PASSWORD) {
      setMessage(tr("use-at-least-12-characters-preferably-several-words"));
      return;
    }
    void act(async () => {
      if (await changeCloudPassword(current, next)) {
        setMessage(tr("password-changed-the-recovery-phrase-is-unchanged"));
        setCurrent("");
        setNext("");
      } else {
        setMessage(tr("current-password-did-not-match"));
      }
    });
  };

  const closeErase = () => {
    setErasing(false);
    setErasePassword("");
    setMessage("");
  };

  const refuse = (refusal: RemovalRefusal, action: "erase" | "wipe") => {
    setMessage(refusal.text);
    setRefusedAction(refusal.blocked ? { message: refusal.text, action } : null);
  };

  const eraseEverything = async () => {
    // Deleting the account takes every listed space's data here; one never in the account would
    // be gone for good, so nothing is sent until none is left.
    const refusal = await removalRefusal(false);
    if (refusal) return refuse(refusal, "erase");
    setRefusedAction(null);
    setBusy(true);
    setMessage("");
    try {
      await deleteCloudAccount(erasePassword);
    } catch (failure) {
      setBusy(false);
      setErasing(false);
      setErasePassword("");
      const invalid = failure instanceof CloudError && failure.code === "invalid-credentials";
      setMessage(invalid ? tr("incorrect-password") : explain(failure));
      return;
    }
    // The account is gone on the server: what fails now is local, and "nothing was changed" is false.
    try {
      await closeEveryStore();
      await removeEveryLocalSpace();
    } catch (failure) {
      setMessage(ownMessage(failure, tr("cloud-something-went-wrong")));
    }
    reloadPage();
  };

  const signOutKeep = async () => {
    setLeaving(null);
    setBusy(true);
    await signOutOfCloud();
    reloadPage();
  };

  const leaveAndWipe = async () => {
    const refusal = await removalRefusal(true);
    setLeaving(null);
    if (refusal) return refuse(refusal, "wipe");
    setRefusedAction(null);
    setBusy(true);
    setMessage("");
    try {
      await backups.downloadInstallationBackup();
      await closeEveryStore();
    } catch (failure) {
      setBusy(false);
      setMessage(ownMessage(failure, tr("could-not-write-the-copy")));
      return;
    }
    try {
      await removeEveryLocalSpace();
    } catch (failure) {
      // The stores are closed by now: nothing on this page can go on, so show why and start again,
      // still signed in, with what is left.
      setMessage(ownMessage(failure, tr("cloud-something-went-wrong")));
      reloadPage();
      return;
    }
    await signOutOfCloud().catch(() => {});
    forgetCloudAccount();
    reloadPage();
  };

  return (
    <div className="settings-section cloud-account" data-section="account">
      <SettingsBlock>
        <p className="cloud-account-id">
          <strong>{stored.account.publicId}</strong> <code>{stored.account.publicId}</code>
        </p>
        <p className="settings-hint">
          {tr(
            "give-this-id-to-sign-in-on-another-device-your-notes-stay-encrypted-mivo-cannot-read-them",
          )}
        </p>
      </SettingsBlock>

      <SettingsBlock title={tr("devices")}>
        {devices.length === 0 ? (
          <p className="settings-hint">{tr("no-devices-listed-mivo-may-be-offline")}</p>
        ) : (
          <ul className="cloud-devices">
            {devices.map((device) => (
              <li key={device.id} className="cloud-device">
                <div className="cloud-device-text">
                  {renaming?.id === device.id ? (
                    <input
                      autoFocus
                      maxLength={NAME_LIMIT}
                      aria-label={tr("rename")}
                      value={renaming.draft}
                      onChange={(event) =>
                        setRenaming({ id: device.id, draft: event.target.value })
                      }
                      onBlur={commitRename}
                      onKeyDown={(event) => {
                        if (event.key === "Escape") {
                          event.stopPropagation();
                          setRenaming(null);
                        } else enterRuns(commitRename)(event);
                      }}
                    />
                  ) : (
                    <button
                      type="button"
                      className="cloud-device-name"
                      title={tr("rename")}
                      onClick={() => setRenaming({ id: device.id, draft: device.name })}
                    >
                      {device.name}
                    </button>
                  )}
                  <span className="settings-hint">
                    {device.current
                      ? tr("this-device")
                      : tr("active-value", { when: relativeDay(device.lastSeenAt) })}
                  </span>
                </div>
                {!device.current && (
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => void signOutDevice(device.id)}
                  >
                    {tr("sign-out")}
                  </button>
                )}
              </li>
            ))}
          </ul>
        )}
        {devices.length > 1 && (
          <button type="button" disabled={busy} onClick={() => void signOutOthers()}>
            {tr("sign-out-everywhere-else")}
          </button>
        )}
      </SettingsBlock>

      <SettingsBlock
        title={tr("change-password")}
        hint={tr("the-recovery-phrase-keeps-working-after-a-password-change")}
      >
        <label className="settings-field">
          <span>{tr("current-password")}</span>
          <input
            type="password"
            autoComplete="current-password"
            {...SECRET_FIELD}
            value={current}
            onChange={(event) => setCurrent(event.target.value)}
          />
        </label>
        <label className="settings-field">
          <span>{tr("new-password")}</span>
          <input
            type="password"
            autoComplete="new-password"
            {...SECRET_FIELD}
            value={next}
            onChange={(event) => setNext(event.target.value)}
          />
        </label>
        <div className="settings-actions">
          <button type="button" disabled={busy || !current || !next} onClick={changePassword}>
            {tr("change-password")}
          </button>
        </div>
      </SettingsBlock>

      <SettingsBlock
        title={tr("delete-account")}
        hint={tr(
          "deletes-your-notes-keys-devices-and-published-pages-from-the-server-this-cannot-be-undone",
        )}
      >
        {erasing ? (
          <>
            <label className="settings-field">
              <span>{tr("password")}</span>
              <input
                type="password"
                autoComplete="current-password"
                {...SECRET_FIELD}
                value={erasePassword}
                onChange={(event) => setErasePassword(event.target.value)}
              />
            </label>
            <div className="settings-actions">
              <button
                type="button"
                className="danger"
                disabled={busy || !erasePassword}
                onClick={() => void eraseEverything()}
              >
                {busy ? tr("deleting") : tr("delete-account-permanently")}
              </button>
              <button type="button" disabled={busy} onClick={closeErase}>
                {tr("cancel")}
              </button>
            </div>
          </>
        ) : (
          <div className="settings-actions">
            <button
              type="button"
              className="danger"
              disabled={busy}
              onClick={() => setErasing(true)}
            >
              {tr("delete-account")}
            </button>
          </div>
        )}
      </SettingsBlock>

      <SettingsBlock
        title={tr("sign-out")}
        hint={tr("signing-out-never-touches-what-is-stored-in-the-cloud-or-on-your-other-devices")}
      >
        <div className="settings-actions">
          <button type="button" disabled={busy} onClick={() => setLeaving("keep")}>
            {tr("sign-out-and-keep-notes-here")}
          </button>
          <button
            type="button"
            className="danger"
            disabled={busy}
            onClick={() => setLeaving("wipe")}
          >
            {tr("sign-out-and-remove-notes-from-this-device")}
          </button>
        </div>
      </SettingsBlock>

      {message && (
        <div ref={messageLine}>
          <p className="settings-hint cloud-message" role="status">
            {message}
          </p>
          {refusedAction && refusedAction.message === message && (
            <div className="settings-actions">
              <button
                type="button"
                disabled={busy || (refusedAction.action === "erase" && !erasePassword)}
                onClick={() =>
                  void (refusedAction.action === "erase" ? eraseEverything() : leaveAndWipe())
                }
              >
                {tr("try-again")}
              </button>
            </div>
          )}
        </div>
      )}

      {leaving === "keep" && (
        <ConfirmDialog
          title={tr("sign-out-of-mivo")}
          description={tr("your-notes-stay-on-this-device-and-open-again-when-you-sign-back-in")}
          confirmLabel={tr("sign-out")}
          onCancel={() => setLeaving(null)}
          onConfirm={() => void signOutKeep()}
        />
      )}
      {leaving === "wipe" && (
        <ConfirmDialog
          title={tr("remove-notes-from-this-device")}
          description={tr(
            "every-note-in-every-space-is-deleted-from-this-device-what-is-in-the-cloud-and-on-your-other-devices-is-untouched-and-signing-in-again-brings-it-back",
          )}
          confirmWord={stored.account.publicId}
          confirmLabel={tr("remove")}
          danger
          onCancel={() => setLeaving(null)}
          onConfirm={() => void leaveAndWipe()}
        />
      )}
    </div>
  );
}
