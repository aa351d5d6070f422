import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { at, DAY, countUpdates, makeWorkspace, seeded, sync } from "./fixtures";
import {
  COMPLETED_BRANCH_ARCHIVE_AFTER_MS,
  TASK_GRAPH_REPAIR_ORIGIN,
  TASK_TRASH_MS,
  Workspace,
  type Task,
} from "@mivo/core";

/** The raw stored fields of a task, to see exactly what was written. */
function stored(ws: Workspace, id: string): Record<string, unknown> {
  return ws.tasks.get(id)!.toJSON();
}

describe("creating tasks", () => {
  function fixture() {
    const { ws } = makeWorkspace();
    const p = ws.createProject({ name: "P" });
    const q = ws.createProject({ name: "Q" });
    const archived = ws.createProject({ name: "R" });
    ws.archiveProject(archived.id);
    const root = ws.createTask({ title: "root", projectId: p.id });
    const sub = ws.createTask({ title: "sub", parentId: root.id });
    const standalone = ws.createTask({ title: "alone" });
    const cycle = ws.createTask({ title: "cycle", projectId: p.id });
    ws.convertToCycle(cycle.id, { label: "Set", count: 2 });
    const iteration = ws.childTasks(cycle.id)[0]!;
    return { ws, p, q, archived, root, sub, standalone, cycle, iteration };
  }

  // Each row also breaks every later rule it can, so the order of the checks shows.
  it.each([
    [
      "a missing parent",
      () => ({ parentId: "NOPE", kind: "iteration" as const, projectId: "NOPE" }),
      "Parent task does not exist",
    ],
    [
      "a parent that is an iteration",
      (f: ReturnType<typeof fixture>) => ({ parentId: f.iteration.id, projectId: "NOPE" }),
      "A cycle iteration cannot contain subtasks",
    ],
    [
      "a plain task under a cycle",
      (f: ReturnType<typeof fixture>) => ({ parentId: f.cycle.id, projectId: "NOPE" }),
      "A legacy cycle can contain only its iterations",
    ],
    [
      "a parent that is a subtask",
      (f: ReturnType<typeof fixture>) => ({ parentId: f.sub.id, projectId: "NOPE" }),
      "A subtask cannot contain another subtask",
    ],
    [
      "a project other than the parent's",
      (f: ReturnType<typeof fixture>) => ({ parentId: f.root.id, projectId: "NOPE" }),
      "A task branch must belong to one project",
    ],
    [
      "a project that does not exist",
      () => ({ projectId: "NOPE", kind: "iteration" as const }),
      "Project does not exist",
    ],
    [
      "an archived project",
      (f: ReturnType<typeof fixture>) => ({ projectId: f.archived.id, kind: "iteration" as const }),
      "Project is not active",
    ],
    [
      "an iteration at the top level",
      () => ({ kind: "iteration" as const }),
      "An iteration can exist only inside a cycle",
    ],
    [
      "a cycle under a root",
      (f: ReturnType<typeof fixture>) => ({ parentId: f.standalone.id, kind: "cycle" as const }),
      "A subtask cannot contain another subtask",
    ],
  ])("refuses %s with its fixed message and writes nothing", (_name, init, message) => {
    const f = fixture();
    const before = f.ws.tasks.size;
    const seen = countUpdates(f.ws);
    expect(() => f.ws.createTask(init(f))).toThrow(new Error(message));
    expect(seen.n).toBe(0);
    expect(f.ws.tasks.size).toBe(before);
  });

  it("inherits the parent's project and keeps completedAt exactly while done", () => {
    const { ws, clock } = makeWorkspace();
    const p = ws.createProject({});
    const root = ws.createTask({ projectId: p.id });
    const child = ws.createTask({ parentId: root.id, status: "done" });
    expect(child.projectId).toBe(p.id);
    expect(child.completedAt).toBe(child.created);
    clock.ms += 1000;
    const todo = ws.createTask({
      completedAt: "2020-01-01T00:00:00.000Z",
      onBoard: false,
    } as unknown as Partial<Task>);
    expect(stored(ws, todo.id)).not.toHaveProperty("completedAt");
    expect(stored(ws, todo.id)).not.toHaveProperty("onBoard");
    expect(todo).toMatchObject({ title: "", kind: "task", status: "todo", order: 0 });
  });

  it("counts trashed and archived siblings of the same project for the next key", () => {
    const { ws } = makeWorkspace();
    const p = ws.createProject({});
    const first = ws.createTask({ projectId: p.id });
    ws.trashTask(first.id);
    expect(first.order).toBe(0);
    expect(ws.createTask({ projectId: p.id }).order).toBe(1024);
    // Another project's roots are another list.
    expect(ws.createTask({}).order).toBe(0);
  });
});

describe("editing tasks", () => {
  it("lets an iteration take only its status, dates, places and states", () => {
    const { ws, clock } = makeWorkspace();
    const c = ws.createTask({ title: "c" });
    ws.convertToCycle(c.id, { label: "Lap", count: 2 });
    const it0 = ws.childTasks(c.id)[0]!;
    ws.updateTask(it0.id, { due: "2026-03-02" });
    clock.ms += 10;
    const other = ws.createTask({});
    ws.updateTask(it0.id, {
      title: "x",
      order: 5,
      parentId: other.id,
      projectId: "P",
      due: undefined,
      status: "doing",
    });
    const after = ws.getTask(it0.id)!;
    expect(after).toMatchObject({ title: "Lap 1", order: 1024, parentId: c.id, status: "doing" });
    expect(after.due).toBeUndefined();
    expect(after.projectId).toBeUndefined();
  });

  it("drops parents that would break the tree and writes nothing for an empty patch", () => {
    const { ws } = makeWorkspace();
    const plain = ws.createTask({});
    const cycle = ws.createTask({});
    ws.convertToCycle(cycle.id, { label: "L", count: 1 });
    const root = ws.createTask({});
    const seen = countUpdates(ws);
    ws.updateTask(plain.id, { parentId: cycle.id });
    ws.updateTask(cycle.id, { parentId: root.id });
    ws.updateTask("NOPE", { title: "x" });
    expect(seen.n).toBe(0);
    expect(ws.getTask(plain.id)!.parentId).toBeUndefined();
    expect(ws.getTask(cycle.id)!.parentId).toBeUndefined();
  });

  it("changes a kind only through convertToCycle", () => {
    const { ws } = makeWorkspace();
    const t = ws.createTask({ title: "plain" });
    ws.updateTask(t.id, { kind: "iteration", title: "renamed" });
    expect(ws.getTask(t.id)).toMatchObject({ kind: "task", title: "renamed" });
  });

  it("reads a null parent or project in init as none and stores no null", () => {
    const { ws } = makeWorkspace();
    const t = ws.createTask({ parentId: null, projectId: null } as unknown as Partial<Task>);
    expect(stored(ws, t.id)).not.toHaveProperty("parentId");
    expect(stored(ws, t.id)).not.toHaveProperty("projectId");
  });

  it("follows a status change with completedAt and never removes required fields", () => {
    const { ws, clock } = makeWorkspace();
    const t = ws.createTask({ title: "keep" });
    clock.ms += 5000;
    ws.updateTask(t.id, { status: "done", completedAt: "1999-01-01T00:00:00.000Z" });
    expect(ws.getTask(t.id)!.completedAt).toBe(at(clock));
    ws.updateTask(t.id, { completedAt: undefined, title: undefined, status: undefined });
    expect(ws.getTask(t.id)).toMatchObject({ title: "keep", status: "done" });
    expect(ws.getTask(t.id)!.completedAt).toBeDefined();
    ws.updateTask(t.id, { status: "todo", completedAt: "1999-01-01T00:00:00.000Z" });
    expect(stored(ws, t.id)).not.toHaveProperty("completedAt");
    ws.updateTask(t.id, { completedAt: "1999-01-01T00:00:00.000Z" });
    expect(stored(ws, t.id)).not.toHaveProperty("completedAt");
  });
});

