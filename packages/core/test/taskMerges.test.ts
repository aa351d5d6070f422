import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace, type Task } from "@mivo/core";

// Devices that each change the task tree offline, then meet: whatever each did was allowed where
// it was done, and after the merge every device holds the same tree, and that tree keeps every
// rule of the tree. Seeded, so a failing seed can be run again.

function rng(seed: number): (n: number) => number {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

/** Sends each device what the others lack until nothing more moves. */
function meet(devices: Workspace[]): void {
  const states = () => devices.map((d) => Y.encodeStateVector(d.doc).join()).join("|");
  for (let before = "", round = 0; before !== states(); round++) {
    if (round === 10) throw new Error("the devices never agreed");
    before = states();
    for (const from of devices)
      for (const to of devices)
        if (from !== to) {
          const missing = Y.encodeStateAsUpdate(from.doc, Y.encodeStateVector(to.doc));
          Y.applyUpdate(to.doc, missing, "remote");
        }
  }
}

/** What a person may do to the tree, picked at random among what the device holds. */
function act(ws: Workspace, pick: (n: number) => number, clock: { ms: number }): void {
  clock.ms += 1000 + pick(100_000);
  const tasks = ws.listTasks();
  const live = tasks.filter((t) => !t.deletedAt && !t.archivedAt && t.kind !== "iteration");
  const any = <T>(xs: readonly T[]): T | undefined => xs[pick(Math.max(xs.length, 1))];
  const task = any(live);
  const projects = ws.listProjects().filter((p) => !p.deletedAt && !p.archivedAt);
  switch (pick(12)) {
    case 0:
    case 1:
      ws.createTask({ title: `t${pick(1000)}`, ...(task && pick(2) ? { parentId: task.id } : {}) });
      break;
    case 2:
      if (task) ws.moveTask(task.id, any(live.filter((t) => t.id !== task.id))?.id ?? null);
      break;
    case 3:
      if (task) ws.moveTaskToProject(task.id, any(projects)?.id ?? null);
      break;
    case 4:
      if (task) ws.trashTask(task.id);
      break;
    case 5: {
      const trashed = ws.trashRoots();
      const back = any(trashed);
      if (back) ws.restoreTask(back.id);
      break;
    }
    case 6:
      if (task) ws.convertToCycle(task.id, { label: `C${pick(9)}`, count: 1 + pick(4) });
      break;
    case 7: {
      const cycle = any(live.filter((t) => t.kind === "cycle"));
      if (cycle) ws.updateCycle(cycle.id, { label: `L${pick(9)}`, count: 1 + pick(5) });
      break;
    }
    case 8:
      if (task) ws.setTaskStatus(task.id, (["todo", "doing", "done"] as const)[pick(3)]!);
      break;
    case 9: {
      const project = any(projects);
      const shelved = any(ws.listProjects().filter((p) => p.deletedAt || p.archivedAt));
      const choice = pick(5);
      if (project && choice === 0) ws.trashProject(project.id);
      else if (project && choice === 1) ws.archiveProject(project.id);
      else if (shelved && choice === 2) {
        if (shelved.deletedAt) ws.restoreProject(shelved.id);
        else ws.unarchiveProject(shelved.id);
      } else ws.createProject({ name: `P${pick(100)}` });
      break;
    }
    case 10: {
      const shelved = any(ws.archiveRoots());
      if (shelved && pick(2)) ws.unarchiveTask(shelved.id);
      else if (task) ws.archiveTask(task.id);
      break;
    }
    default:
      if (task) ws.updateTask(task.id, { title: `r${pick(1000)}` });
  }
}

/** An action the tree refuses (a subtask under a subtask, say) changes nothing and is fine. */
function tryAct(ws: Workspace, pick: (n: number) => number, clock: { ms: number }): void {
  const before = Y.encodeStateVector(ws.doc).join();
  try {
    act(ws, pick, clock);
  } catch (error) {
    expect(Y.encodeStateVector(ws.doc).join(), String(error)).toBe(before);
  }
}

/** Every rule of the tree that a merge must not break, as readable findings. */
function broken(ws: Workspace): string[] {
  const byId = new Map(ws.listTasks().map((t) => [t.id, t]));
  const parent = (t: Task) => (t.parentId === undefined ? undefined : byId.get(t.parentId));
  const out: string[] = [];
  for (const t of byId.values()) {
    const p = parent(t);
    if (p && parent(p)) out.push(`${t.title}: a third level`);
    if (p && p.projectId !== t.projectId) out.push(`${t.title}: not in its parent's project`);
    const project = t.projectId === undefined ? undefined : ws.getProject(t.projectId);
    for (const [field, shelf] of [
      ["deletedAt", "trash"],
      ["archivedAt", "archive"],
    ] as const) {
      if (p?.[field] && !t[field]) out.push(`${t.title}: not in its parent's ${shelf}`);
      if (project?.[field] && !t[field]) out.push(`${t.title}: not in its project's ${shelf}`);
    }
    if (t.kind === "iteration" && p?.kind !== "cycle")
      out.push(`${t.title}: an iteration outside a cycle`);
    if (t.kind === "cycle" && p) out.push(`${t.title}: a cycle under a parent`);
    if (t.kind !== "iteration" && p?.kind === "cycle") out.push(`${t.title}: a task in a cycle`);
    if (t.kind === "cycle") {
      const its = ws.childTasks(t.id).filter((c) => c.kind === "iteration");
      if (its.length > t.cycle!.count) out.push(`${t.title}: more iterations than its count`);
      its.forEach((it, i) => {
        if (it.title !== `${t.cycle!.label} ${i + 1}`)
          out.push(`${it.title}: not its cycle's title`);
      });
    }
  }
  return out;
}

/** Three devices on one seeded clock and one seeded source of choices. */
function threeDevices(seed: number) {
  const pick = rng(seed);
  const clock = { ms: Date.parse("2026-03-01T08:00:00Z") };
  const devices = [0, 1, 2].map((i) => {
    const ws = new Workspace("s", { now: () => clock.ms, random: () => pick(1000) / 1000 });
    ws.doc.clientID = 1 + i + seed * 10;
    return ws;
  });
  return { pick, clock, devices };
}

describe("devices changing the task tree apart", () => {
  const seeds = Array.from({ length: 60 }, (_, i) => i + 1);
  it.each(seeds)("meet on one tree that keeps the tree's rules (seed %i)", (seed) => {
    const { pick, clock, devices } = threeDevices(seed);
    for (let i = 0; i < 12; i++) tryAct(devices[0]!, pick, clock);
    meet(devices);
    for (let round = 0; round < 3; round++) {
      for (const ws of devices) for (let i = 0; i < 1 + pick(6); i++) tryAct(ws, pick, clock);
      meet(devices);
      const tree = devices[0]!.tasks.toJSON();
      for (const ws of devices) {
        expect(ws.tasks.toJSON()).toEqual(tree);
        expect(broken(ws)).toEqual([]);
      }
    }
  });
});

describe("devices working on one cycle apart", () => {
  // Ticks, dates and count changes on a cycle whose first iterations have notes linked. Nothing
  // here unticks or unlinks, so an iteration ticked anywhere must survive under its id, and a note
  // must stay linked to its iteration while that iteration is there.
  const seeds = Array.from({ length: 40 }, (_, i) => i + 1);
  it.each(seeds)("keep every ticked iteration and its note (seed %i)", (seed) => {
    const { pick, clock, devices } = threeDevices(seed);
    const [first] = devices as [Workspace];
    const cycle = first.createTask({ title: "c" }).id;
    first.convertToCycle(cycle, { label: "Set", count: 12 });
    const links = new Map<string, string>();
    for (const it of first.childTasks(cycle).slice(0, 10)) {
      const note = first.createNote({ title: it.title }).id;
      first.updateNote(note, { linkedTaskId: it.id });
      links.set(note, it.id);
    }
    meet(devices);
    const ticked = new Set<string>();
    for (let round = 0; round < 4; round++) {
      for (const ws of devices) {
        for (let i = 0; i < 1 + pick(4); i++) {
          clock.ms += 1000 + pick(100_000);
          const its = ws.childTasks(cycle);
          const it = its[pick(its.length)]!;
          const choice = pick(4);
          if (choice === 0) {
            ws.setTaskStatus(it.id, "done");
            ticked.add(it.id);
          } else if (choice === 1) ws.updateTask(it.id, { due: `2026-03-${10 + pick(9)}` });
          else ws.updateCycle(cycle, { label: `L${pick(3)}`, count: 1 + pick(14) });
        }
      }
      // Some updates reach some devices first, one way or both, before everyone meets.
      for (let i = pick(4); i > 0; i--) {
        const from = devices[pick(3)]!;
        const to = devices[pick(3)]!;
        if (pick(2)) Y.applyUpdate(to.doc, Y.encodeStateAsUpdate(from.doc), "remote");
        else meet([from, to]);
      }
      meet(devices);
      for (const ws of devices) {
        expect(ws.tasks.toJSON()).toEqual(first.tasks.toJSON());
        expect(ws.notes.toJSON()).toEqual(first.notes.toJSON());
        expect(broken(ws)).toEqual([]);
        for (const id of ticked) expect(ws.getTask(id)?.status, id).toBe("done");
        for (const [note, task] of links) {
          const linked = ws.getNote(note)!.linkedTaskId;
          expect(linked, note).toBe(ws.getTask(task) ? task : undefined);
        }
      }
    }
  });
});
