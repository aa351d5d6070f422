import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { StartupState } from "../src/hooks/useStartup";
import { PREVIEW_ATTR } from "../src/panels/notes/RowPreview";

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
const layoutModule = await import("../src/hooks/layout");

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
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

// A phone matches only the narrow query; a desktop window none.
function viewport(phone: boolean): void {
  const { NARROW_MEDIA } = layoutModule;
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: phone && query === NARROW_MEDIA,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

describe("the rows a start draws before the live list", () => {
  it.each([
    // The phone's field stands only once its search button is pressed.
    ["a desktop window", false, "Kept desk note", async () => {}],
    [
      "a phone",
      true,
      "Kept phone note",
      async (starting: HTMLElement) => {
        expect(starting.querySelector(".notes-search")).toBeNull();
        expect(starting.querySelector(".mobile-nav")?.closest("[inert]")).not.toBeNull();
        fireEvent.click(within(starting.querySelector(".notes-head")!).getByLabelText("Search"));
      },
    ],
  ] as const)(
    "in %s: shows last time's rows while loading, keeps what is typed, then the live list alone",
    async (_, phone, kept, openSearch) => {
      viewport(phone);
      await writeListSnapshot({
        sort: "updated",
        rows: [row("n2", "Gone note"), row("n1", kept)],
      });
      const { rerender } = render(<PageRoot />);
      const starting = await screen.findByTestId("app-starting");
      expect(titles(starting)).toEqual(["Gone note", kept]);
      expect(starting.querySelector(".notes-list")?.hasAttribute("inert")).toBe(true);
      await openSearch(starting);
      fireEvent.change(starting.querySelector(".notes-search")!, {
        target: { value: kept.slice(0, 8) },
      });
      expect(starting.querySelector(".notes-list")?.textContent).toBe("Loading…");

      // Elsewhere meanwhile the first note was deleted: the live space has only the other.
      workspace.createNote({ title: kept });
      hooks.startup = { status: "ready" };
      rerender(<PageRoot />);
      const app = screen.getByTestId("app");
      expect(app.classList.contains("app-narrow")).toBe(phone);
      expect(screen.queryByTestId("app-starting")).toBeNull();
      const search = app.querySelector<HTMLInputElement>(".notes-search")!;
      expect(search.value).toBe(kept.slice(0, 8));
      await waitFor(() => expect(titles(app)).toEqual([kept]));
      fireEvent.change(search, { target: { value: "" } });
      await waitFor(() => expect(titles(app)).toContain(kept));
      expect(titles(app)).not.toContain("Gone note");
    },
  );
});

describe("previews as the live list replaces last time's rows", () => {
  it("keeps a row's preview until the index opens its text, and none for a note renamed since", async () => {
    viewport(false);
    const kept = workspace.createNote({ title: "Kept preview" });
    const renamed = workspace.createNote({ title: "Renamed since" });
    await writeListSnapshot({
      sort: "updated",
      rows: [row(renamed.id, "Old name"), row(kept.id, "Kept preview")],
    });
    const { rerender } = render(<PageRoot />);
    await screen.findByTestId("app-starting");
    hooks.startup = { status: "ready" };
    rerender(<PageRoot />);
    const app = screen.getByTestId("app");
    const previewOf = (title: string) =>
      [...app.querySelectorAll(".note-row")]
        .find((r) => r.querySelector(".note-row-title")?.textContent === title)
        ?.querySelector(".note-row-preview")
        ?.getAttribute(PREVIEW_ATTR) ?? "";
    await waitFor(() => expect(previewOf("Kept preview")).toBe("about Kept preview"));
    expect(previewOf("Renamed since")).toBe("");

    const index = await import("../src/storage/pageSearchIndex");
    await index.beginLoadingSearchIndex();
    await index.putText(kept.id, "# Kept preview\nWhat the body says now");
    await waitFor(() => expect(previewOf("Kept preview")).toBe("What the body says now"));
  });
});
