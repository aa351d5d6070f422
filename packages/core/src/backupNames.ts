// Names of the backup files the program writes into a person's folder.

const TEMPORARY = /^mivo-backup-temp-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.mivo$/;

/** Whether a file name is one of the temporary backups the program may delete. */
export function isTemporaryBackupFilename(name: string): boolean {
  return TEMPORARY.test(name);
}
