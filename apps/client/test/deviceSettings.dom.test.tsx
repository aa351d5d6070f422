import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { MemoryStorage } from "./fixtures/memoryStorage";

type Settings = typeof import("../src/hooks/deviceSettings");
let s: Settings;

// Settings keep their parsed value in module memory: every case starts as a fresh page.
beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  s = await import("../src/hooks/deviceSettings");
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const ALL = ["day", "3day", "week", "month", "year"];

describe("damaged or missing values read as their defaults", () => {
  it.each<[string, string, string | null, () => unknown, unknown]>([
    ["last place", "mivo:lastPlace", null, () => s.readLastPlace(), null],
    ["last place", "mivo:lastPlace", "{not json", () => s.readLastPlace(), null],
    ["last place", "mivo:lastPlace", '{"noteId":"n1","view":7}', () => s.readLastPlace(), null],
    [
      "last place",
      "mivo:lastPlace",
      '{"noteId":5,"view":"tasks"}',
      () => s.readLastPlace(),
      { noteId: null, view: "tasks" },
    ],
    ["week start", "mivo:weekStart", "Sunday", () => s.getWeekStart(), "monday"],
    ["week start", "mivo:weekStart", "sunday", () => s.getWeekStart(), "sunday"],
    ["hidden views", "mivo:hiddenViews", '["notes"]', () => s.readHiddenViews(), []],
    ["hidden views", "mivo:hiddenViews", '"cards"', () => s.readHiddenViews(), []],
    [
      "hidden views",
      "mivo:hiddenViews",
      '["cards","x","kanban"]',
      () => s.readHiddenViews(),
      ["kanban", "cards"],
    ],
    ["calendar views", "mivo:calendarViews.v3", "[]", () => s.readCalendarViews(), ALL],
    ["calendar views", "mivo:calendarViews.v3", '["hour"]', () => s.readCalendarViews(), ALL],
    ["calendar views", "mivo:calendarViews.v3", "{]", () => s.readCalendarViews(), ALL],
    [
      "calendar views",
      "mivo:calendarViews.v3",
      '["year","day"]',
      () => s.readCalendarViews(),
      ["day", "year"],
    ],
  ])("%s %s = %j", (_name, key, stored, read, want) => {
    if (stored !== null) localStorage.setItem(key, stored);
    expect(read()).toEqual(want);
  });

  it("reads settings even when storage itself refuses", () => {
    const refusing = new MemoryStorage();
    refusing.getItem = () => {
      throw new Error("denied");
    };
    vi.stubGlobal("localStorage", refusing);
    expect(s.readLastPlace()).toBeNull();
    expect(s.readCalendarViews()).toEqual(ALL);
    expect(s.getWeekStart()).toBe("monday");
  });

  it.each([
    [1400, "[bad", []],
    [1000, "", ["tasks"]],
    [700, '{"a":1}', ["tags", "tasks"]],
    [700, '["notes"]', ["notes"]],
  ])("panels at %i px with %j stored hide %j", (width, stored, want) => {
    Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
    localStorage.setItem("mivo:hiddenPanels", stored);
    const { result } = renderHook(() => s.usePanelVisibility());
    expect([...result.current.hidden].sort()).toEqual([...want].sort());
  });
});

describe("writes store, then notify", () => {
  it("keeps at least one calendar scale and writes nothing for the last one", () => {
    localStorage.setItem("mivo:calendarViews.v3", '["week"]');
    const heard = vi.fn();
    s.subscribeCalendarViews(heard);
    s.toggleCalendarView("week");
    expect(heard).not.toHaveBeenCalled();
    expect(localStorage.getItem("mivo:calendarViews.v3")).toBe('["week"]');
    s.toggleCalendarView("day");
    expect(localStorage.getItem("mivo:calendarViews.v3")).toBe('["day","week"]');
    expect(heard).toHaveBeenCalledWith(["day", "week"]);
  });

  it("updates every hook that reads a shared setting", () => {
    const a = renderHook(() => s.useHiddenViews());
    const b = renderHook(() => s.useHiddenViews());
    act(() => a.result.current.toggle("canvas"));
    expect(b.result.current.hidden).toEqual(["canvas"]);
    act(() => b.result.current.toggle("canvas"));
    expect(a.result.current.hidden).toEqual([]);
  });

  it("announces a new week start to every view", () => {
    const events: unknown[] = [];
    window.addEventListener("mivo:week-start", (e) => events.push((e as CustomEvent).detail));
    const chooser = renderHook(() => s.useWeekStart());
    const view = renderHook(() => s.useWeekStartValue());
    act(() => chooser.result.current[1]("sunday"));
    expect(view.result.current).toBe("sunday");
    expect(chooser.result.current[0]).toBe("sunday");
    expect(localStorage.getItem("mivo:weekStart")).toBe("sunday");
    expect(events).toEqual(["sunday"]);
  });

  it("keeps a choice for this page when storage refuses to store it", () => {
    const full = new MemoryStorage();
    full.failWritesAfter(0);
    vi.stubGlobal("localStorage", full);
    const { result } = renderHook(() => s.useReadingMode());
    act(() => result.current[1]());
    expect(result.current[0]).toBe(true);
    expect(() => s.writeLastPlace({ noteId: null, view: "notes" })).not.toThrow();
  });

  it("shows a hidden panel and writes nothing for a shown one", () => {
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    const storage = new MemoryStorage();
    vi.stubGlobal("localStorage", storage);
    localStorage.setItem("mivo:hiddenPanels", '["tags"]');
    const { result } = renderHook(() => s.usePanelVisibility());
    act(() => result.current.show("tasks"));
    expect(storage.writes).toEqual(["set mivo:hiddenPanels"]);
    act(() => result.current.show("tags"));
    expect(localStorage.getItem("mivo:hiddenPanels")).toBe("[]");
    act(() => result.current.toggle("tasks"));
    expect(localStorage.getItem("mivo:hiddenPanels")).toBe('["tasks"]');
  });
});
