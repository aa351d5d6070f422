import "fake-indexeddb/auto";
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { freshIndexedDB } from "./idbKit";
import { installFakeHost, type FakeHost } from "./fakeHost";
import { serveFolder } from "./folderHost";
import { createAutoBackup, type BackupSettings } from "../src/backup/autoBackup";

const DAY = 86_400_000;
let dir: string;
let host: FakeHost;
let clock: { ms: number };
let backupText: () => Promise<string>;
let downloads: string[];

function schedule() {
  return createAutoBackup({
    completeInstallationBackup: () => backupText(),
    downloadInstallationBackup: async (name) => void downloads.push(name),
    hasAccount: () => false,
    now: () => clock.ms,
  });
}

const files = () => readdirSync(dir).sort();
const target = () => ({ kind: "path" as const, path: dir, name: "Copies" });

beforeEach(() => {
  freshIndexedDB();
  dir = mkdtempSync(join(tmpdir(), "mivo-auto-"));
  host = installFakeHost();
  serveFolder(host, () => [dir]);
  host.answers.set("pick_backup_folder", () => dir);
  clock = { ms: new Date(2026, 0, 31, 10, 0, 0).getTime() };
  backupText = async () => "{}";
  downloads = [];
});
afterEach(() => {
  host.remove();
  rmSync(dir, { recursive: true, force: true });
});

