import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, screen } from "@testing-library/react";
import { handmadeEnvelope, PHRASE } from "../../../packages/core/test/fixtures/handmadeEnvelope";
import { LAST_SNAPSHOT_KEY } from "../src/backup/portableSnapshots";
import { forgetPortableInfo } from "../src/host";
import { DataActions } from "../src/panels/settings/DataActions";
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
