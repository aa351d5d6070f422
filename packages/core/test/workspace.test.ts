import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { NOTE_TRASH_MS, SchemaTooNewError, Workspace } from "@mivo/core";

const T0 = Date.parse("2026-03-01T10:00:00.000Z");

/** A workspace on a clock the test moves by hand. */
function makeWorkspace(spaceId = "s1") {
  const clock = { ms: T0 };
  const ws = new Workspace(spaceId, { now: () => clock.ms });
  return { ws, clock };
}

/** Exchanges full states both ways, as two devices do when they meet. */
function sync(a: Workspace, b: Workspace) {
  const ua = Y.encodeStateAsUpdate(a.doc);
  const ub = Y.encodeStateAsUpdate(b.doc);
  Y.applyUpdate(b.doc, ua);
  Y.applyUpdate(a.doc, ub);
}

/** Counts the updates a workspace emits, to prove that an operation wrote nothing. */
function countUpdates(ws: Workspace) {
  const seen = { n: 0, origins: [] as unknown[] };
  ws.doc.on("update", (_u: Uint8Array, origin: unknown) => {
    seen.n++;
    seen.origins.push(origin);
  });
  return seen;
}

describe("notes", () => {
  it("stores exactly five fields at creation, whatever init carries", () => {
    const { ws } = makeWorkspace();
    const note = ws.createNote({
      body: "# Plan\nsteps",
      pinned: true,
      archived: true,
      deletedAt: "2026-01-01T00:00:00.000Z",
    });
    expect(Object.keys(ws.notes.get(note.id)!.toJSON()).sort()).toEqual(
      ["created", "id", "tags", "title", "updated"].sort(),
    );
    expect(note.title).toBe("Plan");
    expect(ws.noteText(note.id).toString()).toBe("# Plan\nsteps");
    expect(ws.doc.guid).toBe("mivo:s1");
    expect(ws.noteBody(note.id).guid).toBe(`mivo:note:${note.id}`);
    expect(ws.noteBody(note.id).gc).toBe(false);
  });

  it("takes title and tags from init over the body's", () => {
    const { ws } = makeWorkspace();
    const note = ws.createNote({
      title: "Given",
      tags: ["x"],
      body: "---\ntags: [y]\n---\n# Other",
    });
    expect([note.title, note.tags]).toEqual(["Given", ["x"]]);
    const fromBody = ws.createNote({ body: "---\ntags: [y, z/w]\n---\n# Other" });
    expect([fromBody.title, fromBody.tags]).toEqual(["Other", ["y", "z/w"]]);
  });

  it("hands out copies that cannot change the document", () => {
    const { ws } = makeWorkspace();
    const { id } = ws.createNote({ tags: ["a"] });
    ws.getNote(id)!.tags.push("b");
    ws.listNotes()[0]!.tags.push("c");
    expect(ws.getNote(id)!.tags).toEqual(["a"]);
    const tags = ["d"];
    ws.updateNote(id, { tags });
    tags.push("e");
    expect(ws.getNote(id)!.tags).toEqual(["d"]);
  });

  it("patches: a value sets, undefined removes, absent keeps, and updated always moves", () => {
    const { ws, clock } = makeWorkspace();
    const { id } = ws.createNote({});
    ws.updateNote(id, { linkedTaskId: "T", archived: true });
    clock.ms += 5;
    ws.updateNote(id, { linkedTaskId: undefined });
    const note = ws.getNote(id)!;
    expect(note.linkedTaskId).toBeUndefined();
    expect("linkedTaskId" in note).toBe(false);
    expect(note.archived).toBe(true);
    clock.ms += 5;
    ws.updateNote(id, {});
    expect(ws.getNote(id)!.updated).toBe(new Date(T0 + 10).toISOString());
  });

  it("does nothing for an id that names no note", () => {
    const { ws } = makeWorkspace();
    const seen = countUpdates(ws);
    ws.updateNote("nope", { title: "x" });
    ws.pinNote("nope");
    expect(ws.movePinnedNote("nope")).toBe(false);
    expect(ws.labelNoteVersion("nope", "m", "x")).toBe(false);
    expect(ws.addNoteVersion("nope", "snap", undefined, 200)).toBeUndefined();
    expect(ws.getNote("nope")).toBeUndefined();
    expect(seen.n).toBe(0);
  });

  it("lists newest first and writes with origin local", () => {
    const { ws, clock } = makeWorkspace();
    const seen = countUpdates(ws);
    const a = ws.createNote({});
    clock.ms += 1;
    const b = ws.createNote({});
    expect(ws.listNotes().map((n) => n.id)).toEqual([b.id, a.id]);
    expect(seen.origins).toEqual(["local", "local"]);
  });

  it("stores openAtEnd and typewriter only while set", () => {
    const { ws } = makeWorkspace();
    const { id } = ws.createNote({});
    ws.setNoteOpenAtEnd(id, true);
    ws.setNoteTypewriter(id, true);
    expect(ws.getNote(id)).toMatchObject({ openAtEnd: true, typewriter: true });
    ws.setNoteOpenAtEnd(id, false);
    expect(ws.notes.get(id)!.has("openAtEnd")).toBe(false);
    const seen = countUpdates(ws);
    ws.setNoteTypewriter(id, true);
    expect(seen.n).toBe(0);
  });
});

