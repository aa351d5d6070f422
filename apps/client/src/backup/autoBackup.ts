import {
  manualBackupFilename,
  monthlyBackupFilename,
  nextMonth,
  temporaryBackupFilename,
} from "@mivo/core";
import { tr } from "../i18n";
import { idbFactory, requestResult, transactionDone } from "../storage/idb";
import {
  PERMISSION_LOST,
  pickBackupFolder,
  regainFolderAccess,
  removeOtherTemporaryBackups,
  revealFolder,
  supportsAnyFolder,
  writeIntoFolder,
  type FolderTarget,
} from "./folders";

// The safety net outside the page's storage: every three days a temporary copy replaces the last
// one, about once a month a permanent one is added. Only names passing the strict temporary mask
// are ever deleted, so no schedule error can remove a monthly or manual copy.

/** The temporary copy's interval: three days. */
export const TEMP_INTERVAL_MS = 259_200_000;
/** How long "Later" silences the check. */
export const SNOOZE_MS = 86_400_000;
/** How long "Copy updated" stays. */
export const SAVED_NOTICE_MS = 6_000;

const SETTINGS_DB = "mivo:autobackup";
const SETTINGS_STORE = "settings";
const SETTINGS_KEY = "current";
const CHECK_LOCK = "mivo:autobackup-check";

/** The stored backup settings. */
export interface BackupSettings {
  mode: "off" | "folder" | "reminder";
  target?: FolderTarget;
  folderName?: string;
  lastRunAt?: string;
  lastTempRunAt?: string;
  lastMonthlyRunAt?: string;
  tempDueAt?: string;
  monthlyDueAt?: string;
  snoozedUntil?: string;
  /** A single due time of an older weekly schedule. */
  dueAt?: string;
  lastError?: string;
}

/** The result of a check. */
export type BackupCheck =
  | { status: "idle" }
  | { status: "saved"; at: string }
  | { status: "due"; reason: "reminder" | "permission" | "error"; message?: string };

/** Which copies are due. */
export interface DueKinds {
  temp: boolean;
  monthly: boolean;
}

/** What the schedule works with. */
export interface AutoBackupDeps {
  /** The whole installation as backup text; refuses one that skipped spaces. */
  completeInstallationBackup(): Promise<string>;
  downloadInstallationBackup(fileName: string): Promise<void>;
  /** Whether an account is stored (its server keeps a copy). */
  hasAccount(): boolean;
  now?: () => number;
}

type Listener = (settings: BackupSettings, fromCheck: boolean) => void;

function openSettingsDb(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(SETTINGS_DB, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(SETTINGS_STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(tr("storage-did-not-open")));
  });
}

function iso(ms: number): string {
  return new Date(ms).toISOString();
}

function isAfter(at: string | undefined, ms: number): boolean {
  if (at === undefined) return false;
  const time = Date.parse(at);
  return Number.isFinite(time) && time > ms;
}

/** The copies due at a moment: a due time missing, unreadable or not later than now. */
export function dueKinds(settings: BackupSettings, ms: number): DueKinds {
  const temp = settings.tempDueAt ?? settings.dueAt;
  const monthly = settings.monthlyDueAt ?? settings.dueAt;
  return { temp: !isAfter(temp, ms), monthly: !isAfter(monthly, ms) };
}

/** The record after a successful copy of the given kinds. */
export function scheduleAfterSuccess(
  settings: BackupSettings,
  ms: number,
  kinds: DueKinds,
): BackupSettings {
  const next: BackupSettings = { ...settings, lastRunAt: iso(ms) };
  if (kinds.temp) {
    next.lastTempRunAt = iso(ms);
    next.tempDueAt = iso(ms + TEMP_INTERVAL_MS);
  }
  if (kinds.monthly) {
    next.lastMonthlyRunAt = iso(ms);
    next.monthlyDueAt = nextMonth(new Date(ms)).toISOString();
  }
  delete next.dueAt;
  delete next.snoozedUntil;
  delete next.lastError;
  return next;
}

function withoutSnooze(settings: BackupSettings, error: string): BackupSettings {
  const next: BackupSettings = { ...settings, lastError: error };
  delete next.snoozedUntil;
  return next;
}

/** The text a failed automatic write shows. */
export function failureText(error: unknown, target: FolderTarget): string {
  const own = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  if (own === PERMISSION_LOST) return own;
  const where = target.path ?? target.name;
  const text = own || tr("could-not-write-the-copy");
  return where ? `${text} (${where})` : text;
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}

function abortError(): Error {
  const error = new Error(tr("selection-cancelled"));
  error.name = "AbortError";
  return error;
}

/** Runs checks one at a time across the page's windows and tabs where the platform can. */
async function oneAtATime<T>(run: () => Promise<T>): Promise<T> {
  const locks = (globalThis.navigator as Navigator | undefined)?.locks;
  if (locks && typeof locks.request === "function") {
    return locks.request(CHECK_LOCK, run) as Promise<T>;
  }
  return run();
}

