import { describe, expect, it } from "vitest";
import { at, countUpdates, makeWorkspace, seeded, sync } from "./fixtures";
import { Workspace, compareDayTasks, compareKanbanCards, type Task } from "@mivo/core";

/** A column's titles in column order. */
function column(ws: Workspace, status: Task["status"]): string[] {
  return ws
    .kanbanTasks()
    .filter((t) => t.status === status)
    .sort(compareKanbanCards)
    .map((t) => t.title);
}

/** A board with todo cards a, b, c and done cards x, y, each added to the end of its column. */
function board() {
  const { ws, clock } = makeWorkspace();
  const ids: Record<string, string> = {};
  for (const [title, status] of [
    ["a", "todo"],
    ["b", "todo"],
    ["c", "todo"],
    ["x", "done"],
    ["y", "done"],
  ] as const) {
    clock.ms += 1000;
    ids[title] = ws.createTask({ title, status }).id;
  }
  for (const t of ["a", "b", "c"]) ws.addToBoard(ids[t]!, "todo");
  ws.addToBoard(ids.x!, "done");
  ws.addToBoard(ids.y!, "done", { id: ids.x!, position: "after" });
  clock.ms += 60_000;
  return { ws, clock, ids };
}

describe("the board", () => {
  it("puts a todo card at the end and a done card on top of Done", () => {
    const { ws, clock, ids } = board();
    expect(column(ws, "todo")).toEqual(["a", "b", "c"]);
    expect(column(ws, "done")).toEqual(["x", "y"]);
    const d = ws.createTask({ title: "d" }).id;
    const e = ws.createTask({ title: "e", status: "done" }).id;
    ws.addToBoard(d, "todo");
    ws.addToBoard(e, "done");
    expect(column(ws, "todo")).toEqual(["a", "b", "c", "d"]);
    expect(column(ws, "done")).toEqual(["e", "x", "y"]);
    const now = at(clock);
    expect(ws.getTask(e)!.prevStatus).toBeUndefined(); // it was done already
    expect(ws.getTask(ids.x!)!.updated).not.toBe(now);
  });

  it.each<[string, Task["status"], (ids: Record<string, string>) => unknown, string[], string[]]>([
    ["a card id: in front of it", "todo", (ids) => ids.b, ["a", "c", "b"], ["x", "y"]],
    [
      "before the first",
      "todo",
      (ids) => ({ id: ids.a, position: "before" }),
      ["c", "a", "b"],
      ["x", "y"],
    ],
    [
      "after the last",
      "todo",
      (ids) => ({ id: ids.b, position: "after" }),
      ["a", "b", "c"],
      ["x", "y"],
    ],
    [
      "after a middle card",
      "todo",
      (ids) => ({ id: ids.a, position: "after" }),
      ["a", "c", "b"],
      ["x", "y"],
    ],
    ["a card of another column", "todo", (ids) => ids.x, ["a", "b", "c"], ["x", "y"]],
    ["into Done with no place: the end", "done", () => undefined, ["a", "b"], ["x", "y", "c"]],
  ])("moves c to %s", (_n, status, at, todo, done) => {
    const { ws, ids } = board();
    expect(ws.moveKanbanTask(ids.c!, status, at(ids) as string | undefined)).toBe(true);
    expect(column(ws, "todo")).toEqual(todo);
    expect(column(ws, "done")).toEqual(done);
  });

  it("renumbers the destination column without touching updated", () => {
    const { ws, clock, ids } = board();
    const before = Object.fromEntries(
      Object.values(ids).map((id) => [id, ws.getTask(id)!.updated]),
    );
    clock.ms += 5000;
    ws.moveKanbanTask(ids.c!, "todo", ids.a);
    expect(["c", "a", "b"].map((t) => ws.getTask(ids[t]!)!.kanbanOrder)).toEqual([
      1024, 2048, 3072,
    ]);
    for (const id of Object.values(ids)) expect(ws.getTask(id)!.updated).toBe(before[id]);
  });

  it("records where a finished card came from and sends it back there", () => {
    const { ws, clock, ids } = board();
    ws.moveKanbanTask(ids.a!, "doing");
    clock.ms += 1000;
    ws.setTaskStatus(ids.a!, "done");
    const now = at(clock);
    expect(ws.getTask(ids.a!)).toMatchObject({
      status: "done",
      prevStatus: "doing",
      completedAt: now,
      updated: now,
    });
    expect(column(ws, "done")).toEqual(["a", "x", "y"]);
    ws.toggleTaskDone(ids.a!);
    expect(ws.getTask(ids.a!)!.status).toBe("doing");
    expect(ws.getTask(ids.a!)!.completedAt).toBeUndefined();
    ws.moveKanbanTask(ids.b!, "doing");
    ws.toggleTaskDone(ids.a!);
    ws.toggleTaskDone(ids.a!);
    expect(column(ws, "doing")).toEqual(["b", "a"]);
  });

  it("adds to the board in one update, and only plain live roots", () => {
    const { ws } = makeWorkspace();
    const root = ws.createTask({ title: "root" });
    const sub = ws.createTask({ parentId: root.id });
    const cycle = ws.createTask({});
    ws.convertToCycle(cycle.id, { label: "L", count: 1 });
    const archived = ws.createTask({});
    ws.archiveTask(archived.id);
    const trashed = ws.createTask({});
    ws.trashTask(trashed.id);
    const seen = countUpdates(ws);
    for (const id of [sub.id, cycle.id, archived.id, trashed.id, "NOPE"]) {
      expect(ws.addToBoard(id, "todo")).toBe(false);
    }
    expect(seen.n).toBe(0);
    expect(ws.addToBoard(root.id, "doing")).toBe(true);
    expect(seen.n).toBe(1);
    expect(ws.kanbanTasks().map((t) => [t.title, t.status, t.onBoard])).toEqual([
      ["root", "doing", true],
    ]);
  });

  it("takes a card off the board and keeps its status and place", () => {
    const { ws, ids } = board();
    ws.removeFromBoard(ids.b!);
    expect(column(ws, "todo")).toEqual(["a", "c"]);
    expect(ws.tasks.get(ids.b!)!.has("onBoard")).toBe(false);
    expect(ws.getTask(ids.b!)).toMatchObject({ status: "todo", kanbanOrder: 2048 });
    expect(ws.moveKanbanTask(ids.b!, "done")).toBe(false);
  });

  it("ticks a subtask in the tree without giving it a board place", () => {
    const { ws } = makeWorkspace();
    const root = ws.createTask({});
    const sub = ws.createTask({ parentId: root.id });
    ws.setTaskStatus(sub.id, "done");
    const t = ws.getTask(sub.id)!;
    expect(t).toMatchObject({ status: "done", prevStatus: "todo" });
    expect(t.completedAt).toBeDefined();
    expect(t.kanbanOrder).toBeUndefined();
  });

  it("orders cards never placed by hand: newest finished first, a placed card before both", () => {
    const card = (over: Partial<Task>): Task => ({
      id: "X",
      title: "",
      kind: "task",
      status: "done",
      order: 0,
      created: "2026-01-01T00:00:00.000Z",
      updated: "2026-01-01T00:00:00.000Z",
      ...over,
    });
    const old = card({ title: "old", completedAt: "2026-02-01T00:00:00.000Z" });
    const fresh = card({ title: "fresh", completedAt: "2026-02-02T00:00:00.000Z" });
    const placed = card({ title: "placed", kanbanOrder: 99 });
    expect([old, placed, fresh].sort(compareKanbanCards).map((c) => c.title)).toEqual([
      "placed",
      "fresh",
      "old",
    ]);
    const early = card({ status: "todo", title: "early", order: 5 });
    const late = card({ status: "todo", title: "late", created: "2026-01-02T00:00:00.000Z" });
    expect([late, early].sort(compareKanbanCards).map((c) => c.title)).toEqual(["early", "late"]);
  });
});