describe("moving tasks", () => {
  function tree() {
    const { ws, clock } = makeWorkspace();
    const p = ws.createProject({ name: "P" });
    const q = ws.createProject({ name: "Q" });
    const archived = ws.createProject({ name: "A" });
    ws.archiveProject(archived.id);
    const a = ws.createTask({ title: "a", projectId: p.id });
    const a1 = ws.createTask({ title: "a1", parentId: a.id });
    const b = ws.createTask({ title: "b", projectId: p.id });
    const c = ws.createTask({ title: "c", projectId: p.id });
    ws.convertToCycle(c.id, { label: "Set", count: 3 });
    const iteration = ws.childTasks(c.id)[0]!;
    const d = ws.createTask({ title: "d", projectId: p.id });
    return { ws, clock, p, q, archived, a, a1, b, c, iteration, d };
  }
  type Tree = ReturnType<typeof tree>;

  it.each<[string, (t: Tree) => Parameters<Workspace["moveTask"]>]>([
    ["a missing task", () => ["NOPE", null]],
    ["an iteration", (t) => [t.iteration.id, null]],
    ["a task under itself", (t) => [t.b.id, t.b.id]],
    ["a task under its own subtask", (t) => [t.a.id, t.a1.id]],
    ["a task that has subtasks under another root", (t) => [t.a.id, t.b.id]],
    ["a task under a subtask", (t) => [t.b.id, t.a1.id]],
    ["a task under a cycle", (t) => [t.b.id, t.c.id]],
    ["a task under an iteration", (t) => [t.b.id, t.iteration.id]],
    ["a task under a missing parent", (t) => [t.b.id, "NOPE"]],
    ["a cycle under a root", (t) => [t.c.id, t.b.id]],
    ["a task into an archived project", (t) => [t.b.id, null, null, t.archived.id]],
    ["a task into a project that does not exist", (t) => [t.b.id, null, null, "NOPE"]],
  ])("refuses %s and writes nothing", (_name, args) => {
    const t = tree();
    const seen = countUpdates(t.ws);
    expect(t.ws.moveTask(...args(t))).toBe(false);
    expect(seen.n).toBe(0);
  });

  it("places before a sibling at the midpoint, and last for a stranger", () => {
    const t = tree();
    expect(t.ws.moveTask(t.d.id, null, t.b.id)).toBe(true);
    expect(t.ws.childTasks().map((x) => x.title)).toEqual(["a", "d", "b", "c"]);
    expect(t.ws.getTask(t.d.id)!.order).toBe(512);
    expect(t.ws.moveTask(t.d.id, null, t.a1.id)).toBe(true);
    expect(t.ws.childTasks().map((x) => x.title)).toEqual(["a", "b", "c", "d"]);
  });

  // Tasks with equal keys, as two devices that each added one at the end of a list leave them.
  it.each<[string, number[], number, string[]]>([
    ["between the two of a tie", [0, 0], 1, ["t0", "moved", "t1"]],
    [
      "in the middle of a tie of three before a larger key",
      [0, 0, 0, 1024],
      2,
      ["t0", "t1", "moved", "t2", "t3"],
    ],
    ["between a tie after a smaller key", [-1024, 5, 5], 2, ["t0", "t1", "moved", "t2"]],
  ])(
    "places a task %s where it was put, without touching any task's time",
    (_n, keys, at, want) => {
      const { ws } = makeWorkspace();
      const list = keys.map((order, i) => ws.createTask({ title: `t${i}`, order }));
      const moved = ws.createTask({ title: "moved", order: 9999 });
      const sorted = ws.childTasks().filter((t) => t.id !== moved.id);
      const before = new Map(list.map((t) => [t.id, ws.getTask(t.id)!.updated]));
      expect(ws.moveTask(moved.id, null, sorted[at]!.id)).toBe(true);
      expect(ws.childTasks().map((x) => x.title)).toEqual(want);
      for (const t of list) expect(ws.getTask(t.id)!.updated).toBe(before.get(t.id));
    },
  );

  it("gives the whole branch the parent's project", () => {
    const t = tree();
    const r = t.ws.createTask({ title: "r", projectId: t.q.id });
    expect(t.ws.moveTask(t.b.id, r.id)).toBe(true);
    expect(t.ws.getTask(t.b.id)).toMatchObject({ parentId: r.id, projectId: t.q.id, order: 0 });
    // Back to the top level in its new project.
    expect(t.ws.moveTask(t.b.id, null)).toBe(true);
    expect(t.ws.getTask(t.b.id)!.parentId).toBeUndefined();
    expect(t.ws.getTask(t.b.id)!.projectId).toBe(t.q.id);
  });

  it("moves a cycle to another project with all its iterations", () => {
    const t = tree();
    t.clock.ms += 60_000;
    expect(t.ws.moveTaskToProject(t.c.id, t.q.id)).toBe(true);
    const now = at(t.clock);
    for (const task of [t.ws.getTask(t.c.id)!, ...t.ws.childTasks(t.c.id)]) {
      expect(task).toMatchObject({ projectId: t.q.id, updated: now });
    }
    expect(t.ws.moveTaskToProject(t.c.id, null)).toBe(true);
    expect(t.ws.projectTasks(t.q.id)).toEqual([]);
    expect(t.ws.getTask(t.c.id)!.order).toBe(0); // the first standalone root
  });

  it("moves a subtask to a project as a root at its end, and refuses dead projects", () => {
    const t = tree();
    expect(t.ws.moveTaskToProject(t.a1.id, t.q.id)).toBe(true);
    expect(t.ws.getTask(t.a1.id)).toMatchObject({ projectId: t.q.id, order: 0 });
    expect(t.ws.getTask(t.a1.id)!.parentId).toBeUndefined();
    expect(t.ws.moveTaskToProject(t.b.id, t.archived.id)).toBe(false);
    expect(t.ws.moveTaskToProject(t.b.id, "NOPE")).toBe(false);
    expect(t.ws.moveTaskToProject(t.iteration.id, t.q.id)).toBe(false);
  });

  it("shows a task whose parent was purged elsewhere among the roots", () => {
    const a = makeWorkspace("s").ws;
    const b = makeWorkspace("s").ws;
    const parent = a.createTask({ title: "parent" });
    sync(a, b);
    a.purgeTask(parent.id);
    const child = b.createTask({ title: "child", parentId: parent.id });
    sync(a, b);
    expect(a.childTasks().map((t) => t.id)).toEqual([child.id]);
    expect(a.trashRoots()).toEqual([]);
  });
});

