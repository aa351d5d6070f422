import { useCallback, useEffect, useRef, useState } from "react";
import type { BackupSettings } from "../../backup/autoBackup";
import { backupServices } from "../../backup/backupServices";
import { SpacesNotReadError, type ValidatedBackup } from "../../backup/backups";
import {
  isPortableSnapshotText,
  lastPortableSnapshot,
  parsePortableSnapshot,
  type SnapshotAttempt,
} from "../../backup/portableSnapshots";
import { portableInfo, runsInBrowser, type PortableInfo } from "../../host";
import { formatMomentText } from "../../calendar/dateText";
import { tr, trCount, useLanguage, type TranslationKey } from "../../i18n";
import { isSpaceLocked } from "../../storage/keyStore";
import { hasLocalVault, localVaultKey } from "../../storage/localVault";
import { openSpaceKeyWithPassword, passwordThatOpens } from "../../storage/spaceKeyLookup";
import { formatBytes, getStorageInfo, type StorageInfo } from "../../storage/storagePlatform";
import { readCloudAccount } from "../../cloud/accountReads";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { spaceServices } from "../spaces/spaceServices";
import { SettingsBlock } from "./settingsParts";
import { SpacePasswordDialog } from "./SpacePasswordDialog";
import "../../backup/backup.css";

const BACKUP_FILE_TYPES = ".mivo,.mivox,application/json,application/vnd.mivo.backup+json";

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}

/** Abort: nothing; an error: its message; anything else: the fallback. */
function failureText(error: unknown, fallback: TranslationKey): string {
  if (isAbort(error)) return "";
  return error instanceof Error && error.message ? error.message : tr(fallback);
}

function moment(at: string): string {
  return formatMomentText(new Date(at), { year: "numeric", month: "short", day: "numeric" }, true);
}

function modeText(settings: BackupSettings): string {
  if (settings.mode === "folder") return tr("folder-value", { name: settings.folderName || "—" });
  if (settings.mode === "reminder") return tr("backup-reminder");
  return tr("backup-off");
}

/** The portable build's data folder and the last snapshot's outcome. */
function PortableLines({ info, last }: { info: PortableInfo; last: SnapshotAttempt | null }) {
  return (
    <>
      <p className="settings-hint">{tr("portable-data-in-value", { path: info.data_dir })}</p>
      <p className="settings-hint">
        {/* A vault that is not open yet still is the installation's safety net: its failure shows below. */}
        {hasLocalVault() ? tr("portable-snapshots-note") : tr("portable-snapshots-cloud-note")}
      </p>
      {last &&
        (last.ok ? (
          <p className="settings-hint">{tr("last-snapshot-value", { moment: moment(last.at) })}</p>
        ) : (
          <p className="settings-error">
            {tr("the-last-snapshot-failed-value", { error: last.error ?? "" })}
          </p>
        ))}
    </>
  );
}