describe("tags on notes", () => {
  it("renames a path on every note and leaves look-alikes", () => {
    const { ws } = makeWorkspace();
    const a = ws.createNote({ tags: ["work", "workshop"] });
    const b = ws.createNote({ tags: ["work/a", "job/a"] });
    const c = ws.createNote({ tags: ["workshop"] });
    ws.trashNote(b.id);
    const seen = countUpdates(ws);
    expect(ws.renameTagPath("work", "job")).toBe(2);
    expect(seen.n).toBe(1);
    expect(ws.getNote(a.id)!.tags).toEqual(["job", "workshop"]);
    expect(ws.getNote(b.id)!.tags).toEqual(["job/a"]);
    expect(ws.getNote(c.id)!.tags).toEqual(["workshop"]);
    expect(ws.renameTagPath("", "x") + ws.renameTagPath("a", "a")).toBe(0);
  });

  it("removes a path and everything below it", () => {
    const { ws } = makeWorkspace();
    const a = ws.createNote({ tags: ["work", "work/a", "workshop"] });
    ws.createNote({ tags: ["other"] });
    expect(ws.removeTagPath("work")).toBe(1);
    expect(ws.getNote(a.id)!.tags).toEqual(["workshop"]);
  });

  it("renames a reserved tag with the notes that carry it, one segment only", () => {
    const { ws } = makeWorkspace();
    const deck = ws.createNote({ tags: ["cards/lang", "x"] });
    expect(ws.renameReservedTag("cards", "a/b")).toBe(true);
    expect(ws.reservedTag("cards")).toBe("a b");
    expect(ws.getNote(deck.id)!.tags).toEqual(["a b/lang", "x"]);
    expect(ws.renameReservedTag("cards", "templates")).toBe(false);
    expect(ws.renameReservedTag("templates", " a b ")).toBe(false);
    expect(ws.renameReservedTag("cards", "  ")).toBe(false);
    expect(ws.meta.get("reservedTags")).toEqual({ cards: "a b" });
  });

  it("stores a reserved tag's name composed, as the tags typed on notes are", () => {
    const { ws } = makeWorkspace();
    const mine = ws.createNote({ tags: ["Мой"] });
    // Pasted with "й" as "и" and a combining mark.
    expect(ws.renameReservedTag("templates", "Мои\u0306")).toBe(true);
    expect(ws.reservedTag("templates")).toBe("Мой");
    expect(ws.templateNotes().map((n) => n.id)).toEqual([mine.id]);
  });

  it.each([
    [undefined, "cards"],
    [{ cards: "  " }, "cards"],
    [{ cards: 7 }, "cards"],
    [["x"], "cards"],
    [{ cards: "decks" }, "decks"],
  ])("reads the stored reserved tags %j as %s", (stored, name) => {
    const { ws } = makeWorkspace();
    if (stored !== undefined) ws.meta.set("reservedTags", stored);
    expect(ws.reservedTag("cards")).toBe(name);
  });

  it("makes and unmakes decks, and lists decks and templates among active notes", () => {
    const { ws } = makeWorkspace();
    const n = ws.createNote({ tags: ["x"] });
    const t = ws.createNote({ tags: ["templates/daily"] });
    const gone = ws.createNote({ tags: ["cards"] });
    ws.trashNote(gone.id);
    ws.setNoteDeck(n.id, true);
    expect(ws.getNote(n.id)!.tags).toEqual(["x", "cards"]);
    expect(ws.deckNotes().map((d) => d.id)).toEqual([n.id]);
    expect(ws.templateNotes().map((d) => d.id)).toEqual([t.id]);
    ws.updateNote(n.id, { tags: ["cards/a", "cards", "x"] });
    ws.setNoteDeck(n.id, false);
    expect(ws.getNote(n.id)!.tags).toEqual(["x"]);
  });
});