describe("cycles", () => {
  it("makes numbered iterations and keeps the count whole", () => {
    const { ws } = makeWorkspace();
    const p = ws.createProject({});
    const c = ws.createTask({ projectId: p.id });
    expect(ws.convertToCycle(c.id, { label: " Set ", count: 12 })).toBe(true);
    const its = ws.childTasks(c.id);
    expect(its.map((t) => t.title)).toEqual(Array.from({ length: 12 }, (_, i) => `Set ${i + 1}`));
    expect(its.map((t) => t.order)).toEqual(Array.from({ length: 12 }, (_, i) => (i + 1) * 1024));
    expect(its.every((t) => t.kind === "iteration" && t.projectId === p.id)).toBe(true);
    expect(ws.getTask(c.id)).toMatchObject({ kind: "cycle", cycle: { label: "Set", count: 12 } });
    const d = ws.createTask({});
    ws.convertToCycle(d.id, { label: "x", count: 2.7 });
    expect(ws.childTasks(d.id)).toHaveLength(2);
  });

  it.each<[string, (ws: Workspace) => string, { label: string; count: number }]>([
    [
      "a subtask",
      (ws) => ws.createTask({ parentId: ws.createTask({}).id }).id,
      { label: "L", count: 2 },
    ],
    [
      "a task with a trashed child",
      (ws) => {
        const root = ws.createTask({});
        ws.trashTask(ws.createTask({ parentId: root.id }).id);
        return root.id;
      },
      { label: "L", count: 2 },
    ],
    ["a blank label", (ws) => ws.createTask({}).id, { label: "  ", count: 2 }],
    ["a count that is no number", (ws) => ws.createTask({}).id, { label: "L", count: NaN }],
  ])("refuses to convert %s", (_name, make, spec) => {
    const { ws } = makeWorkspace();
    const id = make(ws);
    const seen = countUpdates(ws);
    expect(ws.convertToCycle(id, spec)).toBe(false);
    expect(seen.n).toBe(0);
  });

  function cycleOf(count: number) {
    const { ws, clock } = makeWorkspace();
    const c = ws.createTask({ title: "c" });
    ws.convertToCycle(c.id, { label: "Set", count });
    return { ws, clock, id: c.id, its: ws.childTasks(c.id) };
  }

  it.each([
    ["to 5 with iteration 7 done", 6, 5, false, 12],
    ["to 5 with only iteration 3 done", 2, 5, true, 5],
    ["to 0, which means 1", null, 0, true, 1],
    ["to 900, which means 500", null, 900, true, 500],
  ] as const)("changes a cycle of 12 %s", (_n, used, count, ok, left) => {
    const { ws, id, its } = cycleOf(12);
    if (used !== null) ws.setTaskStatus(its[used]!.id, "done");
    expect(ws.updateCycle(id, { label: "Set", count })).toBe(ok);
    const now = ws.childTasks(id);
    expect(now).toHaveLength(left);
    expect(now.map((t) => t.title)).toEqual(Array.from({ length: left }, (_, i) => `Set ${i + 1}`));
    if (ok) expect(ws.getTask(id)!.cycle).toEqual({ label: "Set", count: left });
    // Surplus iterations are gone from the map, not in the trash.
    expect(ws.trashRoots()).toEqual([]);
    if (left < 12) expect(ws.tasks.has(its[11]!.id)).toBe(false);
  });

  it.each([
    ["a date", { due: "2026-03-05" }],
    ["the trash", { deletedAt: "2026-03-01T10:00:00.000Z" }],
    ["the archive", { archivedAt: "2026-03-01T10:00:00.000Z" }],
  ])("counts an iteration with %s as used", (_n, patch) => {
    const { ws, id, its } = cycleOf(4);
    ws.updateTask(its[2]!.id, patch);
    expect(ws.updateCycle(id, { label: "Set", count: 2 })).toBe(false);
    expect(ws.updateCycle(id, { label: "Set", count: 3 })).toBe(true);
  });

  it("gives new iterations of a trashed cycle the cycle's trash time", () => {
    const { ws, id } = cycleOf(2);
    ws.trashTask(id);
    expect(ws.updateCycle(id, { label: "Set", count: 3 })).toBe(true);
    const stamp = ws.getTask(id)!.deletedAt;
    expect(ws.childTasks(id).map((t) => t.deletedAt)).toEqual([stamp, stamp, stamp]);
    expect(ws.trashRoots().map((t) => t.id)).toEqual([id]);
  });

  it("renames the iterations it keeps and unlinks notes of the ones it deletes", () => {
    const { ws, clock, id, its } = cycleOf(3);
    const note = ws.createNote({});
    ws.updateNote(note.id, { linkedTaskId: its[2]!.id });
    clock.ms += 1000;
    expect(ws.updateCycle(id, { label: " Lap ", count: 2 })).toBe(true);
    expect(ws.childTasks(id).map((t) => [t.title, t.updated])).toEqual([
      ["Lap 1", at(clock)],
      ["Lap 2", at(clock)],
    ]);
    expect(ws.getNote(note.id)!.linkedTaskId).toBeUndefined();
    expect(ws.updateCycle(id, { label: "Lap", count: 4 })).toBe(true);
    expect(ws.childTasks(id).map((t) => t.title)).toEqual(["Lap 1", "Lap 2", "Lap 3", "Lap 4"]);
    expect(ws.updateCycle(id, { label: "", count: 4 })).toBe(false);
    expect(ws.updateCycle(its[0]!.id, { label: "x", count: 4 })).toBe(false);
  });
});

