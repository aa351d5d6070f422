import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace, type Task } from "@mivo/core";
import { filterTaskTree } from "../src/panels/tasks/filterTaskTree";
import {
  childrenLists,
  deriveTaskPanel,
  expandableIds,
  foldAll,
  ROOTS,
} from "../src/panels/tasks/taskTreeModel";
import { originRatio } from "../src/panels/tasks/taskOrigin";
import { placeTaskMenu } from "../src/panels/tasks/taskMenuPlace";
import { placeDatePopover } from "../src/panels/calendar/datePickerPlace";
import { dropTaskOnRow } from "../src/panels/tasks/taskDrops";

/** A space with a project "Home" holding "Trip" (with "Pack bags", "Book flights") and "Paint". */
function space() {
  const ws = new Workspace("tree");
  const home = ws.createProject({ name: "Home" });
  const work = ws.createProject({ name: "Work errands" });
  const trip = ws.createTask({ title: "Trip", projectId: home.id });
  const pack = ws.createTask({ title: "Pack bags", parentId: trip.id });
  const book = ws.createTask({ title: "Book flights", parentId: trip.id });
  const paint = ws.createTask({ title: "Paint", projectId: home.id });
  return { ws, home, work, trip, pack, book, paint };
}

const titles = (tasks: readonly Task[]) => tasks.map((t) => t.title);
const run = (ws: Workspace, query: string) =>
  filterTaskTree(ws.listTasks(), ws.listProjects(), query);

describe("filterTaskTree", () => {
  it("shows a subtask's parent as a dimmed, unfolded path, and the match itself plainly", () => {
    const { ws, trip, pack, home, work } = space();
    const result = run(ws, "pack");
    expect(titles(result.tasks)).toEqual(["Trip", "Pack bags"]);
    expect([...result.dimmed]).toEqual([trip.id]);
    expect([...result.revealed]).toEqual([trip.id]);
    expect(result.dimmed.has(pack.id)).toBe(false);
    expect([...result.visibleProjectIds]).toEqual([home.id]);
    expect(result.visibleProjectIds.has(work.id)).toBe(false);
  });

  it("shows a matching parent plainly without its other children, which its title does not pull in", () => {
    const { ws } = space();
    ws.createTask({ title: "Trip planning notes" });
    const result = run(ws, "trip");
    expect(titles(result.tasks)).toEqual(["Trip", "Trip planning notes"]);
    expect(result.dimmed.size).toBe(0);
    // Two subtasks matching: their parent once, as the path to both.
    const both = run(ws, "b");
    expect(titles(both.tasks)).toEqual(["Trip", "Pack bags", "Book flights"]);
    expect(both.dimmed.size).toBe(1);
  });

  it("shows a project matched by name with an empty tree", () => {
    const { ws, work } = space();
    const result = run(ws, "errands");
    expect(result.tasks).toEqual([]);
    expect([...result.visibleProjectIds]).toEqual([work.id]);
  });

  it("returns everything for a blank query", () => {
    const { ws } = space();
    const result = run(ws, "   ");
    expect(result.tasks).toHaveLength(4);
    expect(result.dimmed.size + result.revealed.size).toBe(0);
    expect(result.visibleProjectIds.size).toBe(2);
  });

  it("keeps every one of 150 matches", () => {
    const ws = new Workspace("many");
    for (let i = 0; i < 150; i++) ws.createTask({ title: `Call ${i}` });
    ws.createTask({ title: "Other" });
    expect(run(ws, "call").tasks).toHaveLength(150);
  });

  it("passes over records a damaged document left without a text title", () => {
    const ws = new Workspace("damaged");
    ws.createTask({ title: "alpha" });
    for (const [id, title] of [
      ["bare", undefined],
      ["number", 42],
    ] as const) {
      const record = new Y.Map<unknown>();
      if (title !== undefined) record.set("title", title);
      ws.tasks.set(id, record);
    }
    const project = new Y.Map<unknown>();
    project.set("order", 0);
    ws.projects.set("nameless", project);
    expect(titles(run(ws, "alp").tasks)).toEqual(["alpha"]);
  });

  it("ends a walk up a ring of parents", () => {
    const tasks = [
      { id: "a", title: "alpha", parentId: "b" },
      { id: "b", title: "beta", parentId: "a" },
    ].map((t, i) => ({
      ...t,
      kind: "task",
      status: "todo",
      order: i,
      created: "",
      updated: "",
    })) as Task[];
    const result = filterTaskTree(tasks, [], "alpha");
    expect(titles(result.tasks)).toEqual(["alpha", "beta"]);
    expect([...result.dimmed]).toEqual(["b"]);
  });
});

