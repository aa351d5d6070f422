import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { copyWorkspaceInto, isUlid, Workspace, type WorkspaceCopy } from "../src";
import { countUpdates, makeWorkspace, seeded, T0 } from "./fixtures";

/**
 * A space with some of everything the copy carries: tags under renamed reserved tags, bodies
 * with links and cards, pins, archive and trash, links to tasks, version marks, projects in every
 * state, a cycle with work done, iterations whose cycle is gone, canvases with groups, arrows and
 * a card that leads nowhere, and records that do not read.
 */
function variedSource(): Workspace {
  const { ws, clock } = makeWorkspace("src", seeded(7));
  const tick = () => (clock.ms += 60_000);
  ws.renameReservedTag("cards", "flash");
  ws.renameReservedTag("templates", "forms");
  const notes = Array.from({ length: 12 }, (_, i) => {
    tick();
    return ws.createNote({
      title: `Note ${i}`,
      tags: [["flash/bio"], ["forms"], ["a/b", "c"], []][i % 4]!,
      body: `See [[Note ${(i + 1) % 12}]]\nmembrane :: the cell's skin`,
    });
  });
  ws.pinNote(notes[1]!.id);
  ws.pinNote(notes[5]!.id);
  ws.movePinnedNote(notes[5]!.id, notes[1]!.id);
  ws.archiveNote(notes[2]!.id);
  ws.trashNote(notes[3]!.id);
  ws.setNoteOpenAtEnd(notes[4]!.id, true);
  ws.setNoteTypewriter(notes[4]!.id, true);
  ws.addNoteVersion(notes[6]!.id, "old text", "named", 10);
  ws.addNoteVersion(notes[6]!.id, "older text", undefined, 10);

  tick();
  const live = ws.createProject({ name: "Live", color: "#123456" });
  const shelved = ws.createProject({ name: "Shelved" });
  const binned = ws.createProject({ name: "Binned" });
  const root = ws.createTask({ title: "Root", due: "2026-03-05", onBoard: true });
  ws.createTask({ title: "Child", parentId: root.id, status: "done" });
  ws.createTask({ title: "In live", projectId: live.id, status: "doing" });
  const shelf = ws.createTask({ title: "On the shelf", projectId: shelved.id });
  ws.createTask({ title: "Under the shelf", parentId: shelf.id });
  ws.createTask({ title: "In the bin", projectId: binned.id });
  ws.archiveProject(shelved.id);
  ws.trashProject(binned.id);
  const archived = ws.createTask({ title: "Archived" });
  ws.archiveTask(archived.id);
  const trashed = ws.createTask({ title: "Trashed" });
  ws.trashTask(trashed.id);
  tick();
  const cycle = ws.createTask({ title: "Weekly" });
  ws.convertToCycle(cycle.id, { label: "Week", count: 3 });
  const [first, second] = ws.childTasks(cycle.id);
  ws.setTaskStatus(first!.id, "done");
  ws.updateTask(second!.id, { due: "2026-03-09" });
  ws.updateNote(notes[7]!.id, { linkedTaskId: second!.id });
  ws.updateNote(notes[8]!.id, { linkedTaskId: root.id });
  const gone = ws.createTask({ title: "Gone", kind: "task" });
  ws.convertToCycle(gone.id, { label: "Day", count: 2 });
  // The cycle vanishes, as after a merge: its iterations are left without one.
  ws.doc.transact(() => ws.tasks.delete(gone.id));

  tick();
  const board = ws.createCanvas({ name: "Board", viewport: { x: 5, y: 6, zoom: 2 } });
  const a = ws.addCanvasNode(board.id, { kind: "note", refId: notes[1]!.id, x: 1, color: "red" })!;
  const b = ws.addCanvasNode(board.id, { kind: "task", refId: root.id, x: 2 })!;
  const lost = ws.addCanvasNode(board.id, { kind: "note", refId: "missing-note", x: 3 })!;
  ws.addCanvasNode(board.id, { kind: "group", text: "G", memberIds: [a.id, lost.id, b.id] });
  ws.addCanvasEdge(board.id, { from: a.id, to: b.id, label: "kept" });
  ws.addCanvasEdge(board.id, { from: a.id, to: lost.id });
  tick();
  const other = ws.createCanvas({ name: "Other" });
  ws.addCanvasNode(other.id, { kind: "note", refId: notes[9]!.id, collapsed: true });
  const damaged = ws.createCanvas({ name: "Damaged" });
  // Records that do not read, as in a damaged file: skipped among the rest.
  ws.doc.transact(() => {
    (ws.notes as Y.Map<unknown>).set("damaged", "not a note");
    ((ws.canvases.get(damaged.id) as Y.Map<unknown>).get("nodes") as Y.Map<unknown>).set("bad", 1);
  });
  return ws;
}

