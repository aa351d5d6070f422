import { describe, expect, it } from "vitest";
import { makeWorkspace } from "./fixtures";
import { moveTaskBeside, treeSiblings, type Workspace } from "@mivo/core";

/** Titles of the live roots of a project (or the standalone roots), in the tree's order. */
function roots(ws: Workspace, projectId?: string): string[] {
  return ws
    .listTasks()
    .filter((t) => t.parentId === undefined && t.projectId === projectId && !t.deletedAt)
    .sort((a, b) => a.order - b.order)
    .map((t) => t.title);
}

describe("dropping a task beside a row of the tree", () => {
  // Two projects whose order keys interleave: the next key after a1 belongs to the other project.
  function fixture() {
    const { ws } = makeWorkspace();
    const a = ws.createProject({ name: "A" });
    const b = ws.createProject({ name: "B" });
    const a1 = ws.createTask({ title: "a1", projectId: a.id, order: 1 });
    ws.createTask({ title: "b1", projectId: b.id, order: 2 });
    ws.createTask({ title: "a2", projectId: a.id, order: 3 });
    const b2 = ws.createTask({ title: "b2", projectId: b.id, order: 4 });
    const loose = ws.createTask({ title: "loose", order: 5 });
    const loose2 = ws.createTask({ title: "loose2", order: 6 });
    const parent = ws.createTask({ title: "parent", projectId: a.id, order: 7 });
    const child = ws.createTask({ title: "child", parentId: parent.id });
    return { ws, a, b, a1, b2, loose, loose2, parent, child };
  }

  it("lands right after the target among its own project's roots, taking that project", () => {
    const { ws, a, b, a1, b2 } = fixture();
    expect(moveTaskBeside(ws, b2.id, a1.id, "after")).toBe(true);
    expect(roots(ws, a.id)).toEqual(["a1", "b2", "a2", "parent"]);
    expect(roots(ws, b.id)).toEqual(["b1"]);
  });

  it("lands before the target", () => {
    const { ws, a, a1, loose } = fixture();
    expect(moveTaskBeside(ws, loose.id, a1.id, "before")).toBe(true);
    expect(roots(ws, a.id)).toEqual(["loose", "a1", "a2", "parent"]);
  });

  it("beside a row without a project clears the dragged task's project, in one transaction", () => {
    const { ws, a, a1, loose } = fixture();
    let transactions = 0;
    ws.doc.on("afterTransaction", () => transactions++);
    expect(moveTaskBeside(ws, a1.id, loose.id, "after")).toBe(true);
    expect(transactions).toBe(1);
    expect(ws.getTask(a1.id)!.projectId).toBeUndefined();
    expect(roots(ws)).toEqual(["loose", "a1", "loose2"]);
    expect(roots(ws, a.id)).toEqual(["a2", "parent"]);
  });

  it("beside a subtask joins that parent", () => {
    const { ws, child, b2, parent } = fixture();
    expect(moveTaskBeside(ws, b2.id, child.id, "before")).toBe(true);
    expect(ws.childTasks(parent.id).map((t) => t.title)).toEqual(["b2", "child"]);
  });

  it("refuses what the tree's rules forbid and changes nothing", () => {
    const { ws, parent, child, b2 } = fixture();
    const before = JSON.stringify(ws.listTasks());
    // A task with subtasks cannot become a subtask; a task cannot go beside its own child.
    expect(moveTaskBeside(ws, parent.id, child.id, "after")).toBe(false);
    expect(moveTaskBeside(ws, b2.id, b2.id, "after")).toBe(false);
    expect(moveTaskBeside(ws, b2.id, "missing", "after")).toBe(false);
    expect(JSON.stringify(ws.listTasks())).toBe(before);
  });

  it("counts only live siblings of the same parent and project", () => {
    const { ws, a, a1 } = fixture();
    const gone = ws.createTask({ title: "gone", projectId: a.id, order: 2 });
    ws.trashTask(gone.id);
    expect(treeSiblings(ws, ws.getTask(a1.id)!).map((t) => t.title)).toEqual([
      "a1",
      "a2",
      "parent",
    ]);
  });
});