/** The schedule's state, its folder and its buttons. */
function AutomaticBackup({ settings }: { settings: BackupSettings }) {
  const { auto } = backupServices.use();
  // The space this page opened, which another tab's switch does not change.
  const { spaceId } = spaceServices.use();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const folders = auto.supportsFolderBackup();

  const run = async (action: () => Promise<unknown>) => {
    setBusy(true);
    setFailure("");
    try {
      await action();
    } catch (error) {
      setFailure(failureText(error, "could-not-change-the-setting"));
    }
    setBusy(false);
  };

  const hint = folders
    ? tr(
        "every-three-days-mivo-replaces-only-the-temporary-copy-about-once-a-month-it-adds-a-permanent-one-and-never-deletes-it",
      )
    : tr(
        "this-shell-cant-write-to-an-arbitrary-folder-so-mivo-will-remind-you-every-three-days-to-save-a-permanent-copy",
      );
  return (
    <>
      <p className="settings-row">
        <span className="settings-row-label">{tr("automatic-backup")}</span>
        <span data-testid="backup-mode">{modeText(settings)}</span>
      </p>
      <p className="settings-hint">
        {hint}
        {settings.mode === "reminder" && readCloudAccount() !== null && (
          <>
            {" "}
            {tr(
              "with-an-account-the-server-keeps-a-copy-so-the-reminder-stays-quiet-choose-a-folder-for-a-local-one",
            )}
          </>
        )}
      </p>
      {isSpaceLocked(spaceId) && (
        <p className="settings-warning" role="alert">
          {tr(
            "the-space-is-under-a-password-but-the-backup-file-itself-is-not-encrypted-otherwise-it-wouldnt-be-a-safety-net-for-a-forgotten-password-keep-it-somewhere-safe",
          )}
        </p>
      )}
      <div className="settings-actions">
        {folders ? (
          <button type="button" disabled={busy} onClick={() => void run(auto.chooseBackupFolder)}>
            {settings.mode === "folder" ? tr("choose-another-folder") : tr("choose-folder")}
          </button>
        ) : (
          settings.mode !== "reminder" && (
            <button
              type="button"
              disabled={busy}
              onClick={() => void run(auto.enableReminderBackup)}
            >
              {tr("enable-backup-reminders")}
            </button>
          )
        )}
        {settings.mode === "folder" && (
          <button type="button" disabled={busy} onClick={() => void run(auto.openBackupFolder)}>
            {tr("open-folder")}
          </button>
        )}
        {settings.mode !== "off" && (
          <button type="button" disabled={busy} onClick={() => void run(auto.disableBackup)}>
            {tr("disable")}
          </button>
        )}
      </div>
      {settings.lastRunAt && (
        <p className="settings-hint">
          {tr("last-copy-value", { moment: moment(settings.lastRunAt) })}
        </p>
      )}
      {settings.lastError && <p className="settings-error">{settings.lastError}</p>}
      {failure && <p className="settings-error">{failure}</p>}
    </>
  );
}

/** The storage line of a browser tab. */
function StorageLine() {
  const [info, setInfo] = useState<StorageInfo | null>(null);
  useEffect(() => {
    let live = true;
    void getStorageInfo().then((value) => live && setInfo(value));
    return () => {
      live = false;
    };
  }, []);
  if (!info) return null;
  const used = formatBytes(info.usage);
  return (
    <>
      <p className="settings-hint">
        {info.quota !== undefined
          ? tr("used-value-of-value", { used, total: formatBytes(info.quota) })
          : tr("used-value", { used })}
      </p>
      <p className="settings-hint">
        {info.persisted
          ? tr("the-browser-promised-not-to-delete-mivos-data")
          : tr("the-browser-may-delete-data-when-space-is-low-keep-a-backup")}
      </p>
    </>
  );
}

/** A locked space the backup could not read, and the refusal to show if it stays locked. */
interface Asked {
  id: string;
  name: string;
  door: "space" | "vault";
  refusal: string;
}

/** The first skipped space that a password typed here can open, or null. */
function lockedSpaceToOpen(error: unknown): Asked | null {
  if (!(error instanceof SpacesNotReadError)) return null;
  for (const { id, name, reason } of error.skipped) {
    const door = reason === "locked" ? passwordThatOpens(id) : null;
    if (door) return { id, name, door, refusal: error.message };
  }
  return null;
}

/** A chosen backup waiting for the person's confirmation. */
interface Chosen {
  name: string;
  text: string;
  validated: ValidatedBackup;
}

