import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { SchemaTooNewError } from "@mivo/core";
import { MemoryStorage } from "./fixtures/memoryStorage";

// Every case is a fresh page: keys live in module memory, so the modules are loaded anew.
type Page = {
  startup: typeof import("../src/hooks/useStartup");
  links: typeof import("../src/hooks/startupLinks");
  keys: typeof import("../src/storage/keyStore");
  vault: typeof import("../src/storage/localVault");
  cloud: typeof import("../src/cloud/accountReads");
};

async function freshPage(): Promise<Page> {
  vi.resetModules();
  return {
    startup: await import("../src/hooks/useStartup"),
    links: await import("../src/hooks/startupLinks"),
    keys: await import("../src/storage/keyStore"),
    vault: await import("../src/storage/localVault"),
    cloud: await import("../src/cloud/accountReads"),
  };
}

const aesKey = () =>
  crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);

const door = { salt: "c2FsdA==", iv: "aXY=", wrapped: "dw==" };
const V1 = { v: 1, password: door, recovery: door };
const V2 = { v: 2, vault: { iv: "aXY=", wrapped: "dw==" }, nameSalt: "n2" };

// A vault package staged for installation, as an interrupted install leaves it.
function stagedInstall(): string {
  // Sound lengths: 16-byte salts, 12-byte ivs, 48-byte wrapped keys.
  const filled = (n: number, length: number) => btoa(String.fromCharCode(...Array(length).fill(n)));
  const door = (n: number) => ({
    salt: filled(n, 16),
    iterations: 600000,
    iv: filled(n, 12),
    wrapped: filled(n, 48),
  });
  const envelope = { v: 2, vault: { iv: filled(3, 12), wrapped: filled(3, 48) }, nameSalt: "n2" };
  return JSON.stringify({
    format: "mivo-local-vault",
    v: 1,
    vault: { v: 1, password: door(1), recovery: door(2), nameSalt: "vs" },
    spaces: [
      {
        space: {
          id: "01HF7YAT00ABCDEFGHJKMNPQRS",
          name: "Home",
          added: "2026-01-01T00:00:00.000Z",
        },
        envelope,
      },
    ],
  });
}

interface Fixture {
  registry?: boolean;
  envelope?: "v1" | "v2" | "unreadable";
  vault?: boolean;
  account?: boolean;
  cloud?: boolean;
  spaceKey?: boolean;
  vaultKey?: boolean;
  cloudKey?: boolean;
}