describe("progress and steps", () => {
  it("counts live tasks below a task at any depth, and lists single steps", () => {
    const { ws } = makeWorkspace();
    const root = ws.createTask({ title: "root" });
    const done = ws.createTask({ title: "done", parentId: root.id, status: "done" });
    ws.createTask({ title: "open", parentId: root.id });
    const gone = ws.createTask({ title: "gone", parentId: root.id });
    ws.trashTask(gone.id);
    expect(ws.taskProgress(root.id)).toEqual({ done: 1, total: 2 });
    expect(ws.taskProgress(done.id)).toEqual({ done: 0, total: 0 });
    const lone = ws.createTask({ title: "lone" });
    const emptied = ws.createTask({ title: "emptied" });
    ws.archiveTask(ws.createTask({ parentId: emptied.id }).id);
    const cycle = ws.createTask({ title: "cycle" });
    ws.convertToCycle(cycle.id, { label: "L", count: 2 });
    expect(ws.leafTasks().map((t) => t.title)).toEqual(["done", "open", "lone", "emptied"]);
    expect(lone.id).toBeDefined();
  });
});

describe("the calendar", () => {
  it("orders a day without manual order by status, then order, then creation", () => {
    const { ws } = makeWorkspace();
    const todo = ws.createTask({ title: "todo", due: "2026-03-02", order: -5 });
    const doing = ws.createTask({ title: "doing", due: "2026-03-02", status: "doing", order: 9 });
    const done = ws.createTask({ title: "done", due: "2026-03-02", status: "done", order: -9 });
    const sorted = [todo, done, doing].map((t) => ws.getTask(t.id)!).sort(compareDayTasks);
    expect(sorted.map((t) => t.title)).toEqual(["doing", "todo", "done"]);
  });

  it("keeps archived tasks on the calendar, drops trashed ones, and never moves a cycle", () => {
    const { ws } = makeWorkspace();
    const archived = ws.createTask({ title: "archived", due: "2026-03-02" });
    ws.archiveTask(archived.id);
    const trashed = ws.createTask({ title: "trashed", due: "2026-03-02" });
    ws.trashTask(trashed.id);
    expect(ws.calendarTasks().map((t) => t.title)).toEqual(["archived"]);
    const cycle = ws.createTask({});
    ws.convertToCycle(cycle.id, { label: "L", count: 1 });
    expect(ws.moveCalendarTask(cycle.id, "2026-03-02")).toBe(false);
    expect(ws.moveCalendarTask(archived.id, "2026-03-03")).toBe(false);
    expect(ws.moveCalendarTask("NOPE", "2026-03-03")).toBe(false);
  });

  it.each(["2026-02-30", "2026-2-1", "tomorrow", ""])("refuses the day %j", (day) => {
    const { ws } = makeWorkspace();
    const t = ws.createTask({});
    const seen = countUpdates(ws);
    expect(ws.moveCalendarTask(t.id, day)).toBe(false);
    expect(seen.n).toBe(0);
  });

  it("plans a task into a day at a place, renumbering the day without touching updated", () => {
    const { ws, clock } = makeWorkspace();
    const a = ws.createTask({ title: "a", due: "2026-03-02" });
    const b = ws.createTask({ title: "b", due: "2026-03-02" });
    const c = ws.createTask({ title: "c" });
    clock.ms += 1000;
    expect(ws.moveCalendarTask(c.id, "2026-03-02", { id: a.id, position: "after" })).toBe(true);
    const day = () =>
      ws
        .calendarTasks()
        .filter((t) => t.due === "2026-03-02")
        .sort(compareDayTasks);
    expect(day().map((t) => [t.title, t.calendarOrder])).toEqual([
      ["a", 1024],
      ["c", 2048],
      ["b", 3072],
    ]);
    expect(ws.getTask(a.id)!.updated).toBe(a.updated);
    expect(ws.getTask(c.id)!.updated).toBe(at(clock));
    // Taking the date away leaves the place, and the tree order never changes.
    ws.updateTask(c.id, { due: undefined });
    expect(ws.getTask(c.id)).toMatchObject({ calendarOrder: 2048, order: c.order });
  });

  it("shelves open undated steps and one iteration per cycle", () => {
    const { ws } = makeWorkspace();
    ws.createTask({ title: "open" });
    ws.createTask({ title: "finished", status: "done" });
    ws.createTask({ title: "dated", due: "2026-03-02" });
    const parent = ws.createTask({ title: "parent" });
    ws.createTask({ title: "step", parentId: parent.id });
    const cycle = ws.createTask({ title: "cycle" });
    ws.convertToCycle(cycle.id, { label: "Set", count: 3 });
    const shelf = () => ws.calendarUnscheduledTasks().map((t) => t.title);
    expect(shelf()).toEqual(["open", "step", "Set 1"]);
    const [first, second] = ws.childTasks(cycle.id);
    ws.moveCalendarTask(first!.id, "2026-03-04");
    expect(shelf()).toEqual(["open", "step", "Set 2"]);
    ws.setTaskStatus(second!.id, "done");
    expect(shelf()).toEqual(["open", "step", "Set 3"]);
  });
});

