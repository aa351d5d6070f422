import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { Workspace, type Task } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { NARROW_MEDIA } from "../src/hooks/layout";
import { CalendarPanel } from "../src/panels/calendar/CalendarPanel";
import { dropCalendarCardOnCard } from "../src/panels/calendar/calendarDrops";
import type { DropTarget, HitTester } from "../src/drag/dragGeometry";

let ws: Workspace;

// Wednesday 11 March 2026; the week starts on Monday the 9th.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 11, 10, 0));
  // happy-dom lays nothing out: the scene measures as a desktop one.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(
    DOMRect.fromRect({ width: 1000, height: 700 }),
  );
  ws = new Workspace("calendar");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

function mount(scale?: string, onOpenTask: (task: Task) => void = () => {}) {
  if (scale) localStorage.setItem("mivo-calendar-view", scale);
  return render(<CalendarPanel onOpenTask={onOpenTask} />);
}
const columns = () =>
  [...document.querySelectorAll(".calendar-day")].map((el) =>
    el.getAttribute("data-calendar-date"),
  );
const dayTitles = (date: string) =>
  [...document.querySelectorAll(`[data-calendar-date="${date}"] .calendar-task-title`)].map(
    (el) => el.textContent,
  );
const pressedScale = () =>
  within(screen.getByRole("group", { name: "Calendar view" }))
    .getAllByRole("button")
    .find((b) => b.getAttribute("aria-pressed") === "true")?.textContent;
const next = () => fireEvent.click(screen.getByRole("button", { name: "Next period" }));
const title = () => document.querySelector(".calendar-title")!.textContent;
const cardOf = (text: string) =>
  screen.getAllByText(text)[0]!.closest("[data-calendar-task-id]") as HTMLElement;
const cardWithId = (id: string) => document.querySelector(`[data-calendar-task-id="${id}"]`);
/** A page whose every point lies over `element`. */
const over = (element: Element | null): HitTester => ({
  elementAt: () => element,
  rectOf: () => ({ top: 0, height: 700 }),
});
const phone = () =>
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: query === NARROW_MEDIA,
    media: query,
    addEventListener() {},
    removeEventListener() {},
  }));

describe("the scale at mount", () => {
  it.each<[string, string | null, string | null, string]>([
    ["the stored scale", "month", null, "Month"],
    ["the first enabled when the stored one is off", "year", '["week","month"]', "Week"],
    ["the first enabled for an unknown value", "fortnight", '["3day","year"]', "3 days"],
    ["day with nothing stored", null, null, "Day"],
  ])("%s", (_name, stored, enabled, want) => {
    if (enabled) localStorage.setItem("mivo:calendarViews.v3", enabled);
    mount(stored ?? undefined);
    expect(pressedScale()).toBe(want);
  });

  it("writes the scale at once when it changes", () => {
    mount("day");
    fireEvent.click(screen.getByRole("button", { name: "Year" }));
    expect(localStorage.getItem("mivo-calendar-view")).toBe("year");
  });
});

