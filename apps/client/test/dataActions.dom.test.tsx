import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, screen } from "@testing-library/react";
import { handmadeEnvelope, PHRASE } from "../../../packages/core/test/fixtures/handmadeEnvelope";
import type { BackupServices } from "../src/backup/backupServices";
import { LAST_SNAPSHOT_KEY } from "../src/backup/portableSnapshots";
import { forgetPortableInfo } from "../src/host";
import { DataActions } from "../src/panels/settings/DataActions";
import { writeSpaceEnvelope } from "../src/storage/keyStore";
import { writeLocalVault } from "../src/storage/localVault";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { installFakeHost, type FakeHost } from "./fakeHost";
import { backupsWithoutSchedule, renderWith } from "./servicesKit";

let host: FakeHost;
beforeEach(() => {
  freshLocalStorage();
  host = installFakeHost();
  host.answers.set("portable_info", () => ({ data_dir: "/p/Mivo Data", backups_dir: "/p/B" }));
});
afterEach(() => {
  cleanup();
  host.remove();
  forgetPortableInfo();
});

describe("the portable lines of the data section", () => {
  it("keep promising snapshots to a vault whose key is not open, and show why the last one failed", async () => {
    writeLocalVault((await handmadeEnvelope("vault password", PHRASE)).envelope);
    const error = "the local vault is not open, so there is no key to seal the copy with.";
    localStorage.setItem(
      LAST_SNAPSHOT_KEY,
      JSON.stringify({ at: new Date().toISOString(), ok: false, error }),
    );
    renderWith({ backup: backupsWithoutSchedule() }, <DataActions />);
    expect(await screen.findByText(/After a break in your work/)).toBeTruthy();
    expect(screen.getByText(`The last snapshot failed: ${error}`)).toBeTruthy();
    expect(screen.queryByText(/With an account/)).toBeNull();
  });

  it("tell an installation without a local vault that the server keeps its copy", async () => {
    renderWith({ backup: backupsWithoutSchedule() }, <DataActions />);
    expect(await screen.findByText(/With an account, the server keeps your copy/)).toBeTruthy();
  });
});

describe("the warning that backups are not encrypted", () => {
  // Each case: the space this page opened, and whether it is under a password.
  it.each([
    ["home", true],
    ["work", false],
  ] as const)(
    "speaks of the page's space %s while another tab has made the other one active",
    async (spaceId, warned) => {
      localStorage.setItem(
        "mivo:spaces",
        JSON.stringify(["home", "work"].map((id) => ({ id, name: id, added: "2026-03-01" }))),
      );
      localStorage.setItem("mivo:activeSpace", spaceId === "home" ? "work" : "home");
      writeSpaceEnvelope("home", (await handmadeEnvelope("space password", PHRASE)).envelope);
      const auto = {
        readBackupSettings: () => Promise.resolve({ mode: "off" as const }),
        subscribeBackup: () => () => {},
        supportsFolderBackup: () => false,
      } as Partial<BackupServices["auto"]> as BackupServices["auto"];
      renderWith({ backup: { auto }, spaces: { spaceId } }, <DataActions />);
      await screen.findByTestId("backup-mode");
      expect(screen.queryByText(/the backup file is not encrypted/) !== null).toBe(warned);
    },
  );
});