describe("a cycle shortened on one device while another works on an iteration it cuts", () => {
  /** Sends each device what the other lacks until nothing more moves. */
  function meet(a: Workspace, b: Workspace): void {
    const state = () => [a, b].map((w) => Y.encodeStateVector(w.doc).join()).join("|");
    for (let before = ""; before !== state();) {
      before = state();
      sync(a, b);
    }
  }

  it.each<[string, "the shortening" | "the work", Partial<Task>]>([
    ["a tick", "the shortening", { status: "done" }],
    ["a tick", "the work", { status: "done" }],
    ["a date", "the shortening", { due: "2026-03-09" }],
    ["the trash", "the work", { deletedAt: "2026-03-02T10:00:00.000Z" }],
  ])("keeps %s and the count up to it when %s is done last", (_n, later, work) => {
    const a = makeWorkspace("s", seeded(1));
    const b = makeWorkspace("s", seeded(2));
    a.ws.doc.clientID = 1;
    b.ws.doc.clientID = 2;
    const cycle = a.ws.createTask({ title: "c" });
    a.ws.convertToCycle(cycle.id, { label: "Set", count: 12 });
    sync(a.ws, b.ws);
    const seventh = a.ws.childTasks(cycle.id)[6]!.id;
    const shorten = () => expect(a.ws.updateCycle(cycle.id, { label: "Set", count: 5 })).toBe(true);
    const workOn = () => b.ws.updateTask(seventh, work);
    if (later === "the work") {
      shorten();
      workOn();
    } else {
      workOn();
      shorten();
    }
    meet(a.ws, b.ws);
    for (const { ws } of [a, b]) {
      expect(ws.getTask(cycle.id)!.cycle).toEqual({ label: "Set", count: 7 });
      const its = ws.childTasks(cycle.id);
      expect(its.map((t) => t.title)).toEqual(Array.from({ length: 7 }, (_, i) => `Set ${i + 1}`));
      expect(its[6]).toMatchObject(work);
    }
    expect(b.ws.tasks.toJSON()).toEqual(a.ws.tasks.toJSON());
  });

  it("keeps what two devices each did to the same cut iteration", () => {
    const [a, b, c] = [1, 2, 3].map((i) => {
      const { ws } = makeWorkspace("s", seeded(i));
      ws.doc.clientID = i;
      return ws;
    }) as [Workspace, Workspace, Workspace];
    const cycle = a.createTask({ title: "c" });
    a.convertToCycle(cycle.id, { label: "Set", count: 12 });
    sync(a, b);
    sync(a, c);
    const its = a.childTasks(cycle.id);
    b.setTaskStatus(its[6]!.id, "done");
    c.updateTask(its[6]!.id, { due: "2026-03-09" });
    c.setTaskStatus(its[8]!.id, "done");
    a.updateCycle(cycle.id, { label: "Set", count: 5 });
    meet(a, b);
    meet(b, c);
    meet(a, b);
    for (const ws of [a, b, c]) {
      expect(ws.getTask(cycle.id)!.cycle).toEqual({ label: "Set", count: 9 });
      const kept = ws.childTasks(cycle.id).map((t) => [t.title, t.status, t.due]);
      expect(kept[6]).toEqual(["Set 7", "done", "2026-03-09"]);
      expect(kept[8]).toEqual(["Set 9", "done", undefined]);
      expect(ws.tasks.toJSON()).toEqual(a.tasks.toJSON());
    }
  });

  /** Three devices on one cycle of twelve; `a` is the one that will shorten it. */
  function threeDevices(ids: readonly number[] = [1, 2, 3]) {
    const made = ids.map((id, i) => {
      const device = makeWorkspace("s", seeded(i + 1));
      device.ws.doc.clientID = id;
      return device;
    });
    const [a, b, c] = made.map((d) => d.ws) as [Workspace, Workspace, Workspace];
    const cycle = a.createTask({ title: "c" });
    a.convertToCycle(cycle.id, { label: "Set", count: 12 });
    const note = a.createNote({ title: "n" });
    sync(a, b);
    sync(a, c);
    const clocks = made.map((d) => d.clock);
    return { devices: { a, b, c }, clocks, cycle: cycle.id, note: note.id };
  }

  /**
   * The devices meet in pairs as `order` names them ("ab" both ways, "a>b" from a to b only), then
   * all of them until nothing moves.
   */
  function meetIn(devices: Record<"a" | "b" | "c", Workspace>, order: string): void {
    for (const step of `${order} ab bc ca ab bc`.split(" ").filter(Boolean)) {
      const [from, to] = [devices[step[0] as "a"], devices[step.at(-1) as "a"]];
      if (step[1] === ">") Y.applyUpdate(to.doc, Y.encodeStateAsUpdate(from.doc));
      else meet(from, to);
    }
  }

  // "a>b a>c": both working devices put the iteration back before they meet; "a>b bc": what a cut
  // reaches c only through b.
  const orders = ["ab bc", "bc ca", "ca bc", "ac ab", "a>b a>c", "a>b bc"];

  it.each(
    (
      [
        "before",
        "the working device",
        "a third device",
        "a third device, seen by the shortening one",
      ] as const
    ).flatMap((linker) =>
      // Where the devices that knew of the link take the cut before the iteration is put back,
      // nothing in the space tells any more that it was linked.
      (linker === "a third device, seen by the shortening one"
        ? ["ab bc", "bc ca", "a>b bc", "a>b b>c"]
        : [...orders, "a>b b>c"]
      ).map((order) => [linker, order] as const),
    ),
  )("keeps the iteration's id and a note linked %s, meeting %s", (linker, order) => {
    const { devices, cycle, note } = threeDevices();
    const { a, b, c } = devices;
    const seventh = a.childTasks(cycle)[6]!.id;
    const link = (ws: Workspace) => ws.updateNote(note, { linkedTaskId: seventh });
    if (linker === "before") {
      link(a);
      meet(a, b);
      meet(a, c);
    } else if (linker === "a third device, seen by the shortening one") {
      link(c);
      meet(a, c);
    } else link(linker === "the working device" ? b : c);
    b.setTaskStatus(seventh, "done");
    expect(a.updateCycle(cycle, { label: "Set", count: 5 })).toBe(true);
    meetIn(devices, order);
    for (const ws of [a, b, c]) {
      const its = ws.childTasks(cycle);
      expect(its.map((t) => t.title)).toEqual(Array.from({ length: 7 }, (_, i) => `Set ${i + 1}`));
      expect(its[6]).toMatchObject({ id: seventh, status: "done" });
      expect(ws.getNote(note)!.linkedTaskId).toBe(seventh);
      expect(ws.tasks.toJSON()).toEqual(a.tasks.toJSON());
      expect(ws.notes.toJSON()).toEqual(a.notes.toJSON());
    }
  });

  it.each(
    (["the tick", "the date"] as const).flatMap((later) =>
      [
        [1, 2, 3],
        [3, 2, 1],
        [1, 3, 2],
      ].flatMap((ids) => orders.map((order) => [later, ids.join(), order, ids] as const)),
    ),
  )(
    "keeps the id and both devices' work on one cut iteration, %s later (clients %s, meeting %s)",
    (later, _ids, order, ids) => {
      const { devices, clocks, cycle } = threeDevices(ids);
      const { a, b, c } = devices;
      const seventh = a.childTasks(cycle)[6]!.id;
      clocks[later === "the tick" ? 1 : 2]!.ms += 3_600_000;
      b.setTaskStatus(seventh, "done");
      c.updateTask(seventh, { due: "2026-03-09" });
      expect(a.updateCycle(cycle, { label: "Set", count: 5 })).toBe(true);
      meetIn(devices, order);
      for (const ws of [a, b, c]) {
        expect(ws.getTask(cycle)!.cycle).toEqual({ label: "Set", count: 7 });
        expect(ws.childTasks(cycle)[6]).toMatchObject({
          id: seventh,
          title: "Set 7",
          status: "done",
          due: "2026-03-09",
        });
        expect(ws.tasks.toJSON()).toEqual(a.tasks.toJSON());
      }
    },
  );

  it.each<[string, Partial<Task>, Partial<Task>]>([
    ["a tick", { status: "done" }, { status: "todo" }],
    ["a date", { due: "2026-03-09" }, { due: undefined }],
  ])("keeps %s taken back after the put-back off a device that held it", (_w, work, undo) => {
    const { devices, cycle } = threeDevices();
    const { a, b, c } = devices;
    const seventh = a.childTasks(cycle)[6]!.id;
    b.updateTask(seventh, work);
    meet(b, c);
    expect(a.updateCycle(cycle, { label: "Set", count: 5 })).toBe(true);
    const send = (from: Workspace, to: Workspace) =>
      Y.applyUpdate(to.doc, Y.encodeStateAsUpdate(from.doc));
    send(a, b);
    expect(b.getTask(seventh)).toMatchObject(work);
    b.updateTask(seventh, undo);
    send(b, c);
    meetIn(devices, "");
    for (const ws of [a, b, c]) {
      const { id, status, due } = ws.childTasks(cycle)[6]!;
      expect({ id, status, due }).toEqual({ id: seventh, status: "todo", due: undefined });
      expect(ws.tasks.toJSON()).toEqual(a.tasks.toJSON());
    }
  });

  it.each(
    (
      [
        [3, 6, [5]],
        [3, 6, [6, 10]],
        [6, 2, [6, 10]],
        [7, 14, [10]],
      ] as const
    ).flatMap(([counts, other, ticked]) =>
      [
        [1, 2, 3],
        [2, 1, 3],
      ].flatMap((ids) =>
        orders.map((order) => [counts, other, ticked.join(), ids.join(), order, ids] as const),
      ),
    ),
  )(
    "keeps iterations worked on when counts %i and %i are set at once (ticked %s, clients %s, meeting %s)",
    (count, other, ticked, _ids, order, ids) => {
      const { devices, cycle } = threeDevices(ids);
      const { a, b, c } = devices;
      const numbers = ticked.split(",").map(Number);
      const kept = numbers.map((n) => a.childTasks(cycle)[n - 1]!.id);
      for (const id of kept) c.setTaskStatus(id, "done");
      expect(a.updateCycle(cycle, { label: "Set", count })).toBe(true);
      expect(b.updateCycle(cycle, { label: "Set", count: other })).toBe(true);
      meetIn(devices, order);
      for (const ws of [a, b, c]) {
        const its = ws.childTasks(cycle);
        expect(ws.getTask(cycle)!.cycle).toEqual({ label: "Set", count: its.length });
        expect(its.map((t) => t.title)).toEqual(its.map((_t, i) => `Set ${i + 1}`));
        numbers.forEach((n, i) => {
          expect(its[n - 1]).toMatchObject({ id: kept[i], status: "done" });
        });
        expect(ws.tasks.toJSON()).toEqual(a.tasks.toJSON());
      }
    },
  );

  it.each([5, 12].flatMap((n) => orders.map((order) => [n, order] as const)))(
    "leaves iteration %i purged from the trash gone with the count as it was (meeting %s)",
    (n, order) => {
      const { devices, cycle } = threeDevices();
      const { a, b, c } = devices;
      const id = a.childTasks(cycle)[n - 1]!.id;
      b.setTaskStatus(id, "done");
      meet(a, b);
      a.trashTask(id);
      a.purgeTask(id);
      meetIn(devices, order);
      for (const ws of [a, b, c]) {
        expect(ws.getTask(id)).toBeUndefined();
        expect(ws.getTask(cycle)!.cycle).toEqual({ label: "Set", count: 12 });
        expect(ws.childTasks(cycle)).toHaveLength(11);
      }
    },
  );

  it("leaves a cycle whose cut iterations nobody used as it was shortened", () => {
    const a = makeWorkspace("s", seeded(1));
    const b = makeWorkspace("s", seeded(2));
    const cycle = a.ws.createTask({ title: "c" });
    a.ws.convertToCycle(cycle.id, { label: "Set", count: 12 });
    sync(a.ws, b.ws);
    b.ws.setTaskStatus(b.ws.childTasks(cycle.id)[2]!.id, "done");
    a.ws.updateCycle(cycle.id, { label: "Set", count: 5 });
    meet(a.ws, b.ws);
    for (const { ws } of [a, b]) {
      expect(ws.getTask(cycle.id)!.cycle).toEqual({ label: "Set", count: 5 });
      expect(ws.childTasks(cycle.id).map((t) => t.status)).toEqual([
        "todo",
        "todo",
        "done",
        "todo",
        "todo",
      ]);
    }
  });
});