describe("the range scales", () => {
  it("keeps the anchor in the middle of three days and steps by one", () => {
    mount("3day");
    expect(columns()).toEqual(["2026-03-10", "2026-03-11", "2026-03-12"]);
    next();
    expect(columns()).toEqual(["2026-03-11", "2026-03-12", "2026-03-13"]);
  });

  it("shows fourteen desktop week days and steps by seven", () => {
    mount("week");
    expect(columns()).toHaveLength(14);
    expect(columns()[0]).toBe("2026-03-09");
    next();
    expect(columns()[0]).toBe("2026-03-16");
    expect(columns()[13]).toBe("2026-03-29");
  });

  it("shows seven days on a phone and names only those", () => {
    phone();
    mount("week");
    expect(columns()).toEqual([
      "2026-03-09",
      "2026-03-10",
      "2026-03-11",
      "2026-03-12",
      "2026-03-13",
      "2026-03-14",
      "2026-03-15",
    ]);
    expect(title()).toMatch(/15/);
    expect(title()).not.toMatch(/22/);
    // The narrow shell offers the menu button in place of the tabs.
    expect(screen.queryByRole("group", { name: "Calendar view" })).toBeNull();
  });

  it("offers the scales in a menu that opens on press and closes on a press outside", () => {
    phone();
    mount("week");
    const button = screen.getByRole("button", { name: /Week/ });
    fireEvent.pointerDown(button, { button: 0 });
    const entries = screen.getAllByRole("menuitemradio");
    expect(entries.map((e) => e.getAttribute("data-calendar-view"))).toEqual([
      "day",
      "3day",
      "week",
      "month",
      "year",
    ]);
    fireEvent.click(entries[3]!);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(localStorage.getItem("mivo-calendar-view")).toBe("month");
    fireEvent.pointerDown(screen.getByRole("button", { name: /Month/ }), { button: 0 });
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("the composer and the order of a day", () => {
  it("puts a typed task last of its day in one update", () => {
    const a = ws.createTask({ title: "A", due: "2026-03-11" });
    const b = ws.createTask({ title: "B", due: "2026-03-11" });
    ws.moveCalendarTask(b.id, "2026-03-11", a.id);
    mount("day");
    expect(dayTitles("2026-03-11")).toEqual(["B", "A"]);
    let updates = 0;
    ws.doc.on("update", () => updates++);
    const composer = screen.getByLabelText("New task for 2026-03-11");
    fireEvent.change(composer, { target: { value: "  C " } });
    fireEvent.keyDown(composer, { key: "Enter" });
    expect(updates).toBe(1);
    expect(dayTitles("2026-03-11")).toEqual(["B", "A", "C"]);
    expect((composer as HTMLInputElement).value).toBe("");
  });

  it("in a month cell leaves what was typed with its day when the month changes", () => {
    mount("month");
    // 12 March and 16 April share a place in their months' grids.
    const composer = screen.getByLabelText("New task for 2026-03-12") as HTMLInputElement;
    fireEvent.change(composer, { target: { value: "Half typed" } });
    next();
    expect(screen.getByLabelText("New task for 2026-04-16")).toHaveProperty("value", "");
    fireEvent.click(screen.getByRole("button", { name: "Previous period" }));
    expect(screen.getByLabelText("New task for 2026-03-12")).toHaveProperty("value", "");
    fireEvent.keyDown(screen.getByLabelText("New task for 2026-03-12"), { key: "Enter" });
    expect(ws.listTasks()).toEqual([]);
  });

  it("drops the last card before the first, and after the last", () => {
    const [a, b, c] = ["A", "B", "C"].map((title) => ws.createTask({ title, due: "2026-03-11" }));
    mount("day");
    expect(dayTitles("2026-03-11")).toEqual(["A", "B", "C"]);
    const drop = (id: string, target: DropTarget) =>
      dropCalendarCardOnCard(
        ws,
        id,
        target,
        { clientX: 0, clientY: 0 },
        over(cardWithId(target.id)),
      );
    act(() => void drop(c!.id, { id: a!.id, position: "before" }));
    expect(dayTitles("2026-03-11")).toEqual(["C", "A", "B"]);
    act(() => void drop(c!.id, { id: b!.id, position: "after" }));
    expect(dayTitles("2026-03-11")).toEqual(["A", "B", "C"]);
    // A target without a date takes nothing.
    const undated = ws.createTask({ title: "U" });
    expect(drop(a!.id, { id: undated.id, position: "before" })).toBe(false);
  });
});

describe("a card dragged onto another card", () => {
  // Every card measures 700 px high and the pointer rests low on it: the drop goes after it.
  const dragOnto = (dragged: HTMLElement, onto: HTMLElement) => {
    vi.spyOn(document, "elementFromPoint").mockReturnValue(onto);
    fireEvent.pointerDown(dragged, { button: 0, buttons: 1, clientX: 0, clientY: 600 });
    act(() => {
      window.dispatchEvent(
        new PointerEvent("pointermove", { clientX: 50, clientY: 600, buttons: 1 }),
      );
    });
    expect(onto.className).toContain("drop-after");
    act(() => {
      window.dispatchEvent(new PointerEvent("pointerup", { button: 0 }));
    });
  };

  const shelf = (name: string) => () => screen.getByRole("region", { name });
  const days = () => document.querySelector<HTMLElement>(".calendar-range")!;

  // null: nothing at all changes.
  it.each<[string, () => HTMLElement, string, string[] | null]>([
    ["a card of the Overdue shelf", shelf("Overdue"), "Old", null],
    ["a card of the No-date shelf", shelf("Tasks without a date"), "Loose", null],
    ["the overdue task's own card on its day", days, "Old", ["Old", "Plan"]],
  ])("on %s", (_, where, title, lateDay) => {
    ws.createTask({ title: "Old", due: "2026-03-10" });
    ws.createTask({ title: "Plan", due: "2026-03-12" });
    ws.createTask({ title: "Loose" });
    localStorage.setItem("mivo-calendar-overdue-open", "true");
    localStorage.setItem("mivo-calendar-unscheduled-open", "true");
    mount("3day");
    const before = JSON.stringify(ws.listTasks());
    const onto = within(where()).getByText(title).closest<HTMLElement>("[data-calendar-task-id]")!;
    dragOnto(cardOf("Plan"), onto);
    if (lateDay) expect(dayTitles("2026-03-10")).toEqual(lateDay);
    else expect(JSON.stringify(ws.listTasks())).toBe(before);
  });
});

describe("the arrow keys on a card", () => {
  it("move across a month start and leave the day's order alone", () => {
    const first = ws.createTask({ title: "First", due: "2026-03-01" });
    ws.moveCalendarTask(first.id, "2026-03-01");
    const order = ws.getTask(first.id)!.calendarOrder;
    mount("month");
    fireEvent.keyDown(cardOf("First"), { key: "ArrowLeft" });
    expect(ws.getTask(first.id)).toMatchObject({ due: "2026-02-28", calendarOrder: order });
    fireEvent.keyDown(cardOf("First"), { key: "ArrowRight" });
    expect(ws.getTask(first.id)!.due).toBe("2026-03-01");
  });

  it("keep the focus on the moved task, and let it go with the month", () => {
    const moved = ws.createTask({ title: "Moved", due: "2026-03-10" });
    const stays = ws.createTask({ title: "Stays", due: "2026-03-10" });
    ws.moveCalendarTask(stays.id, "2026-03-10");
    ws.createTask({ title: "Beside", due: "2026-03-11" });
    // In April's grid, at the place of 12 March.
    ws.createTask({ title: "April", due: "2026-04-16" });
    mount("month");
    act(() => cardOf("Moved").focus());
    // Its line is taken by the task after it, then left empty.
    for (const due of ["2026-03-11", "2026-03-12"]) {
      fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
      expect(ws.getTask(moved.id)!.due).toBe(due);
      expect(document.activeElement).toBe(cardOf("Moved"));
    }
    expect(dayTitles("2026-03-10")).toEqual(["Stays"]);
    expect(ws.getTask(stays.id)!.due).toBe("2026-03-10");
    // The line it had shows April's task now, and does not keep the focus.
    next();
    expect(cardOf("April").textContent).toBe("April");
    expect(document.activeElement).not.toBe(cardOf("April"));
  });

  it.each(["week", "3day"])("in the %s view keep the focus on the card in its new day", (scale) => {
    const moved = ws.createTask({ title: "Moved", due: "2026-03-11" });
    mount(scale);
    act(() => cardOf("Moved").focus());
    for (const [key, due] of [
      ["ArrowRight", "2026-03-12"],
      ["ArrowLeft", "2026-03-11"],
      ["ArrowRight", "2026-03-12"],
    ]) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(ws.getTask(moved.id)!.due).toBe(due);
      expect(document.activeElement).toBe(cardOf("Moved"));
    }
  });

  it("are ignored on a card whose day is not a real one", () => {
    const odd = ws.createTask({ title: "Odd" });
    ws.transact(() => ws.tasks.get(odd.id)!.set("due", "2026-02-30"));
    localStorage.setItem("mivo-calendar-overdue-open", "true");
    mount("day");
    // The Overdue shelf lists it by text comparison. React reports a handler's error to the window.
    const errors: unknown[] = [];
    const onError = (event: ErrorEvent) => {
      event.preventDefault();
      errors.push(event.error);
    };
    window.addEventListener("error", onError);
    fireEvent.keyDown(cardOf("Odd"), { key: "ArrowLeft" });
    window.removeEventListener("error", onError);
    expect(errors).toEqual([]);
    expect(ws.getTask(odd.id)!.due).toBe("2026-02-30");
  });
});

describe("the shelves", () => {
  it("list overdue tasks without done, archived or today's ones", () => {
    ws.createTask({ title: "Late", due: "2026-03-10" });
    ws.createTask({ title: "Late but done", due: "2026-03-10", status: "done" });
    ws.archiveTask(ws.createTask({ title: "Late and archived", due: "2026-03-09" }).id);
    ws.createTask({ title: "Today", due: "2026-03-11" });
    mount("day");
    fireEvent.click(screen.getByRole("button", { name: "Overdue" }));
    expect(localStorage.getItem("mivo-calendar-overdue-open")).toBe("true");
    const shelf = screen.getByRole("region", { name: "Overdue" });
    expect([...shelf.querySelectorAll(".calendar-task-title")].map((e) => e.textContent)).toEqual([
      "Late",
    ]);
  });

  it("show a cycle by its first undone undated iteration, titled after the cycle", () => {
    const cycle = ws.createTask({ title: "Reading" });
    ws.convertToCycle(cycle.id, { label: "Chapter", count: 3 });
    const [firstIteration] = ws.listTasks().filter((t) => t.parentId === cycle.id);
    ws.toggleTaskDone(firstIteration!.id);
    mount("day");
    fireEvent.click(screen.getByRole("button", { name: "No date" }));
    const shelf = screen.getByRole("region", { name: "Tasks without a date" });
    const titles = [...shelf.querySelectorAll(".calendar-task-title")].map((e) => e.textContent);
    expect(titles).toEqual(["Reading / Chapter 2"]);
  });
});

describe("the year scale", () => {
  it("counts a day's tasks only in its own month", () => {
    ws.createTask({ title: "Open", due: "2026-03-01" });
    ws.createTask({ title: "Done", due: "2026-03-01", status: "done" });
    mount("year");
    // 1 March also stands at the end of February's grid.
    expect(screen.getAllByLabelText("Completed: 1; remaining: 1")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "March" }));
    expect(pressedScale()).toBe("Month");
    expect(title()).toBe("March 2026");
  });
});

describe("the Hijri month scale", () => {
  it("shows and steps by the Hijri month that holds the anchor", () => {
    localStorage.setItem("mivo:calendar-system", "hijri");
    mount("month");
    const before = title();
    expect(before).toMatch(/1447/);
    const inMonth = () => document.querySelectorAll(".month-grid-cell:not(.outside)").length;
    expect([29, 30]).toContain(inMonth());
    next();
    expect(title()).not.toBe(before);
    expect([29, 30]).toContain(inMonth());
  });

  it("leaves the task menu's date picker Gregorian", () => {
    localStorage.setItem("mivo:calendar-system", "hijri");
    ws.createTask({ title: "Fast", due: "2026-03-11" });
    mount("day");
    fireEvent.contextMenu(cardOf("Fast"), { clientX: 20, clientY: 20 });
    fireEvent.click(screen.getByRole("button", { name: "Change task due date" }));
    expect(document.querySelector(".date-picker-title")!.textContent).toBe("March 2026");
  });
});

describe("the task menu", () => {
  it("opened near the bottom-right corner stays inside the window", () => {
    ws.createTask({ title: "Corner", due: "2026-03-11" });
    mount("month");
    fireEvent.contextMenu(cardOf("Corner"), {
      clientX: window.innerWidth - 2,
      clientY: window.innerHeight - 2,
    });
    const menu = document.querySelector(".pointer-menu") as HTMLElement;
    expect(parseFloat(menu.style.left)).toBeLessThanOrEqual(window.innerWidth - 228);
    expect(parseFloat(menu.style.top)).toBeLessThanOrEqual(window.innerHeight - 252);
    // A month cell's card has no tick box, so the menu offers the done toggle.
    expect(screen.getByText("Mark as done")).toBeTruthy();
  });
});

describe("a panel left open overnight", () => {
  it("turns today over at local midnight", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 2, 11, 23, 59));
    ws.createTask({ title: "Due today", due: "2026-03-11" });
    localStorage.setItem("mivo-calendar-overdue-open", "true");
    mount("3day");
    const today = () =>
      document.querySelector(".calendar-day-head.today .calendar-day-number")?.textContent;
    expect(today()).toBe("11");
    expect(screen.getByText("Nothing overdue.")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(61_000));
    expect(today()).toBe("12");
    const shelf = screen.getByRole("region", { name: "Overdue" });
    expect(within(shelf).getByText("Due today")).toBeTruthy();
  });
});
