import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { StartupState } from "../src/hooks/useStartup";
import { MemoryStorage } from "./fixtures/memoryStorage";
import { IDBFactory } from "fake-indexeddb";
import { readRaw } from "./idbKit";
import { RECORD_STAMP_KEY } from "../src/storage/durableRecords";
import { RECORDS_DB } from "../src/storage/recordsDb";
import { NARROW_MEDIA } from "../src/hooks/layout";

const hooks = vi.hoisted(() => ({
  startup: { status: "loading" } as StartupState,
  pinLocked: false,
}));

vi.mock("../src/hooks/useStartup", () => ({ useStartup: () => hooks.startup }));
const syncCalls = vi.hoisted(() => ({ stopped: 0 }));
vi.mock("../src/sync/pageSync", async (original) => ({
  ...(await original<typeof import("../src/sync/pageSync")>()),
  stopSync: () => {
    syncCalls.stopped++;
  },
}));
vi.mock("../src/hooks/useAppLock", () => ({
  useAppLock: () => ({ locked: hooks.pinLocked, unlock: () => {} }),
}));

const { chooseScreen } = await import("../src/App");
// The page as the entry mounts it: its screens with the open space's services handed down.
const { PageRoot } = await import("../src/wiring/PageRoot");
const { reportStorageFailure } = await import("../src/storage/storageFailure");

afterEach(() => {
  cleanup();
  localStorage.clear();
  hooks.pinLocked = false;
});

