import { useReducer, useRef, useState } from "react";
import { downloadBlob } from "../../backup/downloadBlob";
import { readCloudAccount } from "../../cloud/accountReads";
import { tr, trCount, useLanguage } from "../../i18n";
import { DeletionBlockedError } from "../../storage/databases";
import { purgeQuarantinedSpace } from "../../storage/lifecycle";
import { hasLocalVault } from "../../storage/localVault";
import {
  quarantineDaysLeft,
  quarantinedSpaces,
  restoreQuarantinedSpace,
} from "../../storage/quarantine";
import { listSpaces, renameSpace, type Space } from "../../storage/spaces";
import { createVaultPackage } from "../../storage/vaultPackage";
import { AskDialog } from "../../ui/AskDialog";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { PencilIcon, TrashIcon } from "../../ui/icons";
import { SettingsBlock, SettingsNote } from "../settings/settingsParts";
import { connectSpaceFromKeyFile } from "./connectSpace";
import { spaceServices } from "./spaceServices";
import "./spaces.css";

export const VAULT_PACKAGE_FILE = "mivo-vault.mivovault";

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : "";
}

function ConnectByKey({ onDone }: { onDone: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [error, setError] = useState("");
  const choose = async (file: File | undefined) => {
    if (input.current) input.current.value = "";
    if (!file) return;
    let message: string | null;
    try {
      message = connectSpaceFromKeyFile(await file.text());
    } catch {
      message = tr("this-is-not-a-mivo-key-file");
    }
    setError(message ?? "");
    onDone();
  };
  return (
    <div className="settings-form">
      <button type="button" onClick={() => input.current?.click()}>
        {tr("connect-with-a-key")}
      </button>
      <input
        ref={input}
        type="file"
        hidden
        accept=".mivokey,.json,application/json"
        data-testid="space-key-input"
        onChange={(event) => void choose(event.target.files?.[0])}
      />
      <p className="settings-hint">
        {tr(
          "to-connect-a-space-from-another-device-select-the-key-file-exported-there-notes-arrive-from-the-sync-server-after-you-enter-the-password",
        )}
      </p>
      <SettingsNote text={error} error />
    </div>
  );
}

function ExportVault() {
  const [result, setResult] = useState<"saved" | "unavailable" | null>(null);
  const exportVault = () => {
    const text = createVaultPackage();
    if (text === null) {
      setResult("unavailable");
      return;
    }
    downloadBlob(new Blob([text], { type: "application/json" }), VAULT_PACKAGE_FILE);
    setResult("saved");
  };
  return (
    <div className="settings-form">
      <button type="button" onClick={exportVault}>
        {tr("export-vault-package")}
      </button>
      <p className="settings-hint">{tr("vault-package-transfer-hint")}</p>
      {result === "unavailable" && <SettingsNote text={tr("vault-package-unavailable")} error />}
      {result === "saved" && (
        <>
          <SettingsNote text={tr("vault-package-saved")} />
          {/* The package carries the vault's password door: whoever has it can guess offline. */}
          <p className="settings-warning">{tr("exported-key-file-advice")}</p>
        </>
      )}
    </div>
  );
}

/** The spaces of this installation: rename, delete, the removed ones, connect and export. */
export function SpacesSection() {
  useLanguage();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [renaming, setRenaming] = useState<Space | null>(null);
  const [confirming, setConfirming] = useState<Space | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [purging, setPurging] = useState(false);
  const [error, setError] = useState("");
  const [purgeError, setPurgeError] = useState("");
  const spaces = listSpaces();
  const records = quarantinedSpaces();
  // The space this page shows: the registry's active one may have been switched by another window.
  const services = spaceServices.use();
  const openId = services.spaceId;
  const withoutAccount = readCloudAccount() === null;
  const lastOne = spaces.length <= 1;

  const remove = async (space: Space) => {
    setConfirming(null);
    setDeleting(space.id);
    setError("");
    try {
      if (!(await services.deleteSpaceCompletely(space.id))) {
        setError(
          tr("the-space-could-not-be-removed-from-the-account-check-the-connection-and-try-again"),
        );
      }
    } catch (failure) {
      // Refused while another window holds the space: pressing Delete again is what works. For
      // the open space the storage failure it raised stays on screen with its restart.
      setError(
        failure instanceof DeletionBlockedError
          ? tr("this-space-is-open-in-another-tab-or-window-close-it-and-delete-it-again")
          : messageOf(failure) ||
              tr(
                "the-space-could-not-be-removed-from-the-account-check-the-connection-and-try-again",
              ),
      );
    } finally {
      setDeleting(null);
      redraw();
    }
  };

  // The dialog stays until the new name is kept: shown sooner, a crash could bring back the old.
  const rename = async (id: string, name: string) => {
    setError("");
    try {
      await renameSpace(id, name);
    } catch {
      setError(tr("could-not-write-the-changes"));
    }
    setRenaming(null);
    redraw();
  };

  const purge = async (id: string) => {
    setPurging(true);
    setPurgeError("");
    try {
      await purgeQuarantinedSpace(id);
    } catch (failure) {
      if (!(failure instanceof DeletionBlockedError)) throw failure;
      setPurgeError(tr("this-space-is-open-in-another-tab-or-window-close-it-and-delete-it-again"));
    } finally {
      setPurging(false);
      redraw();
    }
  };

  return (
    <SettingsBlock
      title={tr("spaces")}
      hint={tr("separate-spaces-within-one-installation-switch-between-them-at-the-top-left")}
    >
      <ul className="spaces-list">
        {spaces.map((space) => (
          <li key={space.id} className="spaces-row">
            <span className="spaces-name">
              {space.name}
              {space.id === openId && <span className="spaces-open">{tr("open-2")}</span>}
            </span>
            <button
              type="button"
              className="icon-button"
              title={tr("rename")}
              aria-label={tr("rename-value", { name: space.name })}
              onClick={() => setRenaming(space)}
            >
              <PencilIcon size={15} />
            </button>
            <button
              type="button"
              className="icon-button"
              title={lastOne ? tr("the-last-space-cannot-be-deleted") : tr("delete")}
              aria-label={tr("delete-value", { name: space.name })}
              disabled={deleting !== null || lastOne}
              onClick={() => setConfirming(space)}
            >
              <TrashIcon size={15} />
            </button>
          </li>
        ))}
      </ul>
      <SettingsNote text={error} error />
      {records.length > 0 && (
        <div className="spaces-quarantine">
          <p className="settings-hint">
            {tr("removed-on-another-device-kept-here-for-thirty-days")}
          </p>
          <ul className="spaces-list">
            {records.map((record) => (
              <li key={record.id} className="spaces-row">
                <span className="spaces-name">
                  {record.name}
                  <span className="spaces-days">
                    {trCount("value-days-left", quarantineDaysLeft(record))}
                  </span>
                </span>
                <button
                  type="button"
                  disabled={purging}
                  onClick={() => {
                    restoreQuarantinedSpace(record.id);
                    redraw();
                  }}
                >
                  {tr("restore")}
                </button>
                <button
                  type="button"
                  className="icon-button"
                  title={tr("delete-now")}
                  aria-label={tr("delete-now")}
                  disabled={purging}
                  onClick={() => void purge(record.id)}
                >
                  <TrashIcon size={15} />
                </button>
              </li>
            ))}
          </ul>
          <SettingsNote text={purgeError} error />
        </div>
      )}
      {withoutAccount && <ConnectByKey onDone={redraw} />}
      {withoutAccount && hasLocalVault() && <ExportVault />}
      {renaming && (
        <AskDialog
          title={tr("rename-space")}
          label={tr("name")}
          initial={renaming.name}
          confirmLabel={tr("rename")}
          onCancel={() => setRenaming(null)}
          onSubmit={(name) => void rename(renaming.id, name)}
        />
      )}
      {confirming && (
        <ConfirmDialog
          danger
          title={tr("delete-value-2", { name: confirming.name })}
          description={
            confirming.id === openId
              ? tr(
                  "notes-tasks-and-canvases-here-are-deleted-for-good-it-is-open-now-so-mivo-will-switch",
                )
              : tr("notes-tasks-and-canvases-here-are-deleted-for-good")
          }
          confirmWord={confirming.name}
          confirmLabel={tr("delete-permanently")}
          onCancel={() => setConfirming(null)}
          onConfirm={() => void remove(confirming)}
        />
      )}
    </SettingsBlock>
  );
}