describe("the backup schedule", () => {
  it("starts in reminder mode: the temporary copy due in three days, the monthly one next month", async () => {
    const auto = schedule();
    expect(await auto.readBackupSettings()).toEqual({
      mode: "reminder",
      tempDueAt: new Date(clock.ms + 3 * DAY).toISOString(),
      monthlyDueAt: new Date(2026, 1, 28, 10, 0, 0).toISOString(),
    });
    expect(await auto.checkDueBackup()).toEqual({ status: "idle" });
    clock.ms += 3 * DAY;
    expect(await auto.checkDueBackup()).toEqual({ status: "due", reason: "reminder" });
  });

  it("writes only the due temporary copy and removes only older temporary copies", async () => {
    const auto = schedule();
    const keep = [
      "mivo-backup-monthly-2025-12-01.mivo",
      "mivo-backup-manual-2025-12-01-08-00-00.mivo",
      "mivo-backup-temp-2025-12-01.mivo",
      "notes.txt",
    ];
    for (const name of [...keep, "mivo-backup-temp-2025-12-01-08-00-00.mivo"]) {
      writeFileSync(join(dir, name), "old");
    }
    const monthlyDueAt = new Date(clock.ms + DAY).toISOString();
    await auto.writeBackupSettings({
      mode: "folder",
      target: target(),
      folderName: "Copies",
      tempDueAt: new Date(clock.ms - 1).toISOString(),
      monthlyDueAt,
    });
    expect(await auto.checkDueBackup()).toEqual({
      status: "saved",
      at: new Date(clock.ms).toISOString(),
    });
    expect(files()).toEqual([...keep, "mivo-backup-temp-2026-01-31-10-00-00.mivo"].sort());
    const stored = await auto.readBackupSettings();
    expect(stored).toMatchObject({
      lastTempRunAt: new Date(clock.ms).toISOString(),
      tempDueAt: new Date(clock.ms + 3 * DAY).toISOString(),
      monthlyDueAt,
    });
    expect(stored.lastMonthlyRunAt).toBeUndefined();
  });

  it("makes both kinds due at an older schedule's `dueAt` and drops it after the first copy", async () => {
    const auto = schedule();
    await auto.writeBackupSettings({
      mode: "folder",
      target: target(),
      dueAt: new Date(clock.ms - 1).toISOString(),
    });
    expect((await auto.checkDueBackup()).status).toBe("saved");
    expect(files()).toEqual([
      "mivo-backup-monthly-2026-01-31.mivo",
      "mivo-backup-temp-2026-01-31-10-00-00.mivo",
    ]);
    const stored = await auto.readBackupSettings();
    expect(stored.dueAt).toBeUndefined();
    expect(stored.monthlyDueAt).toBe(new Date(2026, 1, 28, 10, 0, 0).toISOString());
  });

  it("two overlapping checks leave one temporary copy", async () => {
    const auto = schedule();
    await auto.writeBackupSettings({ mode: "folder", target: target() });
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    backupText = async () => {
      await gate;
      return "{}";
    };
    const first = auto.checkDueBackup();
    clock.ms += 1000;
    const second = auto.checkDueBackup();
    release();
    expect((await first).status).toBe("saved");
    expect(await second).toEqual({ status: "idle" });
    expect(files().filter((n) => n.startsWith("mivo-backup-temp-"))).toHaveLength(1);
  });

  it.each([
    ["turned off", (auto: ReturnType<typeof schedule>) => auto.disableBackup(), "off"],
    [
      "set to remind",
      (auto: ReturnType<typeof schedule>) => auto.enableReminderBackup(),
      "reminder",
    ],
  ])("a check under way keeps the schedule %s meanwhile", async (_, change, mode) => {
    const auto = schedule();
    await auto.writeBackupSettings({ mode: "folder", target: target() });
    let reached!: () => void;
    let release!: () => void;
    const writing = new Promise<void>((resolve) => (reached = resolve));
    const gate = new Promise<void>((resolve) => (release = resolve));
    backupText = async () => {
      reached();
      await gate;
      return "{}";
    };
    const check = auto.checkDueBackup();
    await writing;
    const changed = change(auto);
    release();
    await Promise.all([check, changed]);
    expect((await auto.readBackupSettings()).mode).toBe(mode);
  });

  it("“Later” silences the check for exactly a day and moves no due time", async () => {
    const auto = schedule();
    const due: BackupSettings = {
      mode: "reminder",
      tempDueAt: new Date(clock.ms - 1).toISOString(),
    };
    await auto.writeBackupSettings(due);
    await auto.snoozeBackup();
    expect(await auto.checkDueBackup()).toEqual({ status: "idle" });
    clock.ms += DAY - 1;
    expect(await auto.checkDueBackup()).toEqual({ status: "idle" });
    clock.ms += 1;
    expect(await auto.checkDueBackup()).toEqual({ status: "due", reason: "reminder" });
    expect((await auto.readBackupSettings()).tempDueAt).toBe(due.tempDueAt);
  });

  it("choosing a folder writes both copies and stores the schedule, so the next check is quiet", async () => {
    const auto = schedule();
    const seen: boolean[] = [];
    auto.subscribeBackup((_settings, fromCheck) => seen.push(fromCheck));
    await auto.chooseBackupFolder();
    expect(files()).toHaveLength(2);
    const stored = await auto.readBackupSettings();
    expect(stored).toMatchObject({
      mode: "folder",
      folderName: dir,
      lastRunAt: new Date(clock.ms).toISOString(),
    });
    expect(await auto.checkDueBackup()).toEqual({ status: "idle" });
    expect(seen).toEqual([false]);
    host.answers.set("pick_backup_folder", () => null);
    await expect(auto.chooseBackupFolder()).rejects.toMatchObject({ name: "AbortError" });
  });

  it("a deleted folder fails with the system's text and the path; a locked space with its name", async () => {
    const auto = schedule();
    await auto.writeBackupSettings({ mode: "folder", target: target() });
    rmSync(dir, { recursive: true });
    const failed = await auto.checkDueBackup();
    expect(failed).toMatchObject({ status: "due", reason: "error" });
    expect(failed.status === "due" && failed.message).toMatch(new RegExp(`ENOENT.*\\(${dir}\\)$`));
    expect((await auto.readBackupSettings()).lastError).toBe(
      failed.status === "due" && failed.message,
    );
    backupText = async () => {
      throw new Error("The backup could not read these spaces: Work.");
    };
    expect(await auto.checkDueBackup()).toMatchObject({
      message: `The backup could not read these spaces: Work. (${dir})`,
    });
    expect(existsSync(dir)).toBe(false);
  });

  it("a manual save on 31 January sets the next monthly copy to the last day of February", async () => {
    const auto = schedule();
    await auto.enableReminderBackup();
    expect(await auto.saveBackupNow()).toBeNull();
    expect(downloads).toEqual(["mivo-backup-manual-2026-01-31-10-00-00.mivo"]);
    expect(await auto.readBackupSettings()).toMatchObject({
      lastRunAt: new Date(clock.ms).toISOString(),
      monthlyDueAt: new Date(2026, 1, 28, 10, 0, 0).toISOString(),
    });
  });

  it("a folder off the host's list asks for access again, and a cancelled picker gives false", async () => {
    const auto = schedule();
    const other = mkdtempSync(join(tmpdir(), "mivo-other-"));
    await auto.writeBackupSettings({
      mode: "folder",
      target: { kind: "path", path: other, name: other },
    });
    expect(await auto.checkDueBackup()).toEqual({ status: "due", reason: "permission" });
    host.answers.set("pick_backup_folder", () => null);
    expect(await auto.retryFolderBackup()).toBe(false);
    host.answers.set("pick_backup_folder", () => dir);
    expect(await auto.retryFolderBackup()).toBe(true);
    expect((await auto.readBackupSettings()).folderName).toBe(dir);
    rmSync(other, { recursive: true, force: true });
  });
});
