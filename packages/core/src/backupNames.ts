// Names of the backup and snapshot files the program writes into a person's folder. Local time:
// the person reads these names in a file manager.

const TEMPORARY = /^mivo-backup-temp-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.mivo$/;
const MONTHLY = /^mivo-backup-monthly-\d{4}-\d{2}-\d{2}\.mivo$/;
const SNAPSHOT_PREFIX = "mivo-snapshot-";
const SNAPSHOT_EXTENSION = ".mivox";

function pad(value: number, width = 2): string {
  return String(value).padStart(width, "0");
}

function localDate(at: Date): string {
  return `${pad(at.getFullYear(), 4)}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

function localDateTime(at: Date): string {
  return `${localDate(at)}-${pad(at.getHours())}-${pad(at.getMinutes())}-${pad(at.getSeconds())}`;
}

/** Whether a file name is one of the temporary backups the program may delete. */
export function isTemporaryBackupFilename(name: string): boolean {
  return TEMPORARY.test(name);
}

/** The temporary copy's name; the only kind the program ever deletes. */
export function temporaryBackupFilename(at: Date): string {
  return `mivo-backup-temp-${localDateTime(at)}.mivo`;
}

/** Whether a file name is a monthly copy's: it is never deleted, only replaced on its day. */
export function isMonthlyBackupFilename(name: string): boolean {
  return MONTHLY.test(name);
}

/** The monthly copy's name; a second copy on the same day replaces the first. */
export function monthlyBackupFilename(at: Date): string {
  return `mivo-backup-monthly-${localDate(at)}.mivo`;
}

/** The manual copy's name. */
export function manualBackupFilename(at: Date): string {
  return `mivo-backup-manual-${localDateTime(at)}.mivo`;
}

/** The portable snapshot's name: newness is read from it. */
export function snapshotFilename(at: Date): string {
  const day = `${pad(at.getFullYear(), 4)}${pad(at.getMonth() + 1)}${pad(at.getDate())}`;
  const time = `${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`;
  return `${SNAPSHOT_PREFIX}${day}-${time}${SNAPSHOT_EXTENSION}`;
}

/** Whether a name is a snapshot's: prefix and extension alone. */
export function isSnapshotFilename(name: string): boolean {
  return name.startsWith(SNAPSHOT_PREFIX) && name.endsWith(SNAPSHOT_EXTENSION);
}

/** The same local day of the next month at the same time, clamped to that month's last day. */
export function nextMonth(at: Date): Date {
  const year = at.getFullYear();
  const month = at.getMonth() + 1;
  const lastDay = new Date(year, month + 1, 0).getDate();
  return new Date(
    year,
    month,
    Math.min(at.getDate(), lastDay),
    at.getHours(),
    at.getMinutes(),
    at.getSeconds(),
    at.getMilliseconds(),
  );
}
