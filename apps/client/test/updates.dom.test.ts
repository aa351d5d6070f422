import { afterEach, describe, expect, it, vi } from "vitest";
import {
  applyUpdate,
  checkForUpdate,
  confirmPortableStart,
  forgetPortableInfo,
  isNewer,
  updateChannel,
  type UpdateCheck,
} from "../src/host";
import { installFakeHost, type FakeHost } from "./fakeHost";

let host: FakeHost | null = null;
function withHost(portable: boolean): FakeHost {
  host = installFakeHost();
  host.answers.set("portable_info", () =>
    portable ? { data_dir: "/p/Mivo Data", backups_dir: "/p/Mivo Data/Backups" } : null,
  );
  for (const c of ["portable_started", "portable_update", "plugin:process|restart"]) {
    host.answers.set(c, () => null);
  }
  return host;
}

afterEach(() => {
  host?.remove();
  host = null;
  forgetPortableInfo();
  delete (navigator as unknown as Record<string, unknown>).userAgent;
  vi.unstubAllGlobals();
});

describe("isNewer", () => {
  it.each([
    ["0.7.12", "0.7.9", true],
    ["1.0", "1.0.0", false],
    ["0.10", "0.9.10", true],
    ["0.9.10", "0.9.10", false],
    ["0.9.9", "0.9.10", false],
    ["1.x", "0.9", true],
    ["x.1", "0.9", false],
    ["0.9.11", "0.9.x", false],
  ])("%s over %s → %s", (candidate, current, newer) => {
    expect(isNewer(candidate, current)).toBe(newer);
  });
});

describe("channel", () => {
  it("is web in a tab, android on Android, portable with a portable record, else installed", async () => {
    expect(await updateChannel()).toBe("web");
    withHost(true);
    expect(await updateChannel()).toBe("portable");
    host!.remove();
    forgetPortableInfo();
    withHost(false);
    expect(await updateChannel()).toBe("installed");
    Object.defineProperty(navigator, "userAgent", {
      value: "Mozilla/5.0 (Linux; ANDROID 14)",
      configurable: true,
    });
    expect(await updateChannel()).toBe("android");
  });

  it("tells only a portable host that the workspace opened", async () => {
    withHost(false);
    await confirmPortableStart();
    expect(host!.calls.map((c) => c.command)).not.toContain("portable_started");
    host!.remove();
    forgetPortableInfo();
    withHost(true);
    await confirmPortableStart();
    expect(host!.calls.map((c) => c.command)).toContain("portable_started");
  });
});

describe("installed channel", () => {
  it("asks the host's updater and installs only what a second check still finds", async () => {
    withHost(false);
    let offer: unknown = { version: "0.9.11", notes: "Faster", currentVersion: "0.9.10" };
    host!.answers.set("plugin:updater|check", () => offer);
    host!.answers.set("plugin:updater|download_and_install", () => null);
    const found = await checkForUpdate("https://unused.invalid/{{target}}.json");
    expect(found).toMatchObject({
      channel: "installed",
      latest: "0.9.11",
      available: true,
      notes: "Faster",
    });
    offer = null;
    await applyUpdate(found);
    expect(host!.calls.map((c) => c.command)).not.toContain("plugin:updater|download_and_install");
    offer = { version: "0.9.11" };
    await applyUpdate(found);
    expect(host!.calls.map((c) => c.command).slice(-2)).toEqual([
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
  });
});

describe("portable channel", () => {
  const base: UpdateCheck = {
    channel: "portable",
    current: "0.9.10",
    latest: "0.9.11",
    available: true,
    notes: "",
  };

  it("refuses a release without a signed portable build", async () => {
    withHost(true);
    await expect(applyUpdate(base)).rejects.toThrow("no portable build in this release");
    expect(host!.calls.map((c) => c.command)).not.toContain("plugin:process|restart");
  });

  it("restarts only after the host put the new build in place", async () => {
    withHost(true);
    host!.answers.set("portable_update", () => {
      throw "signature does not match";
    });
    const found = { ...base, portable: { url: "https://x/m", signature: "c2ln" } };
    await expect(applyUpdate(found)).rejects.toThrow("signature does not match");
    expect(host!.calls.map((c) => c.command)).not.toContain("plugin:process|restart");
    host!.answers.set("portable_update", () => null);
    await applyUpdate(found);
    expect(host!.calls.at(-2)).toEqual({
      command: "portable_update",
      args: { url: "https://x/m", signature: "c2ln" },
    });
    expect(host!.calls.at(-1)?.command).toBe("plugin:process|restart");
  });
});
