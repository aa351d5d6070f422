import { describe, expect, it } from "vitest";
import { at, countUpdates, makeWorkspace as makeSpace, seeded } from "./fixtures";

const makeWorkspace = (random: () => number = seeded(1)) => makeSpace("s1", random);

import { PROJECT_HUES, Workspace, type ProjectSection } from "@mivo/core";

describe("project colours", () => {
  it("never repeats a hue while another is free", () => {
    for (const seed of [1, 2, 3]) {
      const { ws } = makeWorkspace(seeded(seed));
      const colors = Array.from({ length: 6 }, () => ws.createProject({}).color);
      expect([...colors].sort()).toEqual([...PROJECT_HUES].sort());
    }
  });

  it("draws among the least used hues with the injected randomness", () => {
    const picks = (random: () => number) => {
      const { ws } = makeWorkspace(random);
      for (const color of PROJECT_HUES) ws.createProject({ color });
      return ws.createProject({}).color;
    };
    expect(picks(() => 0)).toBe("mist-blue");
    expect(picks(() => 0.999999)).toBe("mist-teal");
    expect(picks(() => 0.5)).toBe("mist-amber");
    expect(picks(() => 1)).toBe("mist-teal"); // a source that reaches 1 still picks a hue
    const seededPicks = Array.from({ length: 4 }, (_, i) => picks(seeded(10 + i)));
    expect(seededPicks).toEqual(Array.from({ length: 4 }, (_, i) => picks(seeded(10 + i))));
  });

  it("gives a trashed project's hue back, while archived ones keep theirs", () => {
    const { ws } = makeWorkspace(() => 0);
    const blue = ws.createProject({ color: "mist-blue" });
    for (const color of PROJECT_HUES.slice(1)) ws.createProject({ color });
    ws.trashProject(blue.id);
    expect(ws.createProject({}).color).toBe("mist-blue");
    const { ws: other } = makeWorkspace(() => 0);
    const archived = other.createProject({ color: "mist-blue" });
    other.archiveProject(archived.id);
    expect(other.createProject({}).color).toBe("mist-green");
  });
});

describe("projects", () => {
  it("names a blank project Project and keeps the name on a blank rename", () => {
    const { ws } = makeWorkspace();
    const p = ws.createProject({ name: "   " });
    expect(p).toMatchObject({ name: "Project", order: 0 });
    expect(ws.createProject({ name: " Home " })).toMatchObject({ name: "Home", order: 1024 });
    ws.updateProject(p.id, { name: "  ", group: "G" });
    expect(ws.getProject(p.id)).toMatchObject({ name: "Project", group: "G" });
    ws.updateProject(p.id, { name: " Work ", group: undefined, color: undefined });
    expect(ws.getProject(p.id)).toMatchObject({ name: "Work", color: p.color });
    expect(ws.getProject(p.id)!.group).toBeUndefined();
  });

  it("stamps every task with the project's trash time and restores them all", () => {
    const { ws, clock } = makeWorkspace();
    const p = ws.createProject({});
    const root = ws.createTask({ projectId: p.id });
    const sub = ws.createTask({ parentId: root.id, status: "done" });
    const alone = ws.createTask({ projectId: p.id });
    ws.trashTask(alone.id);
    clock.ms += 1000;
    const outside = ws.createTask({});
    const seen = countUpdates(ws);
    ws.trashProject(p.id);
    expect(seen.n).toBe(1);
    const stamp = at(clock);
    expect(ws.getProject(p.id)!.deletedAt).toBe(stamp);
    expect(ws.projectTasks(p.id).map((t) => t.deletedAt)).toEqual([stamp, stamp, stamp]);
    expect(ws.getTask(outside.id)!.deletedAt).toBeUndefined();
    expect(ws.projectProgress(p.id)).toEqual({ done: 0, total: 0 });
    ws.restoreProject(p.id);
    expect(ws.projectTasks(p.id).every((t) => t.deletedAt === undefined)).toBe(true);
    expect(ws.projectProgress(p.id)).toEqual({ done: 1, total: 3 });
    ws.archiveProject(p.id);
    expect(ws.projectTasks(p.id).every((t) => t.archivedAt !== undefined)).toBe(true);
    ws.unarchiveProject(p.id);
    expect(ws.getTask(sub.id)!.archivedAt).toBeUndefined();
  });

  it("purges only a trashed project, unlinking the notes of its tasks", () => {
    const { ws } = makeWorkspace();
    const p = ws.createProject({});
    const t = ws.createTask({ projectId: p.id });
    const note = ws.createNote({});
    ws.updateNote(note.id, { linkedTaskId: t.id });
    const seen = countUpdates(ws);
    ws.purgeProject(p.id);
    expect(seen.n).toBe(0);
    ws.trashProject(p.id);
    ws.purgeProject(p.id);
    expect(ws.getProject(p.id)).toBeUndefined();
    expect(ws.getTask(t.id)).toBeUndefined();
    expect(ws.getNote(note.id)!.linkedTaskId).toBeUndefined();
  });
});