describe("archive, trash and purge of branches", () => {
  it("restores a whole branch, children trashed on their own before included", () => {
    const { ws, clock } = makeWorkspace();
    const root = ws.createTask({});
    const [c1, c2] = [ws.createTask({ parentId: root.id }), ws.createTask({ parentId: root.id })];
    ws.trashTask(c1.id);
    clock.ms += 1000;
    ws.trashTask(root.id);
    const stamp = at(clock);
    expect([root, c1, c2].map((t) => ws.getTask(t.id)!.deletedAt)).toEqual([stamp, stamp, stamp]);
    expect(ws.trashRoots().map((t) => t.id)).toEqual([root.id]);
    ws.restoreTask(root.id);
    expect([root, c1, c2].every((t) => ws.getTask(t.id)!.deletedAt === undefined)).toBe(true);
  });

  it("lists one root per archived branch, a trashed parent's archived child among them", () => {
    const { ws } = makeWorkspace();
    const root = ws.createTask({ title: "root" });
    const child = ws.createTask({ parentId: root.id });
    ws.archiveTask(root.id);
    expect(ws.archiveRoots().map((t) => t.id)).toEqual([root.id]);
    const other = ws.createTask({ title: "other" });
    const kid = ws.createTask({ parentId: other.id });
    ws.archiveTask(kid.id);
    ws.trashTask(other.id);
    expect(ws.archiveRoots().map((t) => t.id)).toEqual([root.id]); // kid is trashed too now
    ws.unarchiveTask(root.id);
    expect(ws.getTask(child.id)!.archivedAt).toBeUndefined();
  });

  it("unlinks the notes of every purged task of the branch", () => {
    const { ws } = makeWorkspace();
    const root = ws.createTask({});
    const child = ws.createTask({ parentId: root.id });
    const n1 = ws.createNote({});
    const n2 = ws.createNote({});
    ws.updateNote(n1.id, { linkedTaskId: root.id });
    ws.updateNote(n2.id, { linkedTaskId: child.id });
    const seen = countUpdates(ws);
    ws.purgeTask(root.id);
    expect(seen.n).toBe(1);
    expect(ws.tasks.size).toBe(0);
    expect(ws.getNote(n1.id)!.linkedTaskId).toBeUndefined();
    expect(ws.getNote(n2.id)!.linkedTaskId).toBeUndefined();
  });

  it("purges what has been in the trash longer than 30 days, one branch at a time", () => {
    const { ws, clock } = makeWorkspace();
    const old = ws.createTask({});
    ws.trashTask(old.id);
    clock.ms += DAY;
    const young = ws.createTask({});
    ws.trashTask(young.id);
    clock.ms += TASK_TRASH_MS - DAY;
    expect(ws.purgeExpiredTasks()).toEqual([]);
    clock.ms += 1;
    expect(ws.purgeExpiredTasks()).toEqual([old.id]);
    expect(ws.getTask(young.id)).toBeDefined();
  });

  it("keeps the tasks of a trashed project until the project is purged", () => {
    const { ws, clock } = makeWorkspace();
    const p = ws.createProject({});
    const t = ws.createTask({ projectId: p.id });
    ws.trashProject(p.id);
    clock.ms += 31 * DAY;
    expect(ws.purgeExpiredTasks()).toEqual([]);
    ws.restoreProject(p.id);
    expect(ws.projectTasks(p.id).map((x) => x.id)).toEqual([t.id]);
    ws.trashProject(p.id);
    ws.purgeProject(p.id);
    expect(ws.tasks.size).toBe(0);
  });
});