describe("pins", () => {
  it("puts a new pin in front and moves pins between neighbours", () => {
    const { ws, clock } = makeWorkspace();
    const ids = [0, 1, 2].map(() => {
      clock.ms += 1;
      return ws.createNote({}).id;
    });
    const [a, b, c] = ids as [string, string, string];
    ws.pinNote(a);
    expect(ws.getNote(a)!.pinOrder).toBe(0);
    ws.pinNote(b);
    expect(ws.getNote(b)!.pinOrder).toBe(-1024);
    ws.pinNote(c);
    expect(ws.pinnedNotes().map((n) => n.id)).toEqual([c, b, a]);
    const seen = countUpdates(ws);
    ws.pinNote(c);
    expect(seen.n).toBe(0);
    expect(ws.movePinnedNote(c)).toBe(true);
    expect(ws.pinnedNotes().map((n) => n.id)).toEqual([b, a, c]);
    expect(ws.movePinnedNote(c, b)).toBe(true);
    expect(ws.pinnedNotes().map((n) => n.id)).toEqual([c, b, a]);
    ws.archiveNote(b);
    expect(ws.pinnedNotes().map((n) => n.id)).toEqual([c, a]);
    ws.unpinNote(a);
    expect(ws.getNote(a)).toMatchObject({ pinned: false });
    expect(ws.getNote(a)!.pinOrder).toBeUndefined();
    expect(ws.movePinnedNote(a)).toBe(false);
  });
});

describe("archive, trash and purge", () => {
  it("expires a trashed note strictly after 30 days", () => {
    const { ws, clock } = makeWorkspace();
    const old = ws.createNote({});
    const kept = ws.createNote({});
    ws.trashNote(old.id);
    ws.trashNote(kept.id);
    ws.updateNote(ws.createNote({}).id, { deletedAt: "not a time" });
    clock.ms = T0 + NOTE_TRASH_MS;
    expect(ws.expiredNotes()).toEqual([]);
    clock.ms += 1;
    // In list order, as the list shows them.
    expect(ws.expiredNotes()).toEqual(
      ws
        .listNotes()
        .filter((n) => n.id === old.id || n.id === kept.id)
        .map((n) => n.id),
    );
    expect(ws.purgeExpiredNotes(undefined, new Set([kept.id]))).toEqual([old.id]);
    expect(ws.getNote(old.id)).toBeUndefined();
    expect(ws.versions.has(old.id)).toBe(false);
    expect(ws.getNote(kept.id)).toBeDefined();
  });

  it("brings an archived note that was trashed back to the archive", () => {
    const { ws } = makeWorkspace();
    const { id } = ws.createNote({});
    ws.archiveNote(id);
    ws.trashNote(id);
    ws.restoreNote(id);
    expect(ws.getNote(id)).toMatchObject({ archived: true });
    expect(ws.getNote(id)!.deletedAt).toBeUndefined();
    ws.unarchiveNote(id);
    expect(ws.notes.get(id)!.get("archived")).toBe(false);
  });

  it("purges body and marks with the note", () => {
    const { ws } = makeWorkspace();
    const { id } = ws.createNote({ body: "text" });
    ws.addNoteVersion(id, "snap", "named", 200);
    ws.purgeNote(id);
    expect([ws.notes.has(id), ws.bodies.has(id), ws.versions.has(id)]).toEqual([
      false,
      false,
      false,
    ]);
  });
});

