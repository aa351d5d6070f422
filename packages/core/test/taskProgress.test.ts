import { describe, expect, it } from "vitest";
import { progressTasks, taskProgressById } from "@mivo/core";
import { makeWorkspace } from "./fixtures";

describe("taskProgressById", () => {
  it("gives every task the counts taskProgress gives it, over every state", () => {
    const { ws } = makeWorkspace();
    const project = ws.createProject({ name: "P" });
    const a = ws.createTask({ title: "a", projectId: project.id });
    const kids = ["x", "y", "z", "w"].map((title) => ws.createTask({ title, parentId: a.id }));
    ws.toggleTaskDone(kids[0]!.id);
    ws.archiveTask(kids[1]!.id);
    ws.trashTask(kids[2]!.id);
    const cycle = ws.createTask({ title: "c" });
    ws.convertToCycle(cycle.id, { label: "Set", count: 4 });
    const iteration = ws.childTasks(cycle.id)[1]!;
    ws.toggleTaskDone(iteration.id);
    ws.createTask({ title: "lone" });
    // A child whose parent was purged elsewhere: it counts as a root, as in the document.
    const orphan = ws.createTask({ title: "orphan", parentId: a.id });
    ws.tasks.get(orphan.id)!.set("parentId", "gone");

    const all = taskProgressById(ws.listTasks());
    for (const task of ws.listTasks()) {
      expect(all.get(task.id) ?? { done: 0, total: 0 }, task.title).toEqual(
        ws.taskProgress(task.id),
      );
    }
    // The board's light reading of the same fields gives the same counts.
    expect(taskProgressById(progressTasks(ws))).toEqual(all);
    expect(all.get(a.id)).toEqual({ done: 1, total: 2 });
    expect(all.get(cycle.id)).toEqual({ done: 1, total: 4 });
  });

  it("ends on a ring of parents instead of hanging", () => {
    const { ws } = makeWorkspace();
    const a = ws.createTask({ title: "a" });
    const b = ws.createTask({ title: "b", parentId: a.id });
    // A damaged list, as a store could hold it before the repair runs.
    const tasks = ws.listTasks().map((t) => (t.id === a.id ? { ...t, parentId: b.id } : t));
    const all = taskProgressById(tasks);
    expect(all.get(a.id)).toEqual({ done: 0, total: 1 });
    expect(all.get(b.id)).toEqual({ done: 0, total: 1 });
  });
});