describe("which screen stands", () => {
  const base = {
    startup: "ready" as StartupState["status"],
    windowLoading: false,
    pinLocked: false,
    crash: false,
    noteWindow: false,
  };
  it.each<[string, Partial<typeof base>, string]>([
    ["an error before a note window's loading", { startup: "error", windowLoading: true }, "error"],
    [
      "a note window's loading before the gates",
      { startup: "vault-locked", windowLoading: true },
      "window-loading",
    ],
    ["the first run", { startup: "local-setup", pinLocked: true }, "local-setup"],
    ["a locked vault before the PIN", { startup: "vault-locked", pinLocked: true }, "vault-locked"],
    ["a locked space", { startup: "locked", crash: true }, "locked"],
    ["loading before the PIN", { startup: "loading", pinLocked: true }, "loading"],
    ["the PIN before the crash", { pinLocked: true, crash: true }, "pin"],
    ["the crash before the shell", { crash: true, noteWindow: true }, "crash"],
    ["a note window", { noteWindow: true }, "note-window"],
    ["the shell", {}, "shell"],
  ])("%s", (_name, patch, want) => {
    expect(chooseScreen({ ...base, ...patch })).toBe(want);
  });

  it("renders the error, the boot text, the PIN screen and the crash message in their turn", () => {
    localStorage.setItem("mivo:last-crash", "2026-01-01T00:00:00.000Z\nError: boom");
    hooks.startup = { status: "error", message: "quota gone" };
    const { rerender } = render(<PageRoot />);
    expect(screen.getByRole("alert").textContent).toContain("quota gone");
    hooks.startup = { status: "loading" };
    rerender(<PageRoot />);
    expect(document.querySelector(".boot")?.textContent).toBe("Loading…");
    hooks.startup = { status: "ready" };
    hooks.pinLocked = true;
    rerender(<PageRoot />);
    expect(screen.getByText("App is locked.")).toBeTruthy();
    expect(screen.queryByText("Error: boom", { exact: false })).toBeNull();
    hooks.pinLocked = false;
    rerender(<PageRoot />);
    expect(screen.getByText("Something went wrong last time")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(localStorage.getItem("mivo:last-crash")).toBeNull();
    expect(screen.getByTestId("app")).toBeTruthy();
  });

  it("offers a start on this device alone only where one leads somewhere", () => {
    const local = () => screen.queryByRole("button", { name: "Start on this device only" });
    hooks.startup = { status: "local-setup", completed: () => {} };
    const { rerender } = render(<PageRoot />);
    expect(local()).not.toBeNull();
    // Spaces an account sealed: only the account opens them.
    hooks.startup = { status: "cloud-signin", unlocked: () => {} };
    rerender(<PageRoot />);
    expect(screen.getByRole("button", { name: "I already use Mivo" })).toBeTruthy();
    expect(local()).toBeNull();
  });

  it("the host's Back closes exactly one layer per call, and none on the desktop", () => {
    hooks.startup = { status: "ready" };
    const narrow = (query: string) => ({
      matches: query === NARROW_MEDIA,
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    });
    vi.stubGlobal("matchMedia", narrow);
    try {
      render(<PageRoot />);
      fireEvent.click(screen.getByRole("button", { name: "New note" }));
      expect(document.querySelector(".panel-editor .editor-column")).toBeTruthy();
      // Ctrl+K under a Cyrillic layout still opens the search.
      fireEvent.keyDown(window, { key: "л", code: "KeyK", ctrlKey: true });
      expect(document.querySelector(".global-search")).toBeTruthy();
      act(() => expect(window.__mivoHandleBack!()).toBe(true));
      expect(document.querySelector(".global-search")).toBeNull();
      expect(document.querySelector(".panel-editor .editor-empty")).toBeNull();
      act(() => expect(window.__mivoHandleBack!()).toBe(true));
      // The phone's note page gives way to the list.
      expect(document.querySelector(".panel-editor")).toBeNull();
      expect(document.querySelector(".app-narrow .notes-panel")).toBeTruthy();
      act(() => expect(window.__mivoHandleBack!()).toBe(false));
    } finally {
      vi.unstubAllGlobals();
      cleanup();
    }
    render(<PageRoot />);
    fireEvent.keyDown(window, { key: "k", code: "KeyK", metaKey: true });
    expect(document.querySelector(".global-search")).toBeTruthy();
    act(() => expect(window.__mivoHandleBack!()).toBe(false));
    expect(document.querySelector(".global-search")).toBeTruthy();
  });

  it("holds the page after a storage failure: sync stops and the shell is inert", () => {
    hooks.startup = { status: "ready" };
    render(<PageRoot />);
    expect(screen.getByTestId("app").hasAttribute("inert")).toBe(false);
    act(() => reportStorageFailure({ kind: "root" }, new Error("disk full")));
    expect(syncCalls.stopped).toBe(1);
    expect(screen.getByTestId("app").hasAttribute("inert")).toBe(true);
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("disk full");
    expect(document.activeElement?.textContent).toBe("Restart Mivo");
  });

  it("the local first run writes nothing until the code is typed back, then vault, envelope, registry, each copied before it says done", async () => {
    const completed = vi.fn();
    hooks.startup = { status: "local-setup", completed };
    const storage = new MemoryStorage();
    vi.stubGlobal("localStorage", storage);
    // A device of its own: the shells rendered above keep their stores open in theirs.
    vi.stubGlobal("indexedDB", new IDBFactory());
    const writes = () =>
      storage.writes.filter((w) => w.includes("mivo:") && !w.endsWith(RECORD_STAMP_KEY));
    try {
      render(<PageRoot />);
      fireEvent.click(screen.getByRole("button", { name: "Start on this device only" }));
      const password = "a long enough password";
      fireEvent.change(screen.getByLabelText("Local password"), { target: { value: password } });
      fireEvent.change(screen.getByLabelText("Repeat password"), { target: { value: password } });
      fireEvent.click(screen.getByRole("button", { name: "Start Mivo" }));
      const phrase = await waitFor(() => document.querySelector(".recovery-phrase")!.textContent!, {
        timeout: 20_000,
      });
      const field = screen.getByLabelText("Repeat the recovery code");
      fireEvent.change(field, { target: { value: "wrong words here" } });
      fireEvent.click(screen.getByRole("button", { name: "Finish setup" }));
      await waitFor(
        () => expect(screen.getByRole("alert").textContent).toBe("Incorrect recovery phrase"),
        {
          timeout: 20_000,
        },
      );
      expect(writes()).toEqual([]);
      fireEvent.change(field, {
        target: { value: `  ${phrase.toUpperCase().replace(/ /g, " - ")} ` },
      });
      fireEvent.click(screen.getByRole("button", { name: "Finish setup" }));
      await waitFor(() => expect(completed).toHaveBeenCalled(), { timeout: 20_000 });
      const named = ["mivo:localVault", "mivo:spaceKeys", "mivo:spaces", "mivo:activeSpace"];
      expect(writes()).toEqual(named.map((key) => `set ${key}`));
      // Local storage reaches the disk seconds late: each record also has its copy in IndexedDB.
      const { keys, values } = await readRaw(RECORDS_DB, "copies");
      const copies = Object.fromEntries(
        keys.map((key, i) => [key, (values[i] as { value: string }).value]),
      );
      expect(copies).toEqual(Object.fromEntries(named.map((key) => [key, storage.getItem(key)])));
    } finally {
      vi.unstubAllGlobals();
    }
  }, 60_000);
});