describe("archiving finished branches", () => {
  function branch(childStatus: "done" | "todo", trashChild = false) {
    const { ws, clock } = makeWorkspace();
    const root = ws.createTask({ status: "done" });
    const child = ws.createTask({ parentId: root.id, status: childStatus });
    if (trashChild) ws.trashTask(child.id);
    return { ws, clock, root, child };
  }

  it.each([
    ["a finished child", "done", false, 11, 1],
    ["a todo child", "todo", false, 11, 0],
    ["a trashed todo child", "todo", true, 11, 1],
    ["a finished child, 9 days on", "done", false, 9, 0],
  ] as const)("with %s", (_n, status, trashed, days, archived) => {
    const { ws, clock, root, child } = branch(status, trashed);
    clock.ms += days * DAY;
    expect(ws.archiveCompletedBranches()).toBe(archived);
    const stamp = archived ? at(clock) : undefined;
    expect(ws.getTask(root.id)!.archivedAt).toBe(stamp);
    expect(ws.getTask(child.id)!.archivedAt).toBe(stamp);
  });

  it("dates a branch by the latest change in it", () => {
    const { ws, clock, root, child } = branch("done");
    clock.ms += 5 * DAY;
    ws.updateTask(child.id, { title: "late" });
    clock.ms += COMPLETED_BRANCH_ARCHIVE_AFTER_MS - 5 * DAY + 1;
    expect(ws.archiveCompletedBranches()).toBe(0);
    clock.ms += 5 * DAY;
    expect(ws.archiveCompletedBranches()).toBe(1);
    expect(ws.archiveRoots().map((t) => t.id)).toEqual([root.id]);
  });

  it("leaves a lone finished subtask in a live branch", () => {
    const { ws, clock } = makeWorkspace();
    const root = ws.createTask({});
    const done = ws.createTask({ parentId: root.id, status: "done" });
    clock.ms += 20 * DAY;
    expect(ws.archiveCompletedBranches()).toBe(0);
    expect(ws.getTask(done.id)!.archivedAt).toBeUndefined();
  });
});

