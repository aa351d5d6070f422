// What the data section and the reminder bar call, bound once the space is open.
import type { AutoBackup } from "./autoBackup";
import type { Backups } from "./backups";
import type { PortableSnapshot } from "./portableSnapshots";

/** The operations of backups, the schedule, Markdown transfer and snapshots that the views use. */
export interface BackupSeams {
  backups: Pick<
    Backups,
    "downloadPortableBackup" | "requestRestoreFromBackup" | "validatePortableBackup"
  >;
  auto: AutoBackup | null;
  exportMarkdownFolder(): Promise<number>;
  importMarkdownFolder(): Promise<number>;
  startPortableSnapshots(): () => void;
  openPortableSnapshot(snapshot: PortableSnapshot, key: CryptoKey): Promise<string | null>;
  reload(): void;
}

const unbound = () => Promise.reject(new Error("no space is bound to this page"));

const seams: BackupSeams = {
  backups: {
    downloadPortableBackup: unbound,
    requestRestoreFromBackup: unbound,
    validatePortableBackup: () => {
      throw new Error("no space is bound to this page");
    },
  },
  auto: null,
  exportMarkdownFolder: unbound,
  importMarkdownFolder: unbound,
  startPortableSnapshots: () => () => {},
  openPortableSnapshot: () => Promise.resolve(null),
  reload: () => {},
};

/** Binds the open space's backups (the page session does it once). */
export function bindBackupSeams(bound: Partial<BackupSeams>): void {
  Object.assign(seams, bound);
}

/** The bound operations. */
export function backupSeams(): Readonly<BackupSeams> {
  return seams;
}