describe("version marks", () => {
  it("evicts only the oldest unnamed marks beyond the limit", () => {
    const { ws } = makeWorkspace();
    const { id } = ws.createNote({});
    for (let i = 0; i < 200; i++) {
      ws.addNoteVersion(id, `u${i}`, undefined, 200);
      if (i % 70 === 0) ws.addNoteVersion(id, `n${i}`, `named ${i}`, 200);
    }
    ws.addNoteVersion(id, "last", undefined, 200);
    const marks = ws.noteVersions(id);
    expect(marks).toHaveLength(203);
    expect(marks.filter((m) => m.label)).toHaveLength(3);
    expect(marks.map((m) => m.snapshot)).not.toContain("u0");
    expect(marks[0]!.snapshot).toBe("n0");
    expect(marks.at(-1)!.snapshot).toBe("last");
  });

  // Two devices mark one note apart; merged, the marks sit in one block per device.
  it("lists merged marks by time and evicts the oldest of them, wherever they are stored", () => {
    const a = makeWorkspace("s1");
    const b = makeWorkspace("s1");
    const { id } = a.ws.createNote({});
    sync(a.ws, b.ws);
    for (let i = 1; i <= 4; i++) {
      const device = i % 2 === 1 ? a : b;
      device.clock.ms = T0 + i * 60_000;
      device.ws.addNoteVersion(id, `${i}-${i % 2 === 1 ? "A" : "B"}`, undefined, 4);
    }
    sync(a.ws, b.ws);
    for (const { ws } of [a, b]) {
      expect(ws.noteVersions(id).map((m) => m.snapshot)).toEqual(["1-A", "2-B", "3-A", "4-B"]);
    }
    // Past the limit, the mark that goes is the oldest, not the first stored.
    b.clock.ms = T0 + 5 * 60_000;
    b.ws.addNoteVersion(id, "5-B", undefined, 4);
    expect(b.ws.noteVersions(id).map((m) => m.snapshot)).toEqual(["2-B", "3-A", "4-B", "5-B"]);
  });

  it("names and unnames a mark", () => {
    const { ws } = makeWorkspace();
    const { id } = ws.createNote({});
    const mark = ws.addNoteVersion(id, "s", "", 200)!;
    expect("label" in mark).toBe(false);
    expect(ws.labelNoteVersion(id, mark.id, "Before")).toBe(true);
    expect(ws.noteVersions(id)[0]!.label).toBe("Before");
    expect(ws.labelNoteVersion(id, mark.id, "")).toBe(true);
    expect(ws.noteVersions(id)[0]!.label).toBeUndefined();
    expect(ws.labelNoteVersion(id, "other", "x")).toBe(false);
  });
});

describe("daily reminder", () => {
  it("clamps to 400 code points, counting astral characters once", () => {
    const { ws } = makeWorkspace();
    const text = "😀".repeat(401);
    expect([...ws.setDailyReminder(text)]).toHaveLength(400);
    expect([...ws.dailyReminder()]).toHaveLength(400);
  });

  it("removes a blank reminder and the legacy key, reading the legacy key until then", () => {
    const { ws } = makeWorkspace();
    ws.meta.set("ostrevel", "old text");
    expect(ws.dailyReminder()).toBe("old text");
    expect(ws.setDailyReminder("   ")).toBe("   ");
    expect([ws.meta.has("dailyReminder"), ws.meta.has("ostrevel")]).toEqual([false, false]);
    ws.setDailyReminder(" keep spaces ");
    expect(ws.meta.get("dailyReminder")).toBe(" keep spaces ");
  });
});