describe("the panel's model", () => {
  it("lists children by order, and counts a child of an archived parent as a root", () => {
    const { ws, trip, pack } = space();
    const loose = ws.createTask({ title: "Loose", parentId: trip.id });
    ws.moveTask(pack.id, trip.id, null);
    const model = deriveTaskPanel(ws.listTasks(), ws.listProjects(), ws.projectSections(), "");
    expect(titles(model.children.get(trip.id)!)).toEqual(["Book flights", "Loose", "Pack bags"]);
    const live = new Set(
      ws
        .listTasks()
        .filter((t) => t.id !== trip.id)
        .map((t) => t.id),
    );
    const lists = childrenLists(
      ws.listTasks().filter((t) => t.id !== trip.id),
      live,
    );
    expect(titles(lists.get(ROOTS)!)).toContain(loose.title);
    expect(model.progress.get(trip.id)).toEqual({ done: 0, total: 3 });
  });

  it("shows tasks two devices added apart at one order in the same order on both, where drops land", () => {
    const devices = [new Workspace("s"), new Workspace("s")];
    devices.forEach((ws, i) => {
      ws.doc.clientID = 10 + i;
      // Each at the end of its own empty list: both take the same order.
      ws.createTask({ title: `from ${i}` });
    });
    const [a, b] = devices as [Workspace, Workspace];
    Y.applyUpdate(a.doc, Y.encodeStateAsUpdate(b.doc));
    Y.applyUpdate(b.doc, Y.encodeStateAsUpdate(a.doc));
    const shown = (ws: Workspace) =>
      titles(
        deriveTaskPanel(ws.listTasks(), ws.listProjects(), ws.projectSections(), "").children.get(
          ROOTS,
        )!,
      );
    expect(shown(b)).toEqual(shown(a));
    // A drop after the first row stands between the two on every device.
    const [first, second] = shown(b);
    const dropped = b.createTask({ title: "dropped", order: -5000 });
    const firstId = b.listTasks().find((t) => t.title === first)!.id;
    expect(dropTaskOnRow(b, dropped.id, { id: firstId, position: "after" })).toBe(true);
    expect(shown(b)).toEqual([first, "dropped", second]);
  });

  it("folds at the first press when only one project is open and every branch is folded", () => {
    const { ws, home, work, trip } = space();
    const model = deriveTaskPanel(ws.listTasks(), ws.listProjects(), ws.projectSections(), "");
    const roots = model.children.get(ROOTS)!;
    const expandable = expandableIds(roots, (id) => model.children.get(id) ?? []);
    expect(expandable).toEqual([trip.id]);
    const fold = foldAll(expandable, [home.id, work.id], new Set(), new Set([work.id]));
    expect(fold.open).toBe(true);
    const next = fold.press();
    expect([...next.collapsed].sort()).toEqual([home.id, work.id].sort());
    const after = foldAll(expandable, [home.id, work.id], next.expanded, next.collapsed);
    expect(after.open).toBe(false);
    expect([...after.press().expanded]).toEqual([trip.id]);
  });

  it("disables fold-all on a tree where no task has children, even with projects shown", () => {
    const ws = new Workspace("flat");
    const p = ws.createProject({ name: "P" });
    ws.createTask({ title: "one", projectId: p.id });
    ws.createTask({ title: "two" });
    const model = deriveTaskPanel(ws.listTasks(), ws.listProjects(), ws.projectSections(), "");
    const expandable = expandableIds(
      model.children.get(ROOTS)!,
      (id) => model.children.get(id) ?? [],
    );
    const fold = foldAll(expandable, [p.id], new Set(), new Set());
    expect(fold.disabled).toBe(true);
  });
});

describe("placements", () => {
  it.each([
    // top, height, window height → ratio
    [-100, 20, 800, 0],
    [900, 20, 800, 1],
    [390, 20, 800, 0.5],
    [0, 40, 0, 0.5],
    [0, 0, 0, 0],
  ])("originRatio(%d, %d, %d) is %d", (top, height, win, ratio) => {
    expect(originRatio(top, height, win)).toBeCloseTo(ratio);
  });

  it.each([
    [100, 100, { x: 100, y: 100 }],
    [2, 3, { x: 8, y: 8 }],
    [990, 790, { x: 772, y: 548 }],
    [-50, 900, { x: 8, y: 548 }],
  ])("a task menu opened at (%d, %d) in 1000 × 800 goes to %j", (x, y, place) => {
    expect(placeTaskMenu(x, y, { width: 1000, height: 800 })).toEqual(place);
  });

  const size = { width: 286, height: 300 };
  const win = { width: 1000, height: 800 };
  it.each([
    [
      "below, right edges aligned",
      { top: 100, bottom: 120, right: 600 },
      false,
      { left: 314, top: 126 },
    ],
    [
      "above when asked and there is room",
      { top: 400, bottom: 420, right: 600 },
      true,
      { left: 314, top: 94 },
    ],
    [
      "below when asked but no room above",
      { top: 100, bottom: 120, right: 600 },
      true,
      { left: 314, top: 126 },
    ],
    [
      "above when it does not fit below",
      { top: 700, bottom: 720, right: 600 },
      false,
      { left: 314, top: 394 },
    ],
    [
      "kept 8 px from the left",
      { top: 100, bottom: 120, right: 100 },
      false,
      { left: 8, top: 126 },
    ],
    [
      "kept inside on the right",
      { top: 100, bottom: 120, right: 1200 },
      false,
      { left: 706, top: 126 },
    ],
    [
      "at 8 px when neither fits",
      { top: 200, bottom: 220, right: 600 },
      false,
      { left: 314, top: 8 },
    ],
  ])("the date popover: %s", (_name, button, above, place) => {
    const small = _name === "at 8 px when neither fits" ? { width: 1000, height: 400 } : win;
    expect(placeDatePopover(button, size, small, above)).toEqual(place);
  });
});
