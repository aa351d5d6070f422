import { describe, expect, it } from "vitest";
import { isTemporaryBackupFilename } from "../src";

describe("isTemporaryBackupFilename", () => {
  it.each([
    ["mivo-backup-temp-2026-12-14-09-05-00.mivo", true],
    ["mivo-backup-monthly-2026-12-14.mivo", false],
    ["mivo-backup-manual-2026-12-14-09-05-00.mivo", false],
    ["mivo-backup-temp-2026-12-14-09-05-00.mivo.txt", false],
    ["old-mivo-backup-temp-2026-12-14-09-05-00.mivo", false],
    ["mivo-backup-temp-2026-12-14-9-05-00.mivo", false],
    ["mivo-backup-temp-٢٠٢٦-12-14-09-05-00.mivo", false],
    ["MIVO-BACKUP-TEMP-2026-12-14-09-05-00.MIVO", false],
  ])("%s → %s", (name, expected) => {
    expect(isTemporaryBackupFilename(name)).toBe(expected);
  });
});
