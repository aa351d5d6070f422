import { beforeEach, describe, expect, it } from "vitest";
import { Workspace, type Project, type Task } from "@mivo/core";
import {
  readTaskShelf,
  taskShelfContents,
  type ShelfContents,
} from "../src/panels/tasks/shelfContents";

let ws: Workspace;
let clock: number;

beforeEach(() => {
  clock = Date.UTC(2026, 8, 25, 9);
  // Every stamp a second after the one before: "newest first" has something to sort.
  ws = new Workspace("shelf", { now: () => (clock += 1000) });
});

const titles = (tasks: readonly Task[]) => tasks.map((t) => t.title);
const groupsOf = (c: ShelfContents) =>
  c.groups.map((g) => ({ name: g.project.name, shelved: g.shelved, items: titles(g.items) }));

describe("shelf contents", () => {
  it("leads with an archived project, whose ↺ brings back every task archived with it", () => {
    const live = ws.createProject({ name: "Live" });
    const home = ws.createProject({ name: "Home" });
    const paint = ws.createTask({ title: "Paint", projectId: home.id });
    ws.createTask({ title: "Walls", parentId: paint.id });
    ws.createTask({ title: "Fix door", projectId: home.id });
    const alone = ws.createTask({ title: "Alone task", projectId: live.id });
    ws.archiveTask(alone.id);
    ws.archiveProject(home.id);

    const shelf = readTaskShelf(ws, "archive", "");
    expect(groupsOf(shelf)).toEqual([
      { name: "Home", shelved: true, items: ["Paint", "Fix door"] },
      { name: "Live", shelved: false, items: ["Alone task"] },
    ]);
    expect(titles(shelf.children.get(paint.id)!)).toEqual(["Walls"]);

    ws.unarchiveProject(home.id);
    expect(
      ws
        .listTasks()
        .filter((t) => t.archivedAt !== undefined)
        .map((t) => t.title),
    ).toEqual(["Alone task"]);
    expect(groupsOf(readTaskShelf(ws, "archive", ""))).toEqual([
      { name: "Live", shelved: false, items: ["Alone task"] },
    ]);
  });

  it("lists the roots of a project shelved at once in the tree's order, not the order they arrived", () => {
    const home = ws.createProject({ name: "Home" });
    const later = ws.createTask({ title: "Second", projectId: home.id });
    const first = ws.createTask({ title: "First", projectId: home.id });
    ws.moveTask(first.id, null, later.id);
    ws.archiveProject(home.id);
    expect(groupsOf(readTaskShelf(ws, "archive", ""))).toEqual([
      { name: "Home", shelved: true, items: ["First", "Second"] },
    ]);
  });

  it("puts a task archived alone under a reference section, newest first, free roots apart", () => {
    const home = ws.createProject({ name: "Home" });
    const older = ws.createTask({ title: "Older", projectId: home.id });
    const newer = ws.createTask({ title: "Newer", projectId: home.id });
    const free = ws.createTask({ title: "Free" });
    ws.archiveTask(older.id);
    ws.archiveTask(free.id);
    ws.archiveTask(newer.id);
    const shelf = readTaskShelf(ws, "archive", "");
    expect(groupsOf(shelf)).toEqual([{ name: "Home", shelved: false, items: ["Newer", "Older"] }]);
    expect(titles(shelf.free)).toEqual(["Free"]);
    // The project is live: the task's own ↺ is offered.
    expect(shelf.notRestorable.size).toBe(0);
  });

  it("shows a trashed empty project, and a trashed root of a live project under it", () => {
    const empty = ws.createProject({ name: "Empty" });
    ws.trashProject(empty.id);
    const shelf = readTaskShelf(ws, "trash", "");
    expect(groupsOf(shelf)).toEqual([{ name: "Empty", shelved: true, items: [] }]);
    // Nothing to fold: an empty section never folds.
    expect(shelf.branchIds).toEqual([]);
    expect(readTaskShelf(ws, "archive", "").groups).toEqual([]);
  });

  it("dims the root of a matching subtask, and shows a project whose name matches", () => {
    const garden = ws.createProject({ name: "Garden works" });
    const trip = ws.createTask({ title: "Trip", projectId: garden.id });
    const tickets = ws.createTask({ title: "Buy Tickets", parentId: trip.id });
    ws.createTask({ title: "Pack", parentId: trip.id });
    const other = ws.createProject({ name: "Other" });
    ws.createTask({ title: "Unrelated", projectId: other.id });
    ws.trashProject(garden.id);
    ws.trashProject(other.id);

    const byWord = readTaskShelf(ws, "trash", "  TICKET ");
    expect(groupsOf(byWord)).toEqual([{ name: "Garden works", shelved: true, items: ["Trip"] }]);
    expect(titles(byWord.children.get(trip.id)!)).toEqual(["Buy Tickets"]);
    expect([...byWord.dimmed]).toEqual([trip.id]);
    expect(byWord.dimmed.has(tickets.id)).toBe(false);

    const byProject = readTaskShelf(ws, "trash", "garden");
    expect(groupsOf(byProject)).toEqual([{ name: "Garden works", shelved: true, items: [] }]);
    expect(readTaskShelf(ws, "trash", "nothing like it").groups).toEqual([]);
  });

  it("searches past a record a damaged document left without a text title or name", () => {
    const damaged = { id: "X", title: 42, order: 0, deletedAt: "2026-09-25T09:00:00.000Z" };
    const nameless = { id: "P", order: 0, color: "mist-blue", deletedAt: damaged.deletedAt };
    const shelf = taskShelfContents(
      "trash",
      [damaged as unknown as Task],
      [nameless as unknown as Project],
      () => [],
      "x",
    );
    expect(shelf.groups).toEqual([]);
    expect(shelf.free).toEqual([]);
  });

  it("ends on a ring of parents instead of hanging", () => {
    const task = (id: string, parentId: string): Task => ({
      id,
      parentId,
      title: id,
      kind: "task",
      status: "todo",
      order: 1,
      created: "",
      updated: "",
      archivedAt: "2026-09-25T09:00:00.000Z",
    });
    // A damaged document: A under B under A, each listed as the other's child.
    const a = task("A", "B");
    const b = task("B", "A");
    const below = new Map([
      ["A", [b]],
      ["B", [a]],
    ]);
    const shelf = taskShelfContents("archive", [a], [], (id) => below.get(id) ?? [], "b");
    expect(titles(shelf.free)).toEqual(["A"]);
    expect(titles(shelf.children.get("A")!)).toEqual(["B"]);
    expect(shelf.children.has("B")).toBe(false);
    expect([...shelf.dimmed]).toEqual(["A"]);
  });

  it("gives items inside a shelved project no ↺ of their own; their next step stays", () => {
    const home = ws.createProject({ name: "Home" });
    const alone = ws.createTask({ title: "Alone", projectId: home.id });
    ws.archiveTask(alone.id);
    ws.archiveProject(home.id);
    // Archived alone before, then with its project: only the project's ↺ may bring it back.
    const archive = readTaskShelf(ws, "archive", "");
    expect(archive.notRestorable.has(alone.id)).toBe(true);

    const trip = ws.createProject({ name: "Trip" });
    const map = ws.createTask({ title: "Map", projectId: trip.id });
    ws.trashTask(map.id);
    ws.archiveProject(trip.id);
    // In the trash under a project that is archived: a reference, still not restorable alone.
    const trash = readTaskShelf(ws, "trash", "");
    expect(groupsOf(trash)).toEqual([{ name: "Trip", shelved: false, items: ["Map"] }]);
    expect(trash.notRestorable.has(map.id)).toBe(true);
  });
});
