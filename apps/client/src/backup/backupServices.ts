// What the data section and the reminder bar call, handed down once the space is open.
import { defineService } from "../ui/service";
import type { AutoBackup } from "./autoBackup";
import type { Backups } from "./backups";
import type { PortableSnapshot } from "./portableSnapshots";

/** The operations of backups, the schedule, Markdown transfer and snapshots that the views use. */
export interface BackupServices {
  backups: Pick<
    Backups,
    | "downloadPortableBackup"
    | "downloadInstallationBackup"
    | "requestRestoreFromBackup"
    | "validatePortableBackup"
  >;
  auto: AutoBackup;
  exportMarkdownFolder(): Promise<number>;
  importMarkdownFolder(): Promise<number>;
  startPortableSnapshots(): () => void;
  openPortableSnapshot(snapshot: PortableSnapshot, key: CryptoKey): Promise<string | null>;
  reload(): void;
}

/** The backups' services, as the page's wiring hands them down. */
export const backupServices = defineService<BackupServices>("backup services");
