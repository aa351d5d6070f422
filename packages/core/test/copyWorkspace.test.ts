import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { applyBackupUpdate, copyWorkspaceInto, Workspace } from "../src";
import { toBase64 } from "../src/crypto/base64";
import { makeWorkspace, T0 } from "./fixtures";

/** One space holding every case a restore must bring back. */
function source() {
  const { ws, clock } = makeWorkspace("src");
  const tick = () => (clock.ms += 1000);
  const pinned = ws.createNote({ title: "Pinned", tags: ["a/b"] });
  ws.pinNote(pinned.id);
  tick();
  const archived = ws.createNote({ title: "Archived" });
  ws.archiveNote(archived.id);
  tick();
  const trashed = ws.createNote({ title: "Trashed" });
  ws.trashNote(trashed.id);
  tick();
  const linked = ws.createNote({ title: "Linked" });
  ws.addNoteVersion(linked.id, "old text", "named", 10);
  const task = ws.createTask({ title: "Task", due: "2026-03-05" });
  ws.updateNote(linked.id, { linkedTaskId: task.id });
  const project = ws.createProject({ name: "Old", color: "#123456" });
  const projectTask = ws.createTask({ title: "In project", projectId: project.id });
  ws.createTask({ title: "Sub", parentId: projectTask.id, status: "done" });
  ws.archiveProject(project.id);
  const cycle = ws.createTask({ title: "Cycle", kind: "cycle" });
  ws.createTask({ title: "Orphan", kind: "iteration", parentId: cycle.id });
  // The cycle vanishes, as after a merge: its iteration is left without one.
  ws.doc.transact(() => ws.tasks.delete(cycle.id));
  const canvas = ws.createCanvas({ name: "Board" });
  const a = ws.addCanvasNode(canvas.id, { kind: "note", refId: pinned.id, x: 1 })!;
  const b = ws.addCanvasNode(canvas.id, { kind: "note", refId: linked.id, x: 2 })!;
  const gone = ws.addCanvasNode(canvas.id, { kind: "note", refId: "missing-note", x: 3 })!;
  const group = ws.addCanvasNode(canvas.id, {
    kind: "group",
    text: "G",
    memberIds: [a.id, gone.id],
  })!;
  ws.addCanvasEdge(canvas.id, { from: a.id, to: b.id, label: "kept" });
  ws.addCanvasEdge(canvas.id, { from: a.id, to: gone.id });
  return { ws, pinned, archived, trashed, linked, task, project, group };
}

describe("copyWorkspaceInto", () => {
  const src = source();
  const target = new Workspace("target", { now: () => T0 + 86_400_000 });
  const { ids, skipped } = copyWorkspaceInto(src.ws, target);
  const copyOf = (id: string) => ids.get(id)!;

  it("gives every note a new id with its title, tags, creation time and state", () => {
    const notes = target.listNotes();
    expect(notes.map((n) => n.title).sort()).toEqual(["Archived", "Linked", "Pinned", "Trashed"]);
    expect(notes.every((n) => !src.ws.getNote(n.id))).toBe(true);
    const pinned = target.getNote(copyOf(src.pinned.id))!;
    expect(pinned).toMatchObject({ pinned: true, tags: ["a/b"], created: src.pinned.created });
    expect(target.getNote(copyOf(src.archived.id))!.archived).toBe(true);
    expect(target.getNote(copyOf(src.trashed.id))!.deletedAt).toBeDefined();
  });

  it("lists the copies in the order of their originals, newest first", () => {
    let ms = T0 + 86_400_000;
    const ticking = new Workspace("ticking", { now: () => (ms += 1) });
    copyWorkspaceInto(src.ws, ticking);
    const titles = src.ws.listNotes().map((n) => n.title);
    expect(ticking.listNotes().map((n) => n.title)).toEqual(titles);
    const recentlyEdited = ticking.listNotes().sort((a, b) => b.updated.localeCompare(a.updated));
    expect(recentlyEdited.map((n) => n.title)).toEqual(titles);
  });

  it("links a note to its task's copy and carries its version marks", () => {
    const linked = target.getNote(copyOf(src.linked.id))!;
    expect(linked.linkedTaskId).toBe(copyOf(src.task.id));
    expect(target.noteVersions(linked.id)).toEqual(src.ws.noteVersions(src.linked.id));
  });

  it("brings an archived project back archived, with its tasks archived under it", () => {
    const project = target.getProject(copyOf(src.project.id))!;
    expect(project).toMatchObject({ name: "Old", color: "#123456" });
    expect(project.archivedAt).toBeDefined();
    const tasks = target.listTasks().filter((t) => t.projectId === project.id);
    expect(tasks.map((t) => t.title).sort()).toEqual(["In project", "Sub"]);
    expect(tasks.every((t) => t.archivedAt !== undefined)).toBe(true);
    const sub = tasks.find((t) => t.title === "Sub")!;
    expect(sub.parentId).toBe(copyOf(src.ws.listTasks().find((t) => t.title === "In project")!.id));
    expect(sub.status).toBe("done");
  });

  it("skips the orphan iteration and counts it", () => {
    expect(target.listTasks().some((t) => t.title === "Orphan")).toBe(false);
    expect(skipped).toBe(1);
  });

  it("drops a card whose note was not copied, its arrows and its place in the group", () => {
    const [canvas] = target.listCanvasData();
    expect(canvas!.meta.name).toBe("Board");
    const cards = canvas!.nodes;
    expect(cards.map((n) => n.kind)).toEqual(["note", "note", "group"]);
    const first = cards[0]!;
    expect(first.refId).toBe(copyOf(src.pinned.id));
    expect(cards[2]!.memberIds).toEqual([first.id]);
    expect(canvas!.edges).toHaveLength(1);
    expect(canvas!.edges[0]).toMatchObject({ from: first.id, to: cards[1]!.id, label: "kept" });
  });
});