// The storage is written before the page's modules load: a page binds its storage to the space
// that is active when it loads.
async function pageWith(f: Fixture): Promise<Page> {
  const set = (key: string, value: unknown) => localStorage.setItem(key, JSON.stringify(value));
  if (f.registry) {
    set("mivo:spaces", [{ id: "s1", name: "Work", added: "2026-01-01T00:00:00.000Z" }]);
    localStorage.setItem("mivo:activeSpace", "s1");
  }
  const envelopes = { v1: V1, v2: V2, unreadable: { v: 9 } };
  if (f.envelope) set("mivo:spaceKeys", { s1: envelopes[f.envelope] });
  if (f.vault) set("mivo:localVault", V1);
  if (f.account) set("mivo:account", { v: 1, id: "A".repeat(26), token: "t".repeat(43) });
  if (f.cloud) set("mivo:cloud", { v: 1, serverUrl: "https://example.test", token: "tok" });
  const page = await freshPage();
  if (f.spaceKey) page.keys.rememberKey("s1", await aesKey());
  if (f.vaultKey) page.vault.rememberVaultKey(await aesKey());
  if (f.cloudKey) page.cloud.rememberCloudMasterKey(await aesKey());
  return page;
}

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe("start-up gates", () => {
  it.each<[string, Fixture, string, boolean?]>([
    ["no registry", {}, "local-setup"],
    ["no registry, autonomous account stored", { account: true }, "setup"],
    ["plain space", { registry: true }, "ready"],
    ["account stored, master key not in memory", { registry: true, cloud: true }, "cloud-locked"],
    [
      "locked account, note window already holding the space key",
      { registry: true, cloud: true, envelope: "v2", spaceKey: true },
      "ready",
      true,
    ],
    [
      "locked account, the main window holds a key but may not use it",
      { registry: true, cloud: true, envelope: "v2", spaceKey: true },
      "cloud-locked",
    ],
    ["version 2 space, no vault, no account", { registry: true, envelope: "v2" }, "cloud-signin"],
    ["vault locked", { registry: true, vault: true, envelope: "v2" }, "vault-locked"],
    // Connected by key file: the vault, once open, could not open it, and the page would stay shut.
    [
      "space with its own password on an installation with a vault",
      { registry: true, vault: true, envelope: "v1" },
      "locked",
    ],
    [
      "moved from the vault to an account: the account opened the space",
      { registry: true, vault: true, cloud: true, cloudKey: true, envelope: "v2", spaceKey: true },
      "ready",
    ],
    ["space with its own password", { registry: true, envelope: "v1" }, "locked"],
    [
      "account open, this space's key missing",
      { registry: true, cloud: true, cloudKey: true, envelope: "v2" },
      "cloud-keys-unavailable",
    ],
    ["password space opened", { registry: true, envelope: "v1", spaceKey: true }, "ready"],
    // No screen opens it: the password screen would show nothing, the vault's refuse every password.
    ["key record that does not read", { registry: true, envelope: "unreadable" }, "error"],
    [
      "key record that does not read, with a vault",
      { registry: true, vault: true, envelope: "unreadable" },
      "error",
    ],
    [
      "key record that does not read, the key already in memory",
      { registry: true, envelope: "unreadable", spaceKey: true },
      "ready",
    ],
    [
      "vault opened, space key open",
      { registry: true, vault: true, vaultKey: true, envelope: "v2", spaceKey: true },
      "ready",
    ],
  ])("%s → %s", async (_name, fixture, status, windowKey = false) => {
    const page = await pageWith(fixture);
    const load = vi.fn(() => Promise.resolve());
    page.links.setBootstrap(load);
    const { result } = renderHook(() => page.startup.useStartup(windowKey ? 1 : 0, windowKey));
    await waitFor(() => expect(result.current.status).toBe(status));
    // Nothing touches storage while a gate stands.
    expect(load).toHaveBeenCalledTimes(status === "ready" ? 1 : 0);
  });

  it("reads the gates for the space this page loaded, though another tab switched since", async () => {
    const page = await pageWith({ registry: true, envelope: "v1", spaceKey: true });
    // Another tab adds a password space and makes it the active one.
    localStorage.setItem(
      "mivo:spaces",
      JSON.stringify([
        { id: "s1", name: "Work", added: "2026-01-01T00:00:00.000Z" },
        { id: "s2", name: "Home", added: "2026-01-02T00:00:00.000Z" },
      ]),
    );
    localStorage.setItem("mivo:spaceKeys", JSON.stringify({ s1: V1, s2: V1 }));
    localStorage.setItem("mivo:activeSpace", "s2");
    const load = vi.fn(() => Promise.resolve());
    page.links.setBootstrap(load);
    const { result } = renderHook(() => page.startup.useStartup());
    // This page's space is open: it loads, rather than asking for the other space's password.
    await waitFor(() => expect(result.current.status).toBe("ready"));
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("completes a staged vault installation before reading the registry", async () => {
    const page = await freshPage();
    localStorage.setItem("mivo:vaultInstall", stagedInstall());
    page.links.setBootstrap(() => Promise.resolve());
    const { result } = renderHook(() => page.startup.useStartup());
    // Without the install the page would ask for a first-run setup over the vault.
    await waitFor(() => expect(result.current.status).toBe("vault-locked"));
    expect(localStorage.getItem("mivo:vaultInstall")).toBeNull();
  });

  it("walks again after a screen's callback and reaches the next gate", async () => {
    const page = await pageWith({ registry: true, envelope: "v1" });
    page.links.setBootstrap(() => Promise.resolve());
    const { result } = renderHook(() => page.startup.useStartup());
    await waitFor(() => expect(result.current.status).toBe("locked"));
    page.keys.rememberKey("s1", await aesKey());
    const state = result.current;
    act(() => (state.status === "locked" ? state.unlocked() : undefined));
    await waitFor(() => expect(result.current.status).toBe("ready"));
  });

  it("past the password, loads behind the loading screen until the load decides", async () => {
    const page = await pageWith({ registry: true, envelope: "v1" });
    let finish!: () => void;
    page.links.setBootstrap(() => new Promise<void>((resolve) => (finish = resolve)));
    const { result } = renderHook(() => page.startup.useStartup());
    await waitFor(() => expect(result.current.status).toBe("locked"));
    page.keys.rememberKey("s1", await aesKey());
    const state = result.current;
    act(() => (state.status === "locked" ? state.unlocked() : undefined));
    expect(result.current.status).toBe("loading");
    await act(async () => finish());
    expect(result.current.status).toBe("ready");
  });

  it.each<[string, unknown, { message: string; kind?: string }]>([
    [
      "a newer schema",
      new SchemaTooNewError(3, 1),
      {
        kind: "schema",
        message:
          "Open it with the version that wrote it, or newer. Data format 3, this build understands up to 1.",
      },
    ],
    ["an error", new Error("disk on fire"), { message: "disk on fire" }],
    ["not an error object", "nope", { message: "Could not open local storage." }],
  ])("a load failing with %s gives the error state", async (_name, failure, want) => {
    const page = await pageWith({ registry: true });
    page.links.setBootstrap(() => Promise.reject(failure));
    const { result } = renderHook(() => page.startup.useStartup());
    await waitFor(() => expect(result.current.status).toBe("error"));
    expect(result.current).toEqual({ status: "error", ...want });
  });

  it("a note window handed its key shows the loading screen, never the lock it no longer needs", async () => {
    const page = await pageWith({ registry: true, envelope: "v1" });
    page.links.setBootstrap(() => Promise.resolve());
    const shown: string[] = [];
    const { result, rerender } = renderHook(
      ({ handed }) => {
        const state = page.startup.useStartup(handed ? 1 : 0, handed);
        shown.push(state.status);
        return state;
      },
      { initialProps: { handed: false } },
    );
    await waitFor(() => expect(result.current.status).toBe("locked"));
    page.keys.rememberKey("s1", await aesKey());
    shown.length = 0;
    rerender({ handed: true });
    await waitFor(() => expect(result.current.status).toBe("ready"));
    // Its field would have taken the keys typed into the window meanwhile.
    expect(shown).not.toContain("locked");
  });

  it("loads once per page: a failed load stays failed", async () => {
    const page = await pageWith({ registry: true });
    const load = vi.fn(() => Promise.reject(new Error("broken")));
    page.links.setBootstrap(load);
    const { result, rerender } = renderHook(({ n }) => page.startup.useStartup(n), {
      initialProps: { n: 0 },
    });
    await waitFor(() => expect(result.current.status).toBe("error"));
    rerender({ n: 1 });
    await waitFor(() => expect(result.current.status).toBe("error"));
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("never lets a superseded walk's slow load overwrite a newer state", async () => {
    const page = await pageWith({ registry: true });
    let finish!: () => void;
    page.links.setBootstrap(() => new Promise<void>((resolve) => (finish = resolve)));
    const { result, rerender } = renderHook(({ n }) => page.startup.useStartup(n), {
      initialProps: { n: 0 },
    });
    expect(result.current.status).toBe("loading");
    // Before the load settles, a newer walk meets a gate.
    localStorage.setItem("mivo:spaceKeys", JSON.stringify({ s1: V1 }));
    rerender({ n: 1 });
    await waitFor(() => expect(result.current.status).toBe("locked"));
    await act(async () => finish());
    expect(result.current.status).toBe("locked");
  });

  it("an unmounted walk never sets state", async () => {
    const page = await pageWith({ registry: true });
    let finish!: () => void;
    page.links.setBootstrap(() => new Promise<void>((resolve) => (finish = resolve)));
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result, unmount } = renderHook(() => page.startup.useStartup());
    unmount();
    await act(async () => finish());
    expect(result.current.status).toBe("loading");
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe("a staged install that storage refuses to finish", () => {
  it("shows the error rather than a first run over it", async () => {
    const page = await freshPage();
    const storage = new MemoryStorage();
    storage.setItem("mivo:vaultInstall", stagedInstall());
    storage.failWritesAfter(0);
    vi.stubGlobal("localStorage", storage);
    page.links.setBootstrap(() => Promise.resolve());
    const { result } = renderHook(() => page.startup.useStartup());
    await waitFor(() => expect(result.current.status).toBe("error"));
    vi.unstubAllGlobals();
    expect(storage.getItem("mivo:vaultInstall")).not.toBeNull();
  });
});
