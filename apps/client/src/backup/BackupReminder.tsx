import { useCallback, useEffect, useRef, useState } from "react";
import { manualBackupFilename } from "@mivo/core";
import { confirmPortableStart } from "../host";
import { tr, useLanguage } from "../i18n";
import { SAVED_NOTICE_MS, type BackupCheck } from "./autoBackup";
import { backupServices } from "./backupServices";
import "./backup.css";

type Due = Extract<BackupCheck, { status: "due" }>;

function dueText(due: Due): string {
  if (due.reason === "permission") return tr("mivo-lost-access-to-the-backup-folder");
  if (due.reason === "error") {
    return tr("could-not-save-the-copy-value", { message: due.message || tr("write-error") });
  }
  return tr("time-to-save-a-backup-copy");
}

/** The bar over the main screen that runs the backup schedule and asks for a copy when one is due. */
export function BackupReminder() {
  useLanguage();
  const services = backupServices.use();
  const { auto } = services;
  const [due, setDue] = useState<Due | null>(null);
  const [saved, setSaved] = useState(false);
  const [busy, setBusy] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const check = useCallback(async () => {
    let result: BackupCheck;
    try {
      result = await auto.checkDueBackup();
    } catch {
      return;
    }
    if (result.status === "due") {
      setDue(result);
      return;
    }
    setDue(null);
    if (result.status === "saved") {
      setSaved(true);
      if (savedTimer.current) clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_NOTICE_MS);
    }
  }, [auto]);

  useEffect(() => {
    void check();
    const onVisible = () => {
      if (document.visibilityState === "visible") void check();
    };
    document.addEventListener("visibilitychange", onVisible);
    // A change a check wrote itself starts no further check.
    const unsubscribe = auto.subscribeBackup((_settings, fromCheck) => {
      if (!fromCheck) void check();
    });
    const stopSnapshots = services.startPortableSnapshots();
    void confirmPortableStart().catch(() => {});
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      unsubscribe();
      stopSnapshots();
      if (savedTimer.current) clearTimeout(savedTimer.current);
    };
  }, [services, auto, check]);

  const act = async () => {
    if (!due) return;
    setBusy(true);
    try {
      const written = due.reason === "permission" && (await auto.retryFolderBackup());
      if (!written) {
        await services.backups.downloadPortableBackup(manualBackupFilename(new Date()));
        await auto.markBackupSavedManually();
      }
    } catch {
      // The check below shows what is still due.
    }
    setBusy(false);
    await check();
  };

  const later = async () => {
    setDue(null);
    await auto.snoozeBackup().catch(() => {});
  };

  if (due) {
    return (
      <div className="backup-reminder" role="status">
        <span className="backup-reminder-text">{dueText(due)}</span>
        <span className="backup-reminder-actions">
          <button type="button" className="primary" disabled={busy} onClick={() => void act()}>
            {due.reason === "permission" ? tr("restore-access") : tr("save-copy")}
          </button>
          <button type="button" disabled={busy} onClick={() => void later()}>
            {tr("later")}
          </button>
        </span>
      </div>
    );
  }
  if (saved) {
    return (
      <div className="backup-reminder quiet" role="status">
        {tr("copy-updated")}
      </div>
    );
  }
  return null;
}
