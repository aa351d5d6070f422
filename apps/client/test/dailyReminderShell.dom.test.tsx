import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { DailyReminderDialog } from "../src/panels/reminder";
import { useShell } from "../src/shell/useShell";
import { renderWith } from "./servicesKit";

// The shell reaches no note here: none of its services is called. The page opened "default".
const render = (ui: ReactElement) => renderWith({ spaces: { spaceId: "default" } }, ui);

interface Gates {
  ready?: boolean;
  pinLocked?: boolean;
  narrow?: boolean;
  noteWindow?: boolean;
}

function Shell({ ready = true, pinLocked = false, narrow = false, noteWindow = false }: Gates) {
  const shell = useShell({ ready, pinLocked, narrow, failure: null, noteWindow });
  return shell.state.dailyReminderOpen ? (
    <DailyReminderDialog onClose={shell.dismissDailyReminder} />
  ) : null;
}

const SHOWN = "mivo-daily-reminder-shown:default";
let ws: Workspace;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 14, 9, 0));
  ws = new Workspace("reminder");
  ws.setDailyReminder("Water the plants\nCall mum");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const dialog = () => screen.queryByRole("dialog", { name: "Daily reminder" });

describe("the shell's daily reminder", () => {
  it("waits for the space, the PIN and never shows in a note window", () => {
    const { rerender } = render(<Shell ready={false} />);
    expect(dialog()).toBeNull();
    rerender(<Shell pinLocked />);
    expect(dialog()).toBeNull();
    rerender(<Shell noteWindow />);
    expect(dialog()).toBeNull();
    rerender(<Shell />);
    expect(dialog()).not.toBeNull();
    // Shown as text with its line breaks, never as markup.
    expect(screen.getByText(/Water the plants/).textContent).toBe("Water the plants\nCall mum");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "OK" }));
  });

  it("never shows a blank text", () => {
    ws.transact(() => ws.meta.set("dailyReminder", "  \n\t "));
    render(<Shell />);
    expect(dialog()).toBeNull();
  });

  it.each<[string, () => void]>([
    ["its button", () => fireEvent.click(screen.getByRole("button", { name: "OK" }))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the phone's Back", () => expect(window.__mivoHandleBack?.()).toBe(true)],
  ])("is dismissed by %s, which records the day", (_name, dismiss) => {
    render(<Shell narrow />);
    act(dismiss);
    expect(dialog()).toBeNull();
    expect(localStorage.getItem(SHOWN)).toBe("2026-03-14");
  });

  it("ignores the backdrop and is checked again on focus and on visibility", () => {
    render(<Shell />);
    const backdrop = document.querySelector(".daily-reminder-backdrop")!;
    fireEvent.pointerDown(backdrop);
    fireEvent.click(backdrop);
    expect(dialog()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "OK" }));

    vi.setSystemTime(new Date(2026, 2, 15, 2, 0));
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(dialog()).toBeNull();
    vi.setSystemTime(new Date(2026, 2, 15, 6, 0));
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(dialog()).not.toBeNull();
  });

  it("closes though storage refuses the write, and the next focus does not reopen it", () => {
    const real = localStorage;
    vi.stubGlobal("localStorage", {
      getItem: (key: string) => real.getItem(key),
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
      removeItem: () => {},
    });
    render(<Shell />);
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(dialog()).toBeNull();
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(dialog()).toBeNull();
  });

  it("is this page's space's, after another tab made another space the active one", () => {
    localStorage.setItem(
      "mivo:spaces",
      JSON.stringify(["home", "work"].map((id) => ({ id, name: id, added: "2026-03-01" }))),
    );
    localStorage.setItem("mivo:activeSpace", "work");
    localStorage.setItem("mivo-daily-reminder-shown:work", "2026-03-14");
    renderWith({ spaces: { spaceId: "home" } }, <Shell />);
    expect(dialog()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(localStorage.getItem("mivo-daily-reminder-shown:home")).toBe("2026-03-14");
    localStorage.removeItem("mivo-daily-reminder-shown:work");
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(dialog()).toBeNull();
    expect(localStorage.getItem("mivo-daily-reminder-shown:work")).toBeNull();
  });
});
