import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import type { StartupState } from "../src/hooks/useStartup";

const hooks = vi.hoisted(() => ({
  startup: { status: "ready" } as StartupState,
  calls: [] as [number | undefined, boolean | undefined][],
  watched: [] as string[],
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
  hooks.watched = [];
  history.replaceState(null, "", "/");
});

// Each case is a fresh page: the hand-off is asked once per page.
async function openWindowPage(grantSpace: (bound: string) => string) {
  vi.resetModules();
  const ticket = crypto.randomUUID();
  const { SPACE_ID, workspace } = await import("../src/storage/persistence");
  const noteId = workspace.createNote().id;
  history.replaceState(null, "", `/?note=${noteId}&noteSession=${ticket}`);
  const { offerWindowSession } = await import("../src/host/windowSession");
  const { spaceKey } = await import("../src/storage/keyStore");
  // A space key as the opener holds it, from this page's own copy of the core.
  const { sealSpaceWithVault } = await import("@mivo/core");
  const vault = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
    "wrapKey",
  ]);
  const key = (await sealSpaceWithVault(vault)).masterKey;
  // Loaded before the offer opens: on a busy machine the first import alone can outlast its lifetime.
  const { App } = await import("../src/App");
  const { bindPageSession } = await import("../src/wiring/pageSession");
  const { PageServicesProvider } = await import("../src/wiring/PageServicesProvider");
  const services = bindPageSession();
  // The page's own services, with the version marks of the note shown watched here.
  const watching = {
    ...services,
    shell: {
      ...services.shell,
      watchNoteForVersions: (id: string) => {
        hooks.watched.push(id);
        return () => {};
      },
    },
  };
  offerWindowSession(ticket, grantSpace(SPACE_ID), key);
  render(
    <PageServicesProvider services={watching}>
      <App />
    </PageServicesProvider>,
  );
  return { SPACE_ID, spaceKey, noteId };
}

// Each case imports the whole page afresh, which a loaded machine takes tens of seconds to transform.
describe("a note window's key hand-off", { timeout: 120_000 }, () => {
  it("shows Loading…, remembers the key for its space, then walks the gates again with it", async () => {
    const { SPACE_ID, spaceKey, noteId } = await openWindowPage((bound) => bound);
    expect(screen.getByText("Loading…")).toBeTruthy();
    await waitFor(() => expect(document.querySelector('[data-testid="note-window"]')).toBeTruthy());
    expect(spaceKey(SPACE_ID)).not.toBeNull();
    expect(hooks.calls.at(0)).toEqual([0, false]);
    expect(hooks.calls.at(-1)).toEqual([1, true]);
    expect(location.search).toBe(`?note=${noteId}`);
    // The shell itself never stands in a note window, yet the note it shows gets version marks.
    expect(document.querySelector(".app")).toBeNull();
    expect(hooks.watched).toContain(noteId);
  });

  it("falls back to the ordinary gates on a grant for another space", async () => {
    const { SPACE_ID, spaceKey, noteId } = await openWindowPage(() => "another-space");
    await waitFor(() => expect(location.search).toBe(`?note=${noteId}`));
    await waitFor(() => expect(screen.queryByText("Loading…")).toBeNull());
    expect(spaceKey(SPACE_ID)).toBeNull();
    expect(spaceKey("another-space")).toBeNull();
    expect(hooks.calls.at(-1)).toEqual([0, false]);
  });
});
