import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { PROJECT_HUES, Workspace, progressTasks, type Task } from "@mivo/core";
import { deriveBoard, kanbanDueText, taskBreadcrumb } from "../src/panels/kanban/boardModel";
import { dropCardOnCard, dropCardOutside } from "../src/panels/kanban/kanbanDrops";
import { projectColors, projectSectionTint, projectTint } from "../src/panels/kanban/projectTint";
import type { HitTester } from "../src/drag/dragGeometry";

let ws: Workspace;
let clock: number;

beforeEach(() => {
  clock = Date.UTC(2026, 8, 25, 9);
  ws = new Workspace("board", { now: () => (clock += 1000) });
});

const board = () => deriveBoard(ws.kanbanTasks(), ws.listProjects(), progressTasks(ws));
const column = (status: "todo" | "doing" | "done") =>
  board().columns.find((c) => c.status === status)!;
const titles = (tasks: readonly Task[]) => tasks.map((t) => t.title);
const card = (title: string, status: "todo" | "doing" | "done" = "todo") =>
  ws.createTask({ title, status, onBoard: true });
const doneCards = (n: number) => Array.from({ length: n }, (_, i) => card(`D${i + 1}`, "done"));
// A page with nothing under any point: drops decided by the zone value alone.
const nowhere: HitTester = { elementAt: () => null, rectOf: () => ({ top: 0, height: 0 }) };
const point = { clientX: 0, clientY: 0 };

describe("the board's columns", () => {
  it("draws the latest 10 of 11 done cards and counts all 11", () => {
    doneCards(11);
    const done = column("done");
    expect(done.cards).toHaveLength(11);
    expect(titles(done.drawn)).toEqual(
      ["D11", "D10", "D9", "D8", "D7", "D6", "D5", "D4", "D3", "D2", "D1"].slice(0, 10),
    );
  });

  it("stands a card dropped after the last drawn Done card before the first hidden one", () => {
    doneCards(11);
    const moved = card("Moved", "doing");
    const lastDrawn = column("done").drawn[9]!;
    expect(dropCardOnCard(ws, moved.id, { id: lastDrawn.id, position: "after" })).toBe(true);
    const done = titles(column("done").cards);
    expect(done.indexOf("Moved")).toBe(10);
    expect(done[11]).toBe("D1");
    expect(ws.getTask(moved.id)!.status).toBe("done");
  });

  it("puts a card dropped on Done's empty part on top, as a tick would", () => {
    doneCards(11);
    const moved = card("Moved", "todo");
    expect(dropCardOutside(ws, moved.id, "done", point, nowhere)).toBe(true);
    expect(titles(column("done").drawn)[0]).toBe("Moved");
    // Elsewhere the empty part means the end.
    const other = card("Other", "todo");
    card("Last", "doing");
    expect(dropCardOutside(ws, other.id, "doing", point, nowhere)).toBe(true);
    expect(titles(column("doing").cards)).toEqual(["Last", "Other"]);
  });

  it("draws a task made in Done on top without manual orders, after the placed cards with them", () => {
    doneCards(2);
    card("Fresh", "done");
    expect(ws.getTask(column("done").cards[0]!.id)!.completedAt).toBeDefined();
    expect(titles(column("done").cards)).toEqual(["Fresh", "D2", "D1"]);

    // One move gives the whole column manual orders; a new card has none and follows them all.
    const d1 = column("done").cards[2]!;
    dropCardOnCard(ws, d1.id, { id: column("done").cards[0]!.id, position: "before" });
    card("Newest", "done");
    expect(titles(column("done").cards)).toEqual(["D1", "Fresh", "D2", "Newest"]);
  });

  it("takes a card back with ‹ out of Done, and reopens a ticked card into its old column", () => {
    const a = card("A", "done");
    ws.setTaskStatus(a.id, "doing");
    expect(ws.getTask(a.id)).toMatchObject({ status: "doing" });
    expect(ws.getTask(a.id)!.completedAt).toBeUndefined();

    const b = card("B", "doing");
    ws.setTaskStatus(b.id, "done");
    ws.toggleTaskDone(b.id);
    expect(titles(column("doing").cards)).toContain("B");
  });

  it("counts progress over all live subtasks of each card", () => {
    const parent = card("Parent");
    ws.createTask({ title: "one", parentId: parent.id, status: "done" });
    const gone = ws.createTask({ title: "two", parentId: parent.id });
    ws.createTask({ title: "three", parentId: parent.id });
    ws.trashTask(gone.id);
    expect(board().progress.get(parent.id)).toEqual({ done: 1, total: 2 });
  });
});