describe("canvases", () => {
  it("creates with defaults and lists by last change", () => {
    const { ws, clock } = makeWorkspace();
    const a = ws.createCanvas({ name: "  " });
    clock.ms += 1;
    const b = ws.createCanvas({ name: " Board " });
    expect(a).toMatchObject({ name: "Новый канвас", viewport: { x: 0, y: 0, zoom: 1 } });
    expect(b.name).toBe("Board");
    clock.ms += 1;
    ws.updateCanvas(a.id, { viewport: { x: 1, y: 2, zoom: 2 }, name: undefined });
    expect(ws.listCanvases().map((c) => c.id)).toEqual([a.id, b.id]);
    expect(ws.getCanvas(a.id)).toMatchObject({ name: "Новый канвас", viewport: { zoom: 2 } });
    expect(Object.keys(ws.getCanvas(a.id)!)).toEqual([
      "id",
      "name",
      "viewport",
      "created",
      "updated",
    ]);
  });

  it("keeps one card per entity, stacks new cards on top and sizes them by kind", () => {
    const { ws } = makeWorkspace();
    const c = ws.createCanvas({});
    const n1 = ws.addCanvasNode(c.id, { kind: "note", refId: "N" })!;
    const again = ws.addCanvasNode(c.id, { kind: "note", refId: "N", x: 50 })!;
    const t = ws.addCanvasNode(c.id, { kind: "task", refId: "N", x: 5, text: undefined })!;
    expect(again).toEqual(n1);
    expect([n1.w, n1.h, n1.z, t.w, t.z]).toEqual([300, 220, 1, 280, 2]);
    expect("text" in t).toBe(false);
    expect(ws.addCanvasNode("missing", { kind: "group" })).toBeUndefined();
    ws.bringCanvasNodeToFront(c.id, n1.id);
    expect(ws.listCanvasNodes(c.id).map((n) => [n.id, n.z])).toEqual([
      [t.id, 2],
      [n1.id, 3],
    ]);
    const seen = countUpdates(ws);
    ws.bringCanvasNodeToFront(c.id, n1.id);
    expect(seen.n).toBe(0);
  });

  it.each(["note", "task"] as const)(
    "keeps one card for a %s that two devices put on the canvas apart, and the arrows to it",
    (kind) => {
      const [a, b] = [new Workspace("s"), new Workspace("s")];
      const c = a.createCanvas({}).id;
      const other = a.addCanvasNode(c, { kind: "note", refId: "01JN0000000000000000000008" })!.id;
      sync(a, b);
      const onA = a.addCanvasNode(c, { kind, refId: "01JN0000000000000000000007", x: 10 })!;
      const onB = b.addCanvasNode(c, { kind, refId: "01JN0000000000000000000007", x: 500 })!;
      b.addCanvasEdge(c, { from: other, to: onB.id });
      sync(a, b);
      sync(a, b);
      for (const ws of [a, b]) {
        const cards = ws.listCanvasNodes(c).filter((n) => n.id !== other);
        expect(cards.map((n) => n.id)).toEqual([onA.id]);
        expect(ws.listCanvasEdges(c).map((e) => [e.from, e.to])).toEqual([[other, onA.id]]);
      }
      expect(a.canvases.toJSON()).toEqual(b.canvases.toJSON());
    },
  );

  it("puts a note's card back without the arrow and group that another device joined the deleted card to", () => {
    const [a, b] = [new Workspace("s"), new Workspace("s")];
    const c = a.createCanvas({}).id;
    const [note, other, third] = [
      "01JN0000000000000000000007",
      "01JN0000000000000000000008",
      "01JN0000000000000000000009",
    ];
    const card = a.addCanvasNode(c, { kind: "note", refId: note })!.id;
    const beside = a.addCanvasNode(c, { kind: "note", refId: other })!.id;
    const far = a.addCanvasNode(c, { kind: "task", refId: third })!.id;
    sync(a, b);
    a.deleteCanvasNode(c, card);
    b.addCanvasEdge(c, { from: card, to: far });
    const group = b.addCanvasNode(c, { kind: "group", memberIds: [card, beside] })!.id;
    sync(a, b);
    const back = a.addCanvasNode(c, { kind: "note", refId: note, x: 900 })!;
    sync(a, b);
    for (const ws of [a, b]) {
      expect(ws.listCanvasNodes(c).map((n) => n.id)).toContain(back.id);
      expect(ws.listCanvasEdges(c)).toEqual([]);
      expect(ws.listCanvasNodes(c).find((n) => n.id === group)!.memberIds).toEqual([beside]);
    }
  });

  it("adds arrows once per direction and deletes a card with its arrows and group places", () => {
    const { ws } = makeWorkspace();
    const c = ws.createCanvas({});
    const a = ws.addCanvasNode(c.id, { kind: "note", refId: "A" })!;
    const b = ws.addCanvasNode(c.id, { kind: "note", refId: "B" })!;
    const g = ws.addCanvasNode(c.id, { kind: "group", memberIds: [a.id, b.id] })!;
    const ab = ws.addCanvasEdge(c.id, { from: a.id, to: b.id, label: "" })!;
    expect(ab).toMatchObject({ fromSide: "auto", toSide: "auto", style: "solid", arrow: "end" });
    expect("label" in ab).toBe(false);
    expect(ws.addCanvasEdge(c.id, { from: a.id, to: b.id })).toEqual(ab);
    expect(ws.addCanvasEdge(c.id, { from: a.id, to: a.id })).toBeUndefined();
    expect(ws.addCanvasEdge(c.id, { from: a.id, to: "ghost" })).toBeUndefined();
    const ba = ws.addCanvasEdge(c.id, { from: b.id, to: a.id, label: "back" })!;
    expect(ws.listCanvasEdges(c.id)).toHaveLength(2);
    ws.deleteCanvasNode(c.id, a.id);
    expect(ws.listCanvasEdges(c.id)).toEqual([]);
    expect(ws.listCanvasNodes(c.id).find((n) => n.id === g.id)!.memberIds).toEqual([b.id]);
    expect(ba.label).toBe("back");
    ws.deleteCanvas(c.id);
    expect(ws.canvasData(c.id)).toBeUndefined();
  });
});