/** The schedule, its stored settings and the manual copy, bound to the page. */
export function createAutoBackup(deps: AutoBackupDeps) {
  const now = deps.now ?? Date.now;
  const listeners = new Set<Listener>();
  let localQueue: Promise<unknown> = Promise.resolve();

  /** Whether a folder can be chosen on this platform. */
  function supportsFolderBackup(): boolean {
    return supportsAnyFolder();
  }

  async function readStoredSettings(): Promise<BackupSettings | null | undefined> {
    const factory = idbFactory();
    if (!factory) return undefined;
    let db: IDBDatabase;
    try {
      db = await openSettingsDb(factory);
    } catch {
      return undefined;
    }
    try {
      const tx = db.transaction(SETTINGS_STORE, "readonly");
      const value = await requestResult(tx.objectStore(SETTINGS_STORE).get(SETTINGS_KEY));
      return (value as BackupSettings | undefined) ?? null;
    } finally {
      db.close();
    }
  }

  async function store(settings: BackupSettings, fromCheck: boolean): Promise<void> {
    const factory = idbFactory();
    if (!factory) throw new Error(tr("local-storage-is-not-available-in-this-browser"));
    const db = await openSettingsDb(factory);
    try {
      const tx = db.transaction(SETTINGS_STORE, "readwrite");
      const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
      tx.objectStore(SETTINGS_STORE).put(settings, SETTINGS_KEY);
      await done;
    } finally {
      db.close();
    }
    for (const listener of [...listeners]) listener(settings, fromCheck);
  }

  /** The stored record; a first start stores the reminder schedule; without storage, off. */
  async function readBackupSettings(): Promise<BackupSettings> {
    const stored = await readStoredSettings();
    if (stored === undefined) return { mode: "off" };
    if (stored !== null) return stored;
    const ms = now();
    const first: BackupSettings = {
      mode: "reminder",
      tempDueAt: iso(ms + TEMP_INTERVAL_MS),
      monthlyDueAt: nextMonth(new Date(ms)).toISOString(),
    };
    return storeFirst(first);
  }

  /**
   * Stores the first-start record unless one appeared meanwhile, in one transaction: another window
   * may have written its choice between our read and this write, and must not be overwritten.
   */
  async function storeFirst(first: BackupSettings): Promise<BackupSettings> {
    const factory = idbFactory();
    if (!factory) return first;
    const db = await openSettingsDb(factory);
    let kept: BackupSettings = first;
    try {
      const tx = db.transaction(SETTINGS_STORE, "readwrite");
      const done = transactionDone(tx, () => tr("could-not-write-the-changes"));
      const settings = tx.objectStore(SETTINGS_STORE);
      const request = settings.get(SETTINGS_KEY);
      request.onsuccess = () => {
        const existing = request.result as BackupSettings | undefined;
        if (existing) kept = existing;
        else settings.put(first, SETTINGS_KEY);
      };
      await done;
    } finally {
      db.close();
    }
    if (kept === first) for (const listener of [...listeners]) listener(first, true);
    return kept;
  }

  /** Stores the whole record, then tells every subscriber. */
  function writeBackupSettings(settings: BackupSettings): Promise<void> {
    return store(settings, false);
  }

  /** Adds a listener for stored changes; gives its removal. */
  function subscribeBackup(listener: Listener): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  }

  /** Writes the due copies: the temporary one first, then the clean-up, then the monthly one. */
  async function writeScheduledBackups(
    target: FolderTarget,
    ms: number,
    kinds: DueKinds,
  ): Promise<void> {
    try {
      const text = await deps.completeInstallationBackup();
      if (kinds.temp) {
        const name = temporaryBackupFilename(new Date(ms));
        await writeIntoFolder(target, name, text);
        // Two temporary copies are safer than a false alarm.
        await removeOtherTemporaryBackups(target, name).catch(() => {});
      }
      if (kinds.monthly) await writeIntoFolder(target, monthlyBackupFilename(new Date(ms)), text);
    } catch (error) {
      throw new Error(failureText(error, target));
    }
  }

  async function runCheck(): Promise<BackupCheck> {
    const settings = await readBackupSettings();
    const ms = now();
    if (settings.mode === "off") return { status: "idle" };
    if (isAfter(settings.snoozedUntil, ms)) return { status: "idle" };
    const kinds = dueKinds(settings, ms);
    if (!kinds.temp && !kinds.monthly) return { status: "idle" };
    if (settings.mode === "reminder") {
      return deps.hasAccount() ? { status: "idle" } : { status: "due", reason: "reminder" };
    }
    const target = settings.target;
    if (!target) return { status: "due", reason: "permission" };
    try {
      await writeScheduledBackups(target, ms, kinds);
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      if (text === PERMISSION_LOST) return { status: "due", reason: "permission" };
      await store(withoutSnooze(settings, text), true);
      return { status: "due", reason: "error", message: text };
    }
    await store(scheduleAfterSuccess(settings, ms, kinds), true);
    return { status: "saved", at: iso(ms) };
  }

  /**
   * Runs `run` after every check and change of the record under way, here or in another window
   * or tab. Two checks would delete each other's new temporary copy, and a check that ends after a
   * change would store again the record it read before it.
   */
  function inTurn<T>(run: () => Promise<T>): Promise<T> {
    const next = localQueue.then(() => oneAtATime(run));
    localQueue = next.catch(() => {});
    return next;
  }

  /** Runs the schedule. */
  function checkDueBackup(): Promise<BackupCheck> {
    return inTurn(runCheck);
  }

  /** Picks a folder and writes both copies into it at once; a cancel is an abort. */
  async function chooseBackupFolder(): Promise<void> {
    const target = await pickBackupFolder();
    if (!target) throw abortError();
    await inTurn(async () => {
      const ms = now();
      const both = { temp: true, monthly: true };
      const fresh: BackupSettings = { mode: "folder", target, folderName: target.name };
      try {
        await writeScheduledBackups(target, ms, both);
      } catch (error) {
        const text = error instanceof Error ? error.message : String(error);
        await writeBackupSettings({
          ...fresh,
          lastError: text,
          tempDueAt: iso(ms),
          monthlyDueAt: iso(ms),
        });
        return;
      }
      await writeBackupSettings(scheduleAfterSuccess(fresh, ms, both));
    });
  }

  /** Reminds every three days to download a copy. */
  function enableReminderBackup(): Promise<void> {
    return inTurn(() => {
      const ms = now();
      return writeBackupSettings({
        mode: "reminder",
        tempDueAt: iso(ms + TEMP_INTERVAL_MS),
        monthlyDueAt: nextMonth(new Date(ms)).toISOString(),
      });
    });
  }

  /** Turns the schedule off. */
  function disableBackup(): Promise<void> {
    return inTurn(() => writeBackupSettings({ mode: "off" }));
  }

  /** A manual copy restarts both schedules. */
  function markBackupSavedManually(at: number = now()): Promise<void> {
    return inTurn(async () => {
      const settings = await readBackupSettings();
      if (settings.mode === "off") return;
      await writeBackupSettings(scheduleAfterSuccess(settings, at, { temp: true, monthly: true }));
    });
  }

  /** Silences the check for a day; the due times stay. */
  function snoozeBackup(): Promise<void> {
    return inTurn(async () => {
      const settings = await readBackupSettings();
      if (settings.mode === "off") return;
      await writeBackupSettings({ ...settings, snoozedUntil: iso(now() + SNOOZE_MS) });
    });
  }

  /** A manual copy: the folder's name when written there, null when downloaded. */
  async function saveBackupNow(): Promise<string | null> {
    const settings = await readBackupSettings();
    const name = manualBackupFilename(new Date(now()));
    if (settings.mode === "folder" && settings.target) {
      const text = await deps.completeInstallationBackup();
      let target = settings.target;
      try {
        await writeIntoFolder(target, name, text);
      } catch (error) {
        if (!(error instanceof Error) || error.message !== PERMISSION_LOST) throw error;
        const regained = await regainFolderAccess(target);
        if (!regained) throw new Error(tr("mivo-lost-access-to-the-backup-folder"));
        await writeIntoFolder(regained, name, text);
        target = regained;
        await writeBackupSettings({ ...settings, target, folderName: target.name });
      }
      await markBackupSavedManually();
      return target.name;
    }
    await deps.downloadInstallationBackup(name);
    await markBackupSavedManually();
    return null;
  }

  /** From a gesture: regains the folder and writes the due copies, or the temporary one. */
  async function retryFolderBackup(): Promise<boolean> {
    const settings = await readBackupSettings();
    if (settings.mode !== "folder" || !settings.target) return false;
    const target = await regainFolderAccess(settings.target);
    if (!target) return false;
    const followed: BackupSettings = { ...settings, target, folderName: target.name };
    return inTurn(async () => {
      const ms = now();
      const due = dueKinds(followed, ms);
      // Nothing due means the system clock moved; the person asked for a copy all the same.
      const kinds = due.temp || due.monthly ? due : { temp: true, monthly: false };
      try {
        await writeScheduledBackups(target, ms, kinds);
      } catch (error) {
        await writeBackupSettings(
          withoutSnooze(followed, error instanceof Error ? error.message : String(error)),
        );
        return false;
      }
      await writeBackupSettings(scheduleAfterSuccess(followed, ms, kinds));
      return true;
    });
  }

  /** Shows the backup folder; false when there is none to show. */
  async function openBackupFolder(): Promise<boolean> {
    const settings = await readBackupSettings();
    if (settings.mode !== "folder" || !settings.target) return false;
    return revealFolder(settings.target);
  }

  return {
    supportsFolderBackup,
    readBackupSettings,
    writeBackupSettings,
    subscribeBackup,
    writeScheduledBackups,
    checkDueBackup,
    chooseBackupFolder,
    enableReminderBackup,
    disableBackup,
    markBackupSavedManually,
    snoozeBackup,
    saveBackupNow,
    retryFolderBackup,
    openBackupFolder,
    isAbort,
  };
}

/** The schedule bound to the page. */
export type AutoBackup = ReturnType<typeof createAutoBackup>;
