import { describe, expect, it } from "vitest";
import {
  isSnapshotFilename,
  isTemporaryBackupFilename,
  manualBackupFilename,
  monthlyBackupFilename,
  nextMonth,
  snapshotFilename,
  temporaryBackupFilename,
} from "../src";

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

describe("backup and snapshot names", () => {
  const at = new Date(2026, 0, 5, 7, 8, 9);
  it("zero-pads local time in every kind", () => {
    expect(temporaryBackupFilename(at)).toBe("mivo-backup-temp-2026-01-05-07-08-09.mivo");
    expect(monthlyBackupFilename(at)).toBe("mivo-backup-monthly-2026-01-05.mivo");
    expect(manualBackupFilename(at)).toBe("mivo-backup-manual-2026-01-05-07-08-09.mivo");
    expect(snapshotFilename(at)).toBe("mivo-snapshot-20260105-070809.mivox");
    expect(isTemporaryBackupFilename(temporaryBackupFilename(at))).toBe(true);
  });

  it.each([
    ["mivo-snapshot-20260105-070809.mivox", true],
    ["mivo-snapshot-letters.mivox", true],
    ["mivo-snapshot-20260105-070809.mivo", false],
    ["snapshot-20260105-070809.mivox", false],
  ])("isSnapshotFilename(%s) → %s", (name, expected) => {
    expect(isSnapshotFilename(name)).toBe(expected);
  });
});

describe("nextMonth", () => {
  it.each([
    [new Date(2026, 0, 31, 13, 45), new Date(2026, 1, 28, 13, 45)],
    [new Date(2028, 0, 31, 13, 45), new Date(2028, 1, 29, 13, 45)],
    [new Date(2026, 2, 31, 8, 0), new Date(2026, 3, 30, 8, 0)],
    [new Date(2026, 11, 15, 23, 59, 59), new Date(2027, 0, 15, 23, 59, 59)],
  ])("%s → %s", (from, expected) => {
    expect(nextMonth(from).getTime()).toBe(expected.getTime());
  });
});