/**
 * What `target` holds, as plain values with every id put in a form that does not depend on the
 * random part of new ids: a copy's id as its original's, any other as the order it turns up in.
 */
function stored(target: Workspace, { ids }: WorkspaceCopy): Record<string, unknown> {
  const original = new Map([...ids].map(([from, to]) => [to, `copy of ${from}`]));
  const others = new Map<string, string>();
  const named = (id: string) => {
    const known = original.get(id) ?? others.get(id);
    if (known !== undefined) return known;
    const made = `new ${others.size}`;
    others.set(id, made);
    return made;
  };
  const plain = (value: unknown): unknown => {
    if (typeof value === "string") return isUlid(value) ? named(value) : value;
    if (value instanceof Y.Doc) return "body";
    if (value instanceof Y.AbstractType) return plain(value.toJSON());
    if (Array.isArray(value)) return value.map(plain);
    if (value && typeof value === "object") {
      return Object.fromEntries(
        Object.entries(value).map(([key, field]) => [plain(key) as string, plain(field)]),
      );
    }
    return value;
  };
  const { doc } = target;
  return Object.fromEntries(
    ["meta", "notes", "bodies", "tasks", "projects", "canvases", "versions"].map((name) => {
      const map = doc.getMap(name);
      return [name, plain(Object.fromEntries([...map.entries()].map(([k, v]) => [k, v])))];
    }),
  );
}

const source = variedSource();

/**
 * The copy into a fresh target on a clock that stands still: how often a copy reads the clock is
 * its own affair.
 */
function copied(how: (source: Workspace, target: Workspace) => WorkspaceCopy) {
  const target = new Workspace("target", { now: () => T0 + 86_400_000 });
  const copy = how(source, target);
  return { target, copy, stored: stored(target, copy) };
}

const itemByItem = copied((s, t) => copyWorkspaceInto(s, t, { oneTransaction: false }));

describe("copyWorkspaceInto in one transaction", () => {
  it.each([
    ["as it copies by default", (s: Workspace, t: Workspace) => copyWorkspaceInto(s, t)],
    [
      "inside a caller's transaction",
      (s: Workspace, t: Workspace) => t.transact(() => copyWorkspaceInto(s, t)),
    ],
  ])("stores what the item-by-item copy stores, %s", (_, how) => {
    const once = copied(how);
    // Two iterations without their cycle, the note that does not read, the canvas that does not.
    expect(itemByItem.copy.skipped).toBe(4);
    expect(once.copy.skipped).toBe(itemByItem.copy.skipped);
    for (const [name, records] of Object.entries(itemByItem.stored)) {
      const theirs = once.stored[name] as Record<string, unknown>;
      for (const [id, record] of Object.entries(records as Record<string, unknown>)) {
        expect({ [name]: { [id]: theirs[id] } }).toEqual({ [name]: { [id]: record } });
      }
      expect(Object.keys(theirs).sort()).toEqual(Object.keys(records as object).sort());
    }
    const lists = (ws: Workspace) => [
      ws.listNotes().map((n) => n.title),
      ws.pinnedNotes().map((n) => n.title),
      ws.listTasks().map((t) => t.title),
      ws.listProjects().map((p) => p.name),
      ws.listCanvasData().map((c) => [c.meta.name, c.nodes.map((n) => n.kind)]),
    ];
    expect(lists(once.target)).toEqual(lists(itemByItem.target));
    expect(once.target.listNotes()).toHaveLength(12);
    expect(once.target.listTasks()).toHaveLength(12);
  });
});

describe("copyWorkspaceInto's writes", () => {
  it("writes the whole copy as one update of the target's root", () => {
    const target = new Workspace("target");
    const seen = countUpdates(target);
    copyWorkspaceInto(source, target);
    expect(target.listNotes()).toHaveLength(12);
    expect(seen.origins).toEqual(["local"]);
  });

  it("keeps every copy when a repair throws as the transaction ends, and counts it", () => {
    const target = new Workspace("target", { now: () => T0 + 86_400_000 });
    let thrown = false;
    target.tasks.observeDeep(() => {
      if (thrown) return;
      thrown = true;
      throw new Error("a repair that fails");
    });
    const copy = copyWorkspaceInto(source, target);
    expect(thrown).toBe(true);
    expect(copy.skipped).toBe(itemByItem.copy.skipped + 1);
    expect(stored(target, copy)).toEqual(itemByItem.stored);
  });
});