describe("copyWorkspaceInto over a damaged record", () => {
  /** A backup's root with one record that is not what its map should hold. */
  function damagedSource(damage: (doc: Y.Doc, ids: { note: string; canvas: string }) => void) {
    const { ws } = makeWorkspace("src");
    const note = ws.createNote({ title: "Kept" });
    ws.addNoteVersion(note.id, "old text", "named", 10);
    ws.createProject({ name: "Project" });
    ws.createTask({ title: "Task" });
    const canvas = ws.createCanvas({ name: "First" });
    ws.addCanvasNode(canvas.id, { kind: "note", refId: note.id });
    ws.createCanvas({ name: "Second" });
    // Written where no workspace watches, as a damaged file arrives.
    const raw = new Y.Doc();
    Y.applyUpdate(raw, Y.encodeStateAsUpdate(ws.doc));
    raw.transact(() => damage(raw, { note: note.id, canvas: canvas.id }));
    const source = new Workspace("backup-source");
    applyBackupUpdate(source.doc, toBase64(Y.encodeStateAsUpdate(raw)));
    return source;
  }

  const cards = (doc: Y.Doc, canvas: string) =>
    (doc.getMap("canvases").get(canvas) as Y.Map<unknown>).get("nodes") as Y.Map<unknown>;

  it.each([
    ["a note", (doc: Y.Doc) => doc.getMap("notes").set("bad", "x"), ["First", "Second"], 1],
    ["a project", (doc: Y.Doc) => doc.getMap("projects").set("bad", "x"), ["First", "Second"], 1],
    ["a task", (doc: Y.Doc) => doc.getMap("tasks").set("bad", "x"), ["First", "Second"], 1],
    ["a canvas", (doc: Y.Doc) => doc.getMap("canvases").set("bad", "x"), ["First", "Second"], 1],
    [
      "a canvas card",
      (doc: Y.Doc, { canvas }: { canvas: string }) => cards(doc, canvas).set("bad", "x"),
      ["Second"],
      1,
    ],
    [
      "a note's list of version marks",
      (doc: Y.Doc, { note }: { note: string }) => doc.getMap("versions").set(note, "x"),
      ["First", "Second"],
      0,
    ],
  ])("skips %s that does not read and copies everything else", (_, damage, canvases, marks) => {
    const target = new Workspace("target");
    const { skipped } = copyWorkspaceInto(damagedSource(damage), target);
    expect(skipped).toBe(1);
    const [note] = target.listNotes();
    expect(target.listNotes().map((n) => n.title)).toEqual(["Kept"]);
    expect(target.noteVersions(note!.id)).toHaveLength(marks);
    expect(target.listProjects().map((p) => p.name)).toEqual(["Project"]);
    expect(target.listTasks().map((t) => t.title)).toEqual(["Task"]);
    expect(
      target
        .listCanvases()
        .map((c) => c.name)
        .sort(),
    ).toEqual(canvases);
  });
});
