import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import type { HitTester } from "../src/drag/dragGeometry";
import { dropTaskOnRow, dropTaskOutside } from "../src/panels/tasks/taskDrops";
import { TaskCompletionStamp } from "../src/panels/tasks/TaskCompletionStamp";
import { TaskContextMenu } from "../src/panels/tasks/TaskContextMenu";
import { rememberTaskOrigin } from "../src/panels/tasks/taskOrigin";
import { MonthGrid } from "../src/panels/calendar/MonthGrid";
import { DatePicker } from "../src/panels/calendar/DatePicker";
import { inTimeZone } from "./zones";
import { writeLanguage } from "../src/i18n";

let ws: Workspace;

beforeEach(() => {
  ws = new Workspace("task-pieces");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

/** A page of one 100 px card under every point. */
function cardHit(attr: string, id: string): HitTester {
  const card = document.createElement("div");
  card.setAttribute(attr, id);
  return {
    elementAt: () => card,
    rectOf: () => ({ top: 0, height: 100 }),
  };
}
const nothing: HitTester = { elementAt: () => null, rectOf: () => ({ top: 0, height: 0 }) };
const at = { clientX: 10, clientY: 70 };

describe("dropping a row outside the tree", () => {
  function setUp() {
    const project = ws.createProject({ name: "Home" });
    const root = ws.createTask({ title: "Root", projectId: project.id });
    const sub = ws.createTask({ title: "Sub", parentId: root.id });
    const other = ws.createTask({ title: "Other" });
    const canvas = ws.createCanvas({ name: "Board" });
    return { project, root, sub, other, canvas };
  }

  type Space = ReturnType<typeof setUp>;
  const task = (id: string) => ws.getTask(id)!;
  // zone, the dragged row, whether the drop is taken, and what it changed
  const cases: [
    string,
    (s: Space) => string,
    "root" | "sub" | "other",
    boolean,
    (s: Space) => [unknown, unknown],
  ][] = [
    [
      "a canvas",
      (s) => s.canvas.id,
      "root",
      true,
      (s) => [ws.listCanvasNodes(s.canvas.id).map((n) => n.refId), [s.root.id]],
    ],
    [
      "a project",
      (s) => s.project.id,
      "other",
      true,
      (s) => [task(s.other.id).projectId, s.project.id],
    ],
    [
      "the archive",
      () => "archive",
      "root",
      true,
      (s) => [task(s.sub.id).archivedAt !== undefined, true],
    ],
    [
      "the trash",
      () => "trash",
      "sub",
      true,
      (s) => [task(s.sub.id).deletedAt !== undefined, true],
    ],
    [
      "the space under the tree",
      () => "root",
      "root",
      true,
      (s) => [task(s.root.id).projectId, undefined],
    ],
    [
      "a column, for a root",
      () => "doing",
      "other",
      true,
      (s) => [task(s.other.id).status, "doing"],
    ],
    [
      "a column, for a subtask",
      () => "doing",
      "sub",
      false,
      (s) => [task(s.sub.id).status, "todo"],
    ],
    [
      "a day, for a subtask",
      () => "2026-09-25",
      "sub",
      true,
      (s) => [task(s.sub.id).due, "2026-09-25"],
    ],
    [
      "something unknown",
      () => "elsewhere",
      "root",
      false,
      (s) => [task(s.root.id).projectId, s.project.id],
    ],
  ];
  it.each(cases)("onto %s", (_name, zone, which, ok, effect) => {
    const s = setUp();
    expect(dropTaskOutside(ws, s[which].id, zone(s), at, nothing)).toBe(ok);
    const [actual, expected] = effect(s);
    expect(actual).toEqual(expected);
  });

  it("lands beside the card under the pointer in a column and a day", () => {
    const a = ws.createTask({ title: "a" });
    const b = ws.createTask({ title: "b" });
    const c = ws.createTask({ title: "c" });
    ws.addToBoard(a.id, "todo");
    ws.addToBoard(b.id, "todo");
    expect(dropTaskOutside(ws, c.id, "todo", at, cardHit("data-kanban-task-id", a.id))).toBe(true);
    const column = ws
      .kanbanTasks()
      .sort((x, y) => x.kanbanOrder! - y.kanbanOrder!)
      .map((t) => t.title);
    expect(column).toEqual(["a", "c", "b"]);
    ws.moveCalendarTask(a.id, "2026-09-25");
    ws.moveCalendarTask(b.id, "2026-09-25");
    const day = { clientX: 1, clientY: 20 };
    dropTaskOutside(ws, c.id, "2026-09-25", day, cardHit("data-calendar-task-id", b.id));
    const order = ws
      .calendarTasks()
      .sort((x, y) => x.calendarOrder! - y.calendarOrder!)
      .map((t) => t.title);
    expect(order).toEqual(["a", "c", "b"]);
  });

  it("changes nothing on a drop inside a subtask, and unfolds after one inside a root", () => {
    const root = ws.createTask({ title: "Root" });
    const sub = ws.createTask({ title: "Sub", parentId: root.id });
    const lone = ws.createTask({ title: "Lone" });
    const before = JSON.stringify(ws.listTasks());
    expect(dropTaskOnRow(ws, lone.id, { id: sub.id, position: "inside" })).toBe(false);
    expect(JSON.stringify(ws.listTasks())).toBe(before);
    expect(dropTaskOnRow(ws, lone.id, { id: root.id, position: "inside" })).toBe(true);
    expect(ws.getTask(lone.id)!.parentId).toBe(root.id);
  });
});

describe("remembering a task's origin", () => {
  it("finds a row whose id needs escaping", () => {
    const row = document.createElement("div");
    const id = 'a"b] c\\';
    row.setAttribute("data-calendar-task-id", id);
    document.body.append(row);
    row.getBoundingClientRect = () => ({ top: 0, height: window.innerHeight * 2 }) as DOMRect;
    rememberTaskOrigin(id);
    expect(document.documentElement.style.getPropertyValue("--detail-origin-y")).toBe("100%");
    rememberTaskOrigin("missing");
    expect(document.documentElement.style.getPropertyValue("--detail-origin-y")).toBe("");
  });
});

for (const zone of ["UTC", "Europe/Berlin"]) {
  describe(`the completion stamp in ${zone}`, () => {
    inTimeZone(zone);
    it("shows the local day, and the time after a click", () => {
      // 09:05 local on 25 September 2026 (Berlin is two hours ahead of UTC in summer).
      const stamp = zone === "UTC" ? "2026-09-25T09:05:00.000Z" : "2026-09-25T07:05:00.000Z";
      render(<TaskCompletionStamp completedAt={stamp} />);
      const button = screen.getByRole("button");
      expect(button.textContent).toBe("2026.09.25");
      expect(button.getAttribute("aria-label")).toBe("Completed 2026.09.25 at 09:05");
      fireEvent.click(button);
      expect(button.textContent).toBe("2026.09.25 09:05");
      expect(button.title).toBe("Hide exact time");
    });
    it("draws nothing without a readable time", () => {
      const { container } = render(
        <>
          <TaskCompletionStamp />
          <TaskCompletionStamp completedAt="soon" />
        </>,
      );
      expect(container.innerHTML).toBe("");
    });
  });
}

describe("MonthGrid", () => {
  inTimeZone("UTC");
  const grid = () => [...document.querySelectorAll("[data-calendar-date]")];
  const heads = () => [...document.querySelectorAll(".month-grid-head")].map((h) => h.textContent);

  it.each([
    ["monday", "2026-08-31", ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]],
    ["sunday", "2026-08-30", ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]],
  ] as const)("starts weeks on %s", (weekStart, first, names) => {
    const onSelect = vi.fn();
    render(
      <MonthGrid month="2026-09-14" value="2026-09-25" weekStart={weekStart} onSelect={onSelect} />,
    );
    expect(grid()).toHaveLength(42);
    expect(grid()[0]!.getAttribute("data-calendar-date")).toBe(first);
    expect(heads()).toEqual(names);
    expect(grid()[0]!.classList.contains("outside")).toBe(true);
    const selected = document.querySelector(".month-grid-cell.selected")!;
    expect(selected.getAttribute("data-calendar-date")).toBe("2026-09-25");
    fireEvent.click(selected.querySelector("button")!);
    expect(onSelect).toHaveBeenCalledWith("2026-09-25");
  });

  it("gives compact grids two letters, or one with letters, and skips outside days on Tab", () => {
    render(<MonthGrid compact month="2026-09-14" />);
    expect(heads()[0]).toBe("Mo");
    expect(grid()[0]!.querySelector("button")!.tabIndex).toBe(-1);
    cleanup();
    render(<MonthGrid month="2026-09-14" letters />);
    expect(heads()).toEqual(["M", "T", "W", "T", "F", "S", "S"]);
    cleanup();
    // Kazakh comes from our own table: engines without its data would answer with numbers.
    writeLanguage("kk-Cyrl");
    render(<MonthGrid month="2026-09-14" letters weekStart="sunday" />);
    writeLanguage("en");
    expect(heads()).toEqual(["Ж", "Д", "С", "С", "Б", "Ж", "С"]);
  });

  it("shows the Hijri month holding the day, with Hijri day numbers", () => {
    // 2026-09-14 lies in Rabi al-Awwal 1448, which runs from 2026-08-14 to 2026-09-11 or so:
    // check the shape rather than the platform's exact month bounds.
    render(<MonthGrid month="2026-09-14" system="hijri" />);
    const inside = grid().filter((c) => !c.classList.contains("outside"));
    expect(inside.length === 29 || inside.length === 30).toBe(true);
    expect(inside[0]!.querySelector("button")!.textContent).toBe("1");
    expect(inside.at(-1)!.querySelector("button")!.textContent).toBe(String(inside.length));
  });
});

