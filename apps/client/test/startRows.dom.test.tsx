import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { StartupState } from "../src/hooks/useStartup";

const hooks = vi.hoisted(() => ({
  startup: { status: "loading" } as StartupState,
}));
vi.mock("../src/hooks/useStartup", () => ({ useStartup: () => hooks.startup }));
vi.mock("../src/hooks/useAppLock", () => ({
  useAppLock: () => ({ locked: false, unlock: () => {} }),
}));

const { PageRoot } = await import("../src/wiring/PageRoot");
const { writeListSnapshot } = await import("../src/storage/pageListSnapshot");
const { workspace } = await import("../src/storage/persistence");

afterEach(() => {
  cleanup();
  localStorage.clear();
  hooks.startup = { status: "loading" };
});

const row = (id: string, title: string) => ({
  id,
  title,
  preview: `about ${title}`,
  pinned: false,
  published: false,
});
const titles = (root: ParentNode) =>
  [...root.querySelectorAll(".note-row-title")].map((t) => t.textContent);

describe("the rows a start draws before the live list", () => {
  it("shows last time's rows while loading, keeps what is typed, then the live list alone", async () => {
    await writeListSnapshot({
      sort: "updated",
      rows: [row("n2", "Gone note"), row("n1", "Kept note")],
    });
    const { rerender } = render(<PageRoot />);
    const starting = await screen.findByTestId("app-starting");
    expect(titles(starting)).toEqual(["Gone note", "Kept note"]);
    expect(starting.querySelector(".notes-list")?.hasAttribute("inert")).toBe(true);
    fireEvent.change(starting.querySelector(".notes-search")!, { target: { value: "kep" } });
    expect(starting.querySelector(".notes-list")?.textContent).toBe("Loading…");

    // Elsewhere meanwhile the first note was deleted: the live space has only the other.
    workspace.createNote({ title: "Kept note" });
    hooks.startup = { status: "ready" };
    rerender(<PageRoot />);
    const app = screen.getByTestId("app");
    expect(screen.queryByTestId("app-starting")).toBeNull();
    const search = app.querySelector<HTMLInputElement>(".notes-search")!;
    expect(search.value).toBe("kep");
    await waitFor(() => expect(titles(app)).toEqual(["Kept note"]));
    fireEvent.change(search, { target: { value: "" } });
    await waitFor(() => expect(titles(app)).toEqual(["Kept note"]));
  });
});