describe("project sections and groups", () => {
  /** Projects A (no group), B and C (group G), D (no group), in that order. */
  function abcd() {
    const { ws } = makeWorkspace();
    const ids: Record<string, string> = {};
    for (const [name, group] of [
      ["A", undefined],
      ["B", "G"],
      ["C", "G"],
      ["D", undefined],
    ] as const) {
      ids[name] = ws.createProject({ name, group }).id;
    }
    const gone = ws.createProject({ name: "Gone", group: "G" });
    ws.trashProject(gone.id);
    return { ws, ids, gone };
  }

  const shape = (sections: ProjectSection[]) =>
    sections.map((s) => `${s.group ?? "-"}: ${s.projects.map((p) => p.name).join(" ")}`);

  it("shows the ungrouped first, then each group, and writes back what it shows", () => {
    const { ws, gone } = abcd();
    expect(shape(ws.projectSections())).toEqual(["-: A D", "G: B C"]);
    ws.applyProjectSections(ws.projectSections());
    const orders = Object.fromEntries(ws.listProjects().map((p) => [p.name, p.order]));
    expect(orders).toEqual({ A: 1024, D: 2048, B: 3072, C: 4096, Gone: 4096 });
    expect(ws.getProject(gone.id)!.order).toBe(4096); // untouched: not among the sections
  });

  it("starts, removes and empties groups", () => {
    const { ws, ids } = abcd();
    ws.startProjectGroup(ids.C!, " H ");
    expect(shape(ws.projectSections())).toEqual(["-: A D", "G: B", "H: C"]);
    ws.removeProjectGroup("H");
    expect(shape(ws.projectSections())).toEqual(["-: A D", "G: B C"]);
    ws.renameProjectGroup("G", "  ");
    expect(shape(ws.projectSections())).toEqual(["-: A D B C"]);
    expect(
      ws
        .listProjects()
        .filter((p) => !p.deletedAt)
        .map((p) => p.order),
    ).toEqual([1024, 2048, 3072, 4096]);
  });

  it("joins a group renamed onto an existing name, and ignores an absent group", () => {
    const { ws, ids } = abcd();
    ws.startProjectGroup(ids.D!, "K");
    expect(shape(ws.projectSections())).toEqual(["-: A", "K: D", "G: B C"]);
    ws.renameProjectGroup("K", "G");
    expect(shape(ws.projectSections())).toEqual(["-: A", "G: D B C"]);
    const seen = countUpdates(ws);
    ws.removeProjectGroup("nothing");
    expect(seen.n).toBe(0);
    ws.removeProjectGroup("G");
    expect(shape(ws.projectSections())).toEqual(["-: A D B C"]);
    // Started at the first project of a section, the group takes the whole section.
    ws.startProjectGroup(ids.A!, "L");
    expect(shape(ws.projectSections())).toEqual(["L: A D B C"]);
  });

  it("moves a project beside another, into that one's section", () => {
    const { ws, ids } = abcd();
    ws.moveProjectTo(ids.D!, ids.B!, "after");
    expect(shape(ws.projectSections())).toEqual(["-: A", "G: B D C"]);
    ws.moveProjectTo(ids.A!, ids.C!, "before");
    // The ungrouped section is gone once empty.
    expect(shape(ws.projectSections())).toEqual(["G: B D A C"]);
    const seen = countUpdates(ws);
    ws.moveProjectTo(ids.A!, ids.A!, "after");
    ws.moveProjectTo("NOPE", ids.A!, "after");
    expect(seen.n).toBe(0);
  });
});