describe("schema migration", () => {
  it("refuses a newer schema before writing anything", () => {
    const { ws } = makeWorkspace();
    ws.meta.set("schemaVersion", 2);
    const seen = countUpdates(ws);
    expect(() => ws.runMigrations()).toThrow(SchemaTooNewError);
    try {
      ws.runMigrations();
    } catch (e) {
      expect(e).toMatchObject({
        name: "SchemaTooNewError",
        message: "data schema 2 is newer than supported 1",
        stored: 2,
        supported: 1,
      });
    }
    expect(seen.n).toBe(0);
  });

  it("migrates once: a second run writes nothing", () => {
    const { ws } = makeWorkspace();
    expect(ws.schemaVersion).toBe(0);
    expect(ws.runMigrations()).toEqual({ from: 0, to: 1, changed: 0 });
    const seen = countUpdates(ws);
    expect(ws.runMigrations()).toEqual({ from: 1, to: 1, changed: 0 });
    expect(seen.n).toBe(0);
  });

  it("gives notes from older data their marks array", () => {
    const { ws } = makeWorkspace();
    const { id } = ws.createNote({});
    ws.versions.delete(id);
    expect(ws.noteVersions(id)).toEqual([]);
    ws.runMigrations();
    expect(ws.versions.get(id)).toBeInstanceOf(Y.Array);
  });
});

describe("two replicas", () => {
  function pair() {
    const a = makeWorkspace("s");
    const b = makeWorkspace("s");
    return { a: a.ws, b: b.ws };
  }

  it("keeps concurrent edits of different fields of one note", () => {
    const { a, b } = pair();
    const { id } = a.createNote({ tags: ["x"] });
    sync(a, b);
    a.updateNote(id, { tags: ["y"] });
    b.archiveNote(id);
    sync(a, b);
    for (const ws of [a, b]) expect(ws.getNote(id)).toMatchObject({ tags: ["y"], archived: true });
  });

  it("keeps both devices' first version marks made offline", () => {
    const { a, b } = pair();
    const { id } = a.createNote({});
    sync(a, b);
    a.addNoteVersion(id, "from a", undefined, 200);
    b.addNoteVersion(id, "from b", undefined, 200);
    sync(a, b);
    for (const ws of [a, b]) {
      expect(
        ws
          .noteVersions(id)
          .map((m) => m.snapshot)
          .sort(),
      ).toEqual(["from a", "from b"]);
    }
  });

  it("converges on a tag rename made on one side while the other tags a new note", () => {
    const { a, b } = pair();
    const n = a.createNote({ tags: ["work", "workshop"] });
    sync(a, b);
    a.renameTagPath("work", "job");
    const m = b.createNote({ tags: ["work/x"] });
    sync(a, b);
    expect(a.getNote(n.id)!.tags).toEqual(["job", "workshop"]);
    expect(b.getNote(n.id)!.tags).toEqual(["job", "workshop"]);
    expect(a.getNote(m.id)!.tags).toEqual(["work/x"]);
  });
});
