import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { CrashBoundary } from "../src/panels/CrashBoundary";

// Module state (each view's loading, the one preload per page) is a page load's: fresh per test.
async function freshLazyView() {
  vi.resetModules();
  return import("../src/ui/lazyView");
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const Board = ({ title }: { title: string }) => <p>board {title}</p>;

beforeEach(() => {
  localStorage.clear();
  // React reports caught render failures on the console.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("a view whose code loads when first shown", () => {
  it("shows a loading line until its code is there, then the view with its props", async () => {
    const { lazyView } = await freshLazyView();
    const code = deferred<typeof Board>();
    const LazyBoard = lazyView("KanbanPanel", () => code.promise);
    render(<LazyBoard title="Sprint" />);
    expect((await screen.findByRole("status")).textContent).toBe("Loading…");
    code.resolve(Board);
    expect(await screen.findByText("board Sprint")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([["pane"], ["dialog"]] as const)(
    "says, as a %s, which view could not be loaded and why, instead of showing nothing",
    async (look) => {
      const { lazyView } = await freshLazyView();
      const LazyBoard = lazyView<{ title: string }>(
        "KanbanPanel",
        () => Promise.reject(new TypeError("Failed to fetch dynamically imported module")),
        look,
      );
      render(
        <CrashBoundary>
          <LazyBoard title="Sprint" />
        </CrashBoundary>,
      );
      const alert = await screen.findByRole("alert");
      expect(alert.textContent).toBe(
        "This view could not be loaded: KanbanPanel: Failed to fetch dynamically imported module",
      );
      expect(screen.queryByText("Something went wrong")).toBeNull();
    },
  );

  it("leaves a failure of the loaded view itself to the crash boundary", async () => {
    const { lazyView } = await freshLazyView();
    const Broken = (): never => {
      throw new Error("cannot lay out the board");
    };
    const LazyBroken = lazyView("KanbanPanel", () => Promise.resolve(Broken));
    render(
      <CrashBoundary>
        <LazyBroken />
      </CrashBoundary>,
    );
    expect(await screen.findByText("Something went wrong")).toBeTruthy();
    expect(screen.queryByText(/could not be loaded/)).toBeNull();
  });

  it("preloads each view once, and a failed preload leaves the opening to load it again", async () => {
    const { lazyView, preloadLazyViews } = await freshLazyView();
    const loads: string[] = [];
    let fail = true;
    const LazyBoard = lazyView("KanbanPanel", async () => {
      loads.push("board");
      if (fail) throw new Error("offline");
      return Board;
    });
    lazyView("CardsPanel", async () => {
      loads.push("cards");
      return Board;
    });
    preloadLazyViews();
    preloadLazyViews();
    await vi.waitFor(() => expect(loads).toEqual(["board", "cards"]));
    fail = false;
    render(<LazyBoard title="Sprint" />);
    expect(await screen.findByText("board Sprint")).toBeTruthy();
    expect(loads).toEqual(["board", "cards", "board"]);
  });

  it.each<
    [
      string,
      (
        shown: { rerender: (ui: React.ReactElement) => void },
        View: React.ComponentType<{ title: string }>,
      ) => void,
    ]
  >([
    ["the network comes back", () => act(() => void window.dispatchEvent(new Event("online")))],
    [
      "it is asked to show something else",
      ({ rerender }, View) => rerender(<View title="Backlog" />),
    ],
  ])("loads its code again after a failure once %s, and only then", async (_name, again) => {
    const { lazyView } = await freshLazyView();
    let loads = 0;
    let fail = true;
    const LazyBoard = lazyView<{ title: string }>("KanbanPanel", async () => {
      loads += 1;
      if (fail) throw new TypeError("Failed to fetch dynamically imported module");
      return Board;
    });
    const shown = render(<LazyBoard title="Sprint" />);
    expect((await screen.findByRole("alert")).textContent).toMatch(/could not be loaded/);
    shown.rerender(<LazyBoard title="Sprint" />);
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(loads).toBe(1);
    fail = false;
    again(shown, LazyBoard);
    expect(await screen.findByText(/^board /)).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(loads).toBe(2);
  });
});
