import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import type { StartupState } from "../src/hooks/useStartup";

const hooks = vi.hoisted(() => ({
  startup: { status: "ready" } as StartupState,
  calls: [] as [number | undefined, boolean | undefined][],
}));

vi.mock("../src/hooks/useStartup", () => ({
  useStartup: (attempt?: number, allow?: boolean) => {
    hooks.calls.push([attempt, allow]);
    return hooks.startup;
  },
}));
vi.mock("../src/hooks/useAppLock", () => ({
  useAppLock: () => ({ locked: false, unlock: () => {} }),
}));

afterEach(() => {
  cleanup();
  hooks.calls = [];
  history.replaceState(null, "", "/");
});

// Each case is a fresh page: the hand-off is asked once per page.
async function openWindowPage(grantSpace: (bound: string) => string) {
  vi.resetModules();
  const ticket = crypto.randomUUID();
  history.replaceState(null, "", `/?note=n1&noteSession=${ticket}`);
  const { SPACE_ID } = await import("../src/storage/persistence");
  const { offerWindowSession } = await import("../src/host/windowSession");
  const { spaceKey } = await import("../src/storage/keyStore");
  const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt"]);
  offerWindowSession(ticket, grantSpace(SPACE_ID), key);
  const { App } = await import("../src/App");
  render(<App />);
  return { SPACE_ID, spaceKey };
}

describe("a note window's key hand-off", () => {
  it("shows Loading…, remembers the key for its space, then walks the gates again with it", async () => {
    const { SPACE_ID, spaceKey } = await openWindowPage((bound) => bound);
    expect(screen.getByText("Loading…")).toBeTruthy();
    await waitFor(() => expect(document.querySelector('[data-slot="NoteWindow"]')).toBeTruthy());
    expect(spaceKey(SPACE_ID)).not.toBeNull();
    expect(hooks.calls.at(0)).toEqual([0, false]);
    expect(hooks.calls.at(-1)).toEqual([1, true]);
    expect(location.search).toBe("?note=n1");
    // The shell itself never stands in a note window.
    expect(document.querySelector(".app")).toBeNull();
  });

  it("falls back to the ordinary gates on a grant for another space", async () => {
    const { SPACE_ID, spaceKey } = await openWindowPage(() => "another-space");
    await waitFor(() => expect(location.search).toBe("?note=n1"));
    await waitFor(() => expect(screen.queryByText("Loading…")).toBeNull());
    expect(spaceKey(SPACE_ID)).toBeNull();
    expect(spaceKey("another-space")).toBeNull();
    expect(hooks.calls.at(-1)).toEqual([0, false]);
  });
});