describe("date migration", () => {
  it("turns moments into the device's local day and leaves days and nonsense alone", () => {
    const tz = process.env.TZ;
    process.env.TZ = "Etc/GMT-3"; // three hours ahead of UTC
    try {
      const { ws } = makeWorkspace();
      const moment = ws.createTask({ due: "2024-03-05T21:00:00.000Z" });
      const day = ws.createTask({ due: "2024-03-05" });
      const junk = ws.createTask({ due: "soon" });
      expect(ws.runMigrations()).toEqual({ from: 0, to: 1, changed: 1 });
      expect(ws.getTask(moment.id)!.due).toBe("2024-03-06");
      expect(ws.getTask(day.id)!.due).toBe("2024-03-05");
      expect(ws.getTask(junk.id)!.due).toBe("soon");
    } finally {
      if (tz === undefined) delete process.env.TZ;
      else process.env.TZ = tz;
    }
  });
});

describe("parent rings", () => {
  it("converge on both replicas with the smaller id detached, merged either way", () => {
    for (const direction of ["a-first", "b-first"] as const) {
      const a = makeWorkspace("s").ws;
      const b = makeWorkspace("s").ws;
      const x = a.createTask({ title: "x" });
      const y = a.createTask({ title: "y" });
      sync(a, b);
      const updatedBefore = a.getTask(x.id)!.updated;
      expect(a.moveTask(y.id, x.id)).toBe(true);
      expect(b.moveTask(x.id, y.id)).toBe(true);
      const seenA = countUpdates(a);
      const ua = Y.encodeStateAsUpdate(a.doc);
      const ub = Y.encodeStateAsUpdate(b.doc);
      if (direction === "a-first") {
        Y.applyUpdate(b.doc, ua, "remote");
        Y.applyUpdate(a.doc, ub, "remote");
      } else {
        Y.applyUpdate(a.doc, ub, "remote");
        Y.applyUpdate(b.doc, ua, "remote");
      }
      expect(seenA.origins).toContain(TASK_GRAPH_REPAIR_ORIGIN);
      sync(a, b);
      const [small, large] = x.id < y.id ? [x.id, y.id] : [y.id, x.id];
      for (const ws of [a, b]) {
        expect(ws.getTask(small)!.parentId).toBeUndefined();
        expect(ws.getTask(large)!.parentId).toBe(small);
      }
      expect(a.tasks.toJSON()).toEqual(b.tasks.toJSON());
      // The repair detaches without counting as an edit.
      expect(updatedBefore).toBe(a.getTask(x.id)!.updated);
    }
  });

  it.each<[string, (ws: Workspace, t: Task, s: Task) => unknown]>([
    ["adds a subtask to it", (ws, t) => ws.createTask({ title: "stranger", parentId: t.id })],
    ["moves a task under it", (ws, t, s) => ws.moveTask(s.id, t.id)],
  ])("take a plain task out of a cycle that one device made while the other %s", (_name, act) => {
    for (const direction of ["a-first", "b-first"] as const) {
      const a = makeWorkspace("s").ws;
      const b = makeWorkspace("s").ws;
      const t = a.createTask({ title: "T" });
      const s = a.createTask({ title: "stranger" });
      sync(a, b);
      expect(a.convertToCycle(t.id, { label: "Set", count: 2 })).toBe(true);
      act(b, t, s);
      const [first, second] = direction === "a-first" ? [a, b] : [b, a];
      Y.applyUpdate(second.doc, Y.encodeStateAsUpdate(first.doc), "remote");
      Y.applyUpdate(first.doc, Y.encodeStateAsUpdate(second.doc), "remote");
      for (const ws of [a, b]) {
        const inCycle = ws.childTasks(t.id).map((c) => `${c.title} ${c.kind}`);
        expect(inCycle).toEqual(["Set 1 iteration", "Set 2 iteration"]);
        const strangers = ws.listTasks().filter((x) => x.title === "stranger");
        expect(strangers.every((x) => x.parentId === undefined && !x.deletedAt)).toBe(true);
      }
      expect(a.tasks.toJSON()).toEqual(b.tasks.toJSON());
    }
  });

  it("breaks every ring an imported update brings, at its smallest id, and the third level left", () => {
    const source = new Y.Doc();
    const tasks = source.getMap<Y.Map<unknown>>("tasks");
    const ring = (ids: string[]) =>
      ids.forEach((id, i) => {
        const m = new Y.Map<unknown>();
        m.set("id", id);
        m.set("parentId", ids[(i + 1) % ids.length]);
        tasks.set(id, m);
      });
    ring(["C", "A", "B"]);
    ring(["E"]);
    const tail = new Y.Map<unknown>();
    tail.set("parentId", "C");
    tasks.set("Z", tail);
    const { ws } = makeWorkspace();
    Y.applyUpdate(ws.doc, Y.encodeStateAsUpdate(source));
    const parents = Object.fromEntries(ws.listTasks().map((t) => [t.id ?? "Z", t.parentId]));
    // A, the smallest of its ring, goes first; C is then a subtask with subtasks of its own.
    expect(parents).toEqual({ A: undefined, B: "C", C: undefined, E: undefined, Z: "C" });
  });
});