/** The data section: automatic backup, save, restore, Markdown export and import, storage use. */
export function DataActions() {
  useLanguage();
  const services = backupServices.use();
  const [settings, setSettings] = useState<BackupSettings | null>(null);
  const [info, setInfo] = useState<PortableInfo | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [failed, setFailed] = useState(false);
  const [chosen, setChosen] = useState<Chosen | null>(null);
  const [asked, setAsked] = useState<Asked | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  const reread = useCallback(() => {
    void services.auto.readBackupSettings().then(setSettings, () => {});
  }, [services]);

  useEffect(() => {
    let live = true;
    reread();
    void portableInfo().then((value) => live && setInfo(value));
    const unsubscribe = services.auto.subscribeBackup((next) => live && setSettings(next));
    return () => {
      live = false;
      unsubscribe();
    };
  }, [services, reread]);

  const act = async (action: () => Promise<string>) => {
    setBusy(true);
    setStatus("");
    setFailed(false);
    try {
      setStatus(await action());
    } catch (error) {
      setFailed(true);
      setStatus(failureText(error, "could-not-complete-the-operation"));
    }
    setBusy(false);
  };

  // One page holds one space's key; a backup of all of them asks here for each one it lacks.
  const save = (): Promise<void> =>
    act(async () => {
      let where: string | null;
      try {
        where = await services.auto.saveBackupNow();
      } catch (error) {
        const locked = lockedSpaceToOpen(error);
        if (!locked) throw error;
        setAsked(locked);
        return "";
      }
      return where === null
        ? tr("mivo-backup-saved-to-downloads")
        : tr("copy-saved-to-value", { where });
    });

  const choose = async (file: File | undefined) => {
    if (!file) return;
    await act(async () => {
      let text = await file.text();
      if (isPortableSnapshotText(text)) {
        const snapshot = parsePortableSnapshot(text);
        const key = localVaultKey();
        const opened = snapshot && key ? await services.openPortableSnapshot(snapshot, key) : null;
        if (opened === null) {
          throw new Error(tr("the-mivo-backup-file-is-damaged-and-cannot-be-restored"));
        }
        text = opened;
      }
      // A file that cannot be restored is refused before anything is downloaded or asked.
      const validated = services.backups.validatePortableBackup(text);
      setChosen({ name: file.name, text, validated });
      return "";
    });
  };

  const restore = async () => {
    if (!chosen) return;
    const { text, validated } = chosen;
    setChosen(null);
    setBusy(true);
    setFailed(false);
    setStatus(tr("restoring"));
    try {
      // The safety copy must be saved before the request exists: the next start wipes the space.
      await services.backups.downloadPortableBackup();
      await services.backups.requestRestoreFromBackup(text, validated);
      services.reload();
    } catch (error) {
      setFailed(true);
      setStatus(failureText(error, "could-not-complete-the-operation"));
      setBusy(false);
    }
  };

  const exportMarkdown = () =>
    act(async () => trCount("markdown-folder-saved-value", await services.exportMarkdownFolder()));
  const importMarkdown = () =>
    act(async () => {
      const count = await services.importMarkdownFolder();
      return count === 0
        ? tr("no-markdown-files-in-that-folder")
        : tr("imported-notes-value", { count });
    });

  return (
    <div className="settings-section data-actions" data-section="data">
      <SettingsBlock>
        {info && <PortableLines info={info} last={lastPortableSnapshot()} />}
        {settings && <AutomaticBackup settings={settings} />}
      </SettingsBlock>
      <SettingsBlock title={tr("data")}>
        <div className="settings-actions">
          <button type="button" disabled={busy} onClick={() => void save()}>
            {tr("save-backup")}
          </button>
          <button
            type="button"
            className="danger"
            disabled={busy}
            onClick={() => chooser.current?.click()}
          >
            {tr("restore-from-backup")}
          </button>
          <button type="button" disabled={busy} onClick={() => void exportMarkdown()}>
            {tr("export-markdown")}
          </button>
          <button type="button" disabled={busy} onClick={() => void importMarkdown()}>
            {tr("import-markdown-folder")}
          </button>
        </div>
        <input
          ref={chooser}
          type="file"
          accept={BACKUP_FILE_TYPES}
          hidden
          data-testid="restore-file"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            void choose(file);
          }}
        />
        <p className={`data-status ${failed ? "settings-error" : "settings-ok"}`} role="status">
          {status}
        </p>
        {runsInBrowser() && <StorageLine />}
      </SettingsBlock>
      {asked && (
        <SpacePasswordDialog
          name={asked.name}
          door={asked.door}
          open={(password) => openSpaceKeyWithPassword(asked.id, password)}
          onOpened={() => {
            setAsked(null);
            void save();
          }}
          onCancel={() => {
            setAsked(null);
            setFailed(true);
            setStatus(asked.refusal);
          }}
        />
      )}
      {chosen && (
        <ConfirmDialog
          title={tr("restore-from-value", { name: chosen.name })}
          description={tr(
            "all-current-notes-and-tasks-will-be-replaced-with-the-files-contents-a-copy-of-the-current-state-will-be-saved-to-downloads-then-mivo-will-restart",
          )}
          confirmLabel={tr("restore")}
          danger
          onCancel={() => setChosen(null)}
          onConfirm={() => void restore()}
        />
      )}
    </div>
  );
}