describe("taskBreadcrumb", () => {
  const chain = (n: number): Map<string, Task> => {
    const byId = new Map<string, Task>();
    for (let i = 0; i < n; i++) {
      byId.set(`t${i}`, {
        id: `t${i}`,
        title: `T${i}`,
        ...(i > 0 ? { parentId: `t${i - 1}` } : {}),
      } as Task);
    }
    return byId;
  };

  const tasks = (...rows: [id: string, title: string, parent?: string][]) =>
    new Map(rows.map(([id, title, parentId]) => [id, { id, title, parentId } as Task]));

  it.each([
    ["an untitled parent", tasks(["p", ""], ["c", "C", "p"]), "c", "Untitled"],
    ["a ring of parents", tasks(["a", "A", "b"], ["b", "B", "a"]), "a", "B"],
    ["a missing parent", tasks(["c", "C", "gone"]), "c", ""],
  ])("names the path right with %s", (_, byId, start, expected) => {
    expect(taskBreadcrumb(byId.get(start)!, byId)).toBe(expected);
  });

  it("walks at most eight ancestors, outermost first", () => {
    const byId = chain(11);
    expect(taskBreadcrumb(byId.get("t10")!, byId)).toBe("T2 › T3 › T4 › T5 › T6 › T7 › T8 › T9");
    expect(taskBreadcrumb(byId.get("t2")!, byId, 8)).toBe("T0 › T1");
  });
});

describe("project tints", () => {
  it("paints only the six hues; anything else is mist-blue on sections and none on cards", () => {
    const projects = [
      ...PROJECT_HUES.map((hue, i) => ({ id: `p${i}`, color: hue })),
      { id: "bad", color: "x, url(https://example.com/t.png)" },
    ];
    const colours = projectColors(projects);
    PROJECT_HUES.forEach((hue, i) => {
      expect(projectTint({ projectId: `p${i}` }, colours)).toEqual({
        "--project-tint": `var(--project-card-${hue})`,
      });
      expect(projectSectionTint(hue)).toEqual({ "--project-tint": `var(--project-${hue})` });
    });
    expect(projectTint({ projectId: "bad" }, colours)).toBeUndefined();
    expect(projectTint({ projectId: "missing" }, colours)).toBeUndefined();
    expect(projectTint({}, colours)).toBeUndefined();
    expect(projectSectionTint("x, url(https://example.com/t.png)")).toEqual({
      "--project-tint": "var(--project-mist-blue)",
    });
  });

  it("keeps the tint of a card whose project is archived", () => {
    const project = ws.createProject({ name: "Old", color: "mist-rose" });
    const task = ws.createTask({ title: "Keep", projectId: project.id, onBoard: true });
    ws.archiveProject(project.id);
    ws.unarchiveTask(task.id);
    expect(projectTint(task, board().colours)).toEqual({
      "--project-tint": "var(--project-card-mist-rose)",
    });
  });
});

describe("due dates", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    ["America/Santiago", 180],
    ["Pacific/Kiritimati", -840],
    ["UTC", 0],
  ])("names the stored day in %s", (tz, offset) => {
    process.env.TZ = tz;
    // The zone took hold: a January day's offset is the zone's own.
    expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(offset);
    expect(kanbanDueText("2026-03-01", "en")).toBe("Mar 1");
    expect(kanbanDueText("2026-09-25", "ru")).toBe("25 сент.");
  });

  it("shows a value that is no day as stored, and Kazakh from its own table", () => {
    expect(kanbanDueText("2026-02-30", "en")).toBe("2026-02-30");
    expect(kanbanDueText("soon", "en")).toBe("soon");
    expect(kanbanDueText("2026-03-01", "kk-Cyrl")).toBe("1 нау.");
  });
});