describe("a branch or a project trashed on one device while another adds to it", () => {
  type Clock = { ms: number };
  interface Home {
    make(ws: Workspace): string;
    trash(ws: Workspace, id: string): void;
    trashedAt(ws: Workspace, id: string): string | undefined;
    restore(ws: Workspace, id: string): void;
    purge(ws: Workspace, id: string, clock: Clock): void;
    /** A new task in it, and an existing task moved into it. */
    create(ws: Workspace, id: string): string;
    move(ws: Workspace, task: string, id: string): boolean;
  }
  const homes: [string, Home][] = [
    [
      "branch",
      {
        make: (ws) => {
          const root = ws.createTask({ title: "root" }).id;
          ws.createTask({ title: "child", parentId: root });
          return root;
        },
        trash: (ws, id) => ws.trashTask(id),
        trashedAt: (ws, id) => ws.getTask(id)!.deletedAt,
        restore: (ws, id) => ws.restoreTask(id),
        purge: (ws, id, clock) => {
          clock.ms += TASK_TRASH_MS + DAY;
          expect(ws.purgeExpiredTasks()).toEqual([id]);
        },
        create: (ws, id) => ws.createTask({ title: "new", parentId: id }).id,
        move: (ws, task, id) => ws.moveTask(task, id),
      },
    ],
    [
      "project",
      {
        make: (ws) => {
          const project = ws.createProject({ name: "P" }).id;
          ws.createTask({ title: "kept", projectId: project });
          return project;
        },
        trash: (ws, id) => ws.trashProject(id),
        trashedAt: (ws, id) => ws.getProject(id)!.deletedAt,
        restore: (ws, id) => ws.restoreProject(id),
        purge: (ws, id) => ws.purgeProject(id),
        create: (ws, id) => ws.createTask({ title: "new", projectId: id }).id,
        move: (ws, task, id) => ws.moveTaskToProject(task, id),
      },
    ],
  ];
  const cases = homes.flatMap(([home, h]) =>
    (["a new task", "a task moved into it"] as const).flatMap((added) =>
      (["trash first", "addition first"] as const).map((order) => [home, added, order, h] as const),
    ),
  );
  it.each(cases)("%s: puts %s in the trash with it (%s)", (_home, added, order, home) => {
    const a = makeWorkspace("s", () => 0.1);
    const b = makeWorkspace("s", () => 0.9);
    const id = home.make(a.ws);
    const elsewhere = a.ws.createTask({ title: "elsewhere" }).id;
    sync(a.ws, b.ws);
    a.clock.ms += DAY;
    home.trash(a.ws, id);
    let task = elsewhere;
    if (added === "a new task") task = home.create(b.ws, id);
    else expect(home.move(b.ws, elsewhere, id)).toBe(true);
    const [first, second] = order === "trash first" ? [a.ws, b.ws] : [b.ws, a.ws];
    Y.applyUpdate(second.doc, Y.encodeStateAsUpdate(first.doc), "remote");
    Y.applyUpdate(first.doc, Y.encodeStateAsUpdate(second.doc), "remote");
    sync(a.ws, b.ws);
    const trashedAt = home.trashedAt(a.ws, id);
    for (const ws of [a.ws, b.ws]) {
      expect(ws.getTask(task)!.deletedAt).toBe(trashedAt);
      // Nothing of it shows where live tasks do.
      expect(ws.calendarUnscheduledTasks().map((t) => t.id)).not.toContain(task);
    }
    expect(a.ws.tasks.toJSON()).toEqual(b.ws.tasks.toJSON());
    // Restored whole, and purged whole: nothing live goes with the purge unseen.
    home.restore(b.ws, id);
    expect(b.ws.getTask(task)!.deletedAt).toBeUndefined();
    home.purge(a.ws, id, a.clock);
    expect(a.ws.getTask(task)).toBeUndefined();
  });
});

describe("a branch or a project archived on one device while another adds to it", () => {
  it.each(["branch", "project"] as const)("puts the new task in the %s's archive", (home) => {
    const a = makeWorkspace("s", () => 0.1);
    const b = makeWorkspace("s", () => 0.9);
    const project = a.ws.createProject({ name: "P" }).id;
    const root = a.ws.createTask({ title: "R", projectId: project }).id;
    sync(a.ws, b.ws);
    a.clock.ms += DAY;
    if (home === "branch") a.ws.archiveTask(root);
    else a.ws.archiveProject(project);
    const added = b.ws.createTask({ title: "new", parentId: root }).id;
    sync(a.ws, b.ws);
    sync(a.ws, b.ws);
    for (const ws of [a.ws, b.ws]) {
      expect(ws.getTask(added)!.archivedAt).toBe(ws.getTask(root)!.archivedAt);
      expect(ws.calendarUnscheduledTasks().map((t) => t.id)).not.toContain(added);
    }
    if (home === "branch") b.ws.unarchiveTask(root);
    else b.ws.unarchiveProject(project);
    expect(b.ws.getTask(added)!.archivedAt).toBeUndefined();
  });
});

describe("a task moved under another on one device while another adds a subtask to it", () => {
  it.each(["the move", "the subtask"] as const)(
    "keeps two levels, the new subtask under the task it was added to (%s arrives first)",
    (first) => {
      const a = makeWorkspace("s", () => 0.1);
      const b = makeWorkspace("s", () => 0.9);
      const q = a.ws.createTask({ title: "Q" }).id;
      const r = a.ws.createTask({ title: "R" }).id;
      sync(a.ws, b.ws);
      expect(a.ws.moveTask(r, q)).toBe(true);
      const c = b.ws.createTask({ title: "C", parentId: r }).id;
      const [from, to] = first === "the move" ? [a.ws, b.ws] : [b.ws, a.ws];
      Y.applyUpdate(to.doc, Y.encodeStateAsUpdate(from.doc), "remote");
      sync(a.ws, b.ws);
      for (const ws of [a.ws, b.ws]) {
        expect([ws.getTask(r)!.parentId, ws.getTask(c)!.parentId]).toEqual([undefined, r]);
      }
      expect(a.ws.tasks.toJSON()).toEqual(b.ws.tasks.toJSON());
    },
  );
});

describe("a branch moved to another project on one device while another adds to it", () => {
  it.each([
    ["a new subtask", "into a project"],
    ["a task moved under it", "into a project"],
    ["a new subtask", "out of its project"],
  ] as const)("keeps %s in the branch's project (moved %s)", (added, direction) => {
    const a = makeWorkspace("s", () => 0.1);
    const b = makeWorkspace("s", () => 0.9);
    const p1 = a.ws.createProject({ name: "P1" }).id;
    const p0 = a.ws.createProject({ name: "P0" }).id;
    const root = a.ws.createTask({
      title: "R",
      ...(direction === "out of its project" ? { projectId: p0 } : {}),
    }).id;
    const loose = a.ws.createTask({ title: "loose" }).id;
    sync(a.ws, b.ws);
    expect(a.ws.moveTaskToProject(root, direction === "into a project" ? p1 : undefined)).toBe(
      true,
    );
    let task = loose;
    if (added === "a new subtask") task = b.ws.createTask({ title: "C", parentId: root }).id;
    else expect(b.ws.moveTask(loose, root)).toBe(true);
    sync(a.ws, b.ws);
    sync(a.ws, b.ws);
    const want = direction === "into a project" ? p1 : undefined;
    for (const ws of [a.ws, b.ws]) {
      expect(ws.getTask(root)!.projectId).toBe(want);
      expect(ws.getTask(task)!.projectId).toBe(want);
    }
    expect(a.ws.projectProgress(p1).total).toBe(direction === "into a project" ? 2 : 0);
    expect(a.ws.tasks.toJSON()).toEqual(b.ws.tasks.toJSON());
  });
});