describe("equal order keys", () => {
  const task = (id: string, over: Partial<Task>): Task => ({
    id,
    title: id,
    kind: "task",
    status: "todo",
    order: 0,
    created: "2026-01-01T00:00:00.000Z",
    updated: "2026-01-01T00:00:00.000Z",
    ...over,
  });
  const done = { status: "done", completedAt: "2026-02-01T00:00:00.000Z" } as const;

  // Fields of task A, fields of task B, and the order both listings must end in.
  it.each<[string, (a: Task, b: Task) => number, Partial<Task>, Partial<Task>, string]>([
    [
      "board, equal kanbanOrder",
      compareKanbanCards,
      { kanbanOrder: 1024 },
      { kanbanOrder: 1024 },
      "AB",
    ],
    ["board, finished together", compareKanbanCards, done, done, "AB"],
    ["board, created together", compareKanbanCards, {}, {}, "AB"],
    [
      "board, kanbanOrder still first",
      compareKanbanCards,
      { kanbanOrder: 2048 },
      { kanbanOrder: 1024 },
      "BA",
    ],
    [
      "board, newest finished still first",
      compareKanbanCards,
      done,
      { ...done, completedAt: "2026-02-02T00:00:00.000Z" },
      "BA",
    ],
    [
      "day, equal calendarOrder",
      compareDayTasks,
      { calendarOrder: 1024 },
      { calendarOrder: 1024 },
      "AB",
    ],
    ["day, no manual order", compareDayTasks, {}, {}, "AB"],
    [
      "day, calendarOrder still first",
      compareDayTasks,
      { calendarOrder: 2048 },
      { calendarOrder: 1024 },
      "BA",
    ],
    ["day, doing still first", compareDayTasks, {}, { status: "doing" }, "BA"],
  ])("%s: one order from either listing", (_, compare, overA, overB, expected) => {
    const a = task("A", overA);
    const b = task("B", overB);
    for (const listing of [
      [a, b],
      [b, a],
    ]) {
      expect(
        listing
          .sort(compare)
          .map((t) => t.id)
          .join(""),
      ).toBe(expected);
    }
  });

  it("shows a column and a day in one order on two devices that renumbered them apart", () => {
    const one = makeWorkspace("s1", seeded(1)).ws;
    const two = makeWorkspace("s1", seeded(2)).ws;
    for (const [ws, title] of [
      [one, "P"],
      [two, "Q"],
    ] as const) {
      const id = ws.createTask({ title, due: "2026-03-02" }).id;
      ws.addToBoard(id, "todo");
      ws.moveKanbanTask(id, "doing");
      ws.moveCalendarTask(id, "2026-03-02");
    }
    sync(one, two);
    const day = (ws: Workspace) =>
      ws
        .calendarTasks()
        .sort(compareDayTasks)
        .map((t) => t.title);
    expect(column(one, "doing")).toHaveLength(2);
    expect(column(two, "doing")).toEqual(column(one, "doing"));
    expect(day(one)).toHaveLength(2);
    expect(day(two)).toEqual(day(one));
  });
});