describe("the task menu", () => {
  const items = () => screen.getAllByRole("menuitem").map((i) => i.textContent);

  it("offers no board or cycle item on a subtask", () => {
    const root = ws.createTask({ title: "Root" });
    const sub = ws.createTask({ title: "Sub", parentId: root.id });
    render(<TaskContextMenu taskId={sub.id} x={10} y={10} onClose={() => {}} />);
    expect(items()).toEqual(["Rename", "Archive", "Delete"]);
  });

  it("tells that an iteration cannot be renamed instead of dropping a new title", () => {
    const cycle = ws.createTask({ title: "Push-ups" });
    ws.convertToCycle(cycle.id, { label: "Set", count: 2 });
    const second = ws.childTasks(cycle.id)[1]!;
    render(<TaskContextMenu taskId={second.id} x={10} y={10} onClose={() => {}} />);
    const rename = screen.getByRole<HTMLButtonElement>("menuitem", { name: "Rename" });
    expect(rename.disabled).toBe(true);
    expect(rename.title).toBe("Cycle iterations cannot be renamed");
    fireEvent.click(rename);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("puts a done root not on the board on top of the Done column", () => {
    const first = ws.createTask({ title: "first", status: "done" });
    ws.addToBoard(first.id, "done");
    const task = ws.createTask({ title: "Finished", status: "done" });
    const onClose = vi.fn();
    render(<TaskContextMenu taskId={task.id} x={10} y={10} doneAction onClose={onClose} />);
    expect(items()[0]).toBe("Reopen task");
    fireEvent.click(screen.getByRole("menuitem", { name: "Put on the board" }));
    const done = ws.kanbanTasks().sort((a, b) => a.kanbanOrder! - b.kanbanOrder!);
    expect(done.map((t) => t.title)).toEqual(["Finished", "first"]);
    expect(onClose).toHaveBeenCalled();
  });

  it("keeps itself for presses in its date popover, closes that first on Escape, and vanishes with its task", () => {
    const task = ws.createTask({ title: "Trip" });
    const onClose = vi.fn();
    const { container } = render(
      <TaskContextMenu taskId={task.id} x={10} y={10} removeDateAction onClose={onClose} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Add a due date to task" }));
    const popover = document.querySelector(".date-picker-popover")!;
    fireEvent.pointerDown(popover);
    fireEvent.scroll(popover);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".date-picker-popover")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Add a due date to task" }));
    fireEvent.click(screen.getByRole("button", { name: "Today" }));
    expect(ws.getTask(task.id)!.due).toMatch(/^\d{4}-\d\d-\d\d$/);
    expect(onClose).toHaveBeenCalledOnce();
    act(() => ws.purgeTask(task.id));
    expect(container.innerHTML).toBe("");
  });

  it("gives way to the rename dialog, which saves a trimmed title and closes both", () => {
    const task = ws.createTask({ title: "Trip" });
    const onClose = vi.fn();
    render(<TaskContextMenu taskId={task.id} x={10} y={10} onClose={onClose} />);
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    expect(screen.queryByRole("menu")).toBeNull();
    const field = screen.getByLabelText("Task title");
    fireEvent.change(field, { target: { value: "   " } });
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: " Holiday " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(ws.getTask(task.id)!.title).toBe("Holiday");
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe("DatePicker", () => {
  inTimeZone("UTC");

  it("opens on the value's month, sets or clears a day, and closes on a press outside or a resize", () => {
    const onChange = vi.fn();
    render(<DatePicker value="2031-02-10" onChange={onChange} />);
    const button = screen.getByRole("button", { name: "Change task due date" });
    expect(button.textContent).toBe("Feb 10");
    fireEvent.click(button);
    expect(screen.getByRole("dialog", { name: "Choose date" }).textContent).toContain(
      "February 2031",
    );
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    fireEvent.click(screen.getByRole("button", { name: "March 14, 2031" }));
    expect(onChange).toHaveBeenLastCalledWith("2031-03-14");
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(button);
    fireEvent.click(screen.getByRole("button", { name: "No date" }));
    expect(onChange).toHaveBeenLastCalledWith(undefined);
    fireEvent.click(button);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(button);
    fireEvent(window, new Event("resize"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens on today's month for a stored day that does not exist, and replaces it", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-11T12:00:00Z"));
    try {
      const onChange = vi.fn();
      render(<DatePicker value="2026-02-30" onChange={onChange} />);
      const button = screen.getByRole("button", { name: "Change task due date" });
      expect(button.textContent).toBe("2026-02-30");
      fireEvent.click(button);
      expect(screen.getByRole("dialog", { name: "Choose date" }).textContent).toContain(
        "March 2026",
      );
      fireEvent.click(screen.getByRole("button", { name: "March 2, 2026" }));
      expect(onChange).toHaveBeenLastCalledWith("2026-03-02");
    } finally {
      vi.useRealTimers();
    }
  });

  it("says yesterday for today's date once midnight has passed", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(new Date("2026-12-31T23:58:00Z"));
    try {
      render(<DatePicker value="2026-12-31" onChange={() => {}} />);
      const button = screen.getByRole("button", { name: "Change task due date" });
      expect(button.textContent).toBe("today");
      act(() => vi.advanceTimersByTime(3 * 60_000));
      expect(button.textContent).toBe("yesterday");
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads as a menu row in its menu variant", () => {
    render(<DatePicker variant="menu" onChange={() => {}} />);
    expect(screen.getByRole("button", { name: "Add a due date to task" }).textContent).toBe(
      "Add date",
    );
  });
});
