import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace } from "@mivo/core";
import { SAME_KEY_CASES } from "./fixtures/sameKeyEntries";

// Replicas that each create a list, a map or a body under a key both know, written to before
// they meet. The merge keeps the entry of the replica with the higher client id: the replicas get
// fixed ones, and each case is run with either replica's entry kept.

/** Sends each replica what the other lacks, in both directions, until all agree. */
function meet(...replicas: Workspace[]): void {
  // A repair made on hearing the other is sent on in the next round.
  const states = () => replicas.map((ws) => Y.encodeStateVector(ws.doc).join()).join("|");
  for (let before = "", round = 0; before !== states(); round++) {
    if (round === 10) throw new Error("the replicas never agreed");
    before = states();
    for (const from of replicas) {
      for (const to of replicas) {
        if (from === to) continue;
        const missing = Y.encodeStateAsUpdate(from.doc, Y.encodeStateVector(to.doc));
        Y.applyUpdate(to.doc, missing, "remote");
      }
    }
  }
}

/** Replicas whose client ids rise in order, or fall with `reversed`. */
function replicas(n = 2, reversed = false): Workspace[] {
  return Array.from({ length: n }, (_, i) => {
    const ws = new Workspace("s");
    ws.doc.clientID = 100 + (reversed ? n - i : i);
    return ws;
  });
}

const winners = [
  ["the second's kept", false],
  ["the first's kept", true],
] as const;

describe("a list or map that two replicas create under one key", () => {
  const table = SAME_KEY_CASES.flatMap(([name, c]) =>
    winners.map(([kept, reversed]) => [name, kept, c, reversed] as const),
  );
  it.each(table)("%s keeps what both wrote before they met (%s)", (_n, _k, c, reversed) => {
    const [a, b] = replicas(2, reversed);
    const at = c.prepare(a!);
    meet(a!, b!);
    for (const [ws, name] of [
      [a!, "a"],
      [b!, "b"],
    ] as const) {
      c.write(ws, at, `${name}1`);
      c.write(ws, at, `${name}2`);
    }
    meet(a!, b!);
    for (const [ws, name] of [
      [a!, "a"],
      [b!, "b"],
    ] as const)
      c.write(ws, at, `${name}3`);
    meet(a!, b!);
    const all = ["a1", "a2", "a3", "b1", "b2", "b3"].map(c.shown);
    for (const ws of [a!, b!]) expect(c.read(ws, at).sort()).toEqual(all);
  });

  it.each([
    ["the unlabelled copy", false],
    ["the labelled copy", true],
  ])(
    "keeps one copy of a mark that two replicas carried, and its label (%s first)",
    (_c, cFirst) => {
      // b's list is kept: a and c, which both hold a's list, each carry a's mark.
      const [a, c, b] = replicas(3);
      const { id } = a!.createNote({});
      a!.transact(() => a!.versions.delete(id));
      meet(a!, b!, c!);
      // a and c share a's list before b's list reaches either; each carries a's mark on its own.
      a!.addNoteVersion(id, "from a", undefined, 200);
      meet(a!, c!);
      b!.addNoteVersion(id, "from b", undefined, 200);
      const mark = a!.noteVersions(id)[0]!;
      c!.labelNoteVersion(id, mark.id, "named on c");
      for (const ws of cFirst ? [c!, a!] : [a!, c!]) meet(ws, b!);
      meet(a!, b!, c!);
      for (const ws of [a!, b!, c!]) {
        const marks = ws.noteVersions(id);
        expect(marks.map((m) => m.snapshot).sort()).toEqual(["from a", "from b"]);
        expect(marks.find((m) => m.id === mark.id)!.label).toBe("named on c");
      }
    },
  );

  it("leaves a list that a replica replaced on purpose", () => {
    const [a, b] = replicas();
    const { id } = a!.createNote({});
    a!.addNoteVersion(id, "old", undefined, 200);
    meet(a!, b!);
    b!.transact(() => b!.versions.set(id, new Y.Array<Y.Map<unknown>>()));
    meet(a!, b!);
    for (const ws of [a!, b!]) expect(ws.noteVersions(id)).toEqual([]);
  });
});

describe("a note body that two replicas record", () => {
  function twoBodies(reversed: boolean) {
    const [a, b] = replicas(2, reversed);
    const { id } = a!.createNote({ title: "N" });
    // As older data holds a note: its body is recorded when first asked for.
    a!.transact(() => a!.bodies.delete(id));
    meet(a!, b!);
    const texts = [a!, b!].map((ws) => ws.noteText(id));
    texts[0]!.insert(0, "from a ");
    texts[1]!.insert(0, "from b ");
    return { id, a: a!, b: b!, texts };
  }

  it.each(winners)(
    "carries the replaced body's text and later edits in it (%s)",
    (_k, reversed) => {
      const { id, a, b, texts } = twoBodies(reversed);
      const told: string[] = [];
      for (const ws of [a, b]) {
        ws.onBodyReplaced((noteId, body, previous) => {
          // Told before the carry, so that a store moved over sees the text arrive.
          told.push(`${noteId} ${body.getText("md").length} ${previous.getText("md").toString()}`);
        });
      }
      meet(a, b);
      expect(told).toHaveLength(1);
      const [lost] = [a, b].filter((ws) => ws.bodies.get(id) !== texts[ws === a ? 0 : 1]!.doc);
      const stale = texts[lost === a ? 0 : 1]!;
      expect(told[0]).toBe(`${id} 0 ${stale.toString()}`);
      // The old instance is still typed into by a view that has not moved over yet.
      stale.insert(stale.length, "late");
      const kept = lost!.noteText(id).toString();
      for (const part of [lost === a ? "from a" : "from b", "late"]) expect(kept).toContain(part);
      const body = (ws: Workspace) => ws.noteBody(id);
      Y.applyUpdate(body(a), Y.encodeStateAsUpdate(body(b)));
      Y.applyUpdate(body(b), Y.encodeStateAsUpdate(body(a)));
      for (const ws of [a, b]) {
        const text = ws.noteText(id).toString();
        for (const part of ["from a", "from b", "late"]) expect(text).toContain(part);
      }
    },
  );

  it("records a new note's body with the note, so a replica that knows one knows both", () => {
    const [a, b] = replicas();
    const { id } = a!.createNote({ title: "N" });
    const update = Y.encodeStateAsUpdate(a!.doc);
    Y.applyUpdate(b!.doc, update);
    expect(b!.bodies.get(id)?.guid).toBe(`mivo:note:${id}`);
  });
});

describe("a task that two replicas make apart under one id", () => {
  const cases = winners.flatMap(([kept, reversed]) =>
    (["a", "b"] as const).map((editor) => [kept, editor, reversed] as const),
  );
  it.each(cases)("is one task with the later edit (%s, %s edits after)", (_k, editor, reversed) => {
    let now = Date.parse("2026-03-01T10:00:00Z");
    const clock = () => now;
    const [a, b] = [0, 1].map((i) => {
      const ws = new Workspace("s", { now: clock });
      ws.doc.clientID = 100 + (reversed ? 1 - i : i);
      return ws;
    });
    const id = "01JN0000000000000000000042";
    for (const ws of [a!, b!]) {
      ws.createTask({ id, title: "milk" });
      ws.createTask({ title: "its step", parentId: id });
      now += 1000;
    }
    now += 60_000;
    const edited = editor === "a" ? a! : b!;
    edited.updateTask(id, { title: "oat milk" });
    edited.setTaskStatus(id, "done");
    meet(a!, b!);
    for (const ws of [a!, b!]) {
      const task = ws.getTask(id)!;
      expect([task.title, task.status]).toEqual(["oat milk", "done"]);
      expect(ws.childTasks(id).map((t) => t.title)).toEqual(["its step", "its step"]);
    }
    const byId = (ws: Workspace) => ws.listTasks().sort((x, y) => (x.id < y.id ? -1 : 1));
    expect(byId(a!)).toEqual(byId(b!));
  });
});

describe("one note's tags changed on two replicas apart", () => {
  const cases = winners.flatMap(([kept, reversed]) =>
    (
      [
        [
          "each adds a tag",
          (ws: Workspace, id: string, tag: string) => ws.updateNote(id, { tags: ["t", tag] }),
        ],
        [
          "one renames a tag, the other adds one",
          (ws: Workspace, id: string, tag: string) =>
            tag === "a" ? ws.renameTagPath("t", "u") : ws.updateNote(id, { tags: ["t", tag] }),
        ],
      ] as const
    ).map(([name, edit]) => [name, kept, edit, reversed] as const),
  );
  it.each(cases)("keep every tag given (%s, %s)", (name, _kept, edit, reversed) => {
    const [a, b] = replicas(2, reversed);
    const { id } = a!.createNote({ tags: ["t"] });
    meet(a!, b!);
    edit(a!, id, "a");
    edit(b!, id, "b");
    meet(a!, b!);
    const tags = a!.getNote(id)!.tags;
    expect(b!.getNote(id)!.tags).toEqual(tags);
    const given = name === "each adds a tag" ? ["a", "b", "t"] : ["b", "u"];
    for (const tag of given) expect(tags).toContain(tag);
  });

  it("leave a tag removed on one replica after it had seen the other's", () => {
    const [a, b] = replicas();
    const { id } = a!.createNote({ tags: ["t"] });
    meet(a!, b!);
    a!.updateNote(id, { tags: ["t", "a"] });
    meet(a!, b!);
    b!.updateNote(id, { tags: ["a"] });
    meet(a!, b!);
    for (const ws of [a!, b!]) expect(ws.getNote(id)!.tags).toEqual(["a"]);
  });
});

describe("cycles raised on two replicas at once", () => {
  it("keep one iteration per number, with what was done to either", () => {
    const [a, b] = replicas();
    const { id } = a!.createTask({ title: "W" });
    a!.convertToCycle(id, { label: "W", count: 2 });
    meet(a!, b!);
    expect(a!.updateCycle(id, { label: "W", count: 3 })).toBe(true);
    expect(b!.updateCycle(id, { label: "W", count: 4 })).toBe(true);
    const third = (ws: Workspace) => ws.childTasks(id).find((t) => t.title === "W 3")!.id;
    a!.setTaskStatus(third(a!), "done");
    b!.updateTask(third(b!), { due: "2026-03-05" });
    const note = b!.createNote({ title: "about W 3" });
    b!.updateNote(note.id, { linkedTaskId: third(b!) });
    meet(a!, b!);
    for (const ws of [a!, b!]) {
      const titles = ws.childTasks(id).map((t) => t.title);
      expect(titles).toEqual(["W 1", "W 2", "W 3", "W 4"]);
      const kept = ws.getTask(third(ws))!;
      expect([kept.status, kept.due]).toEqual(["done", "2026-03-05"]);
      expect(ws.getNote(note.id)!.linkedTaskId).toBe(kept.id);
    }
    const byId = (ws: Workspace) => ws.listTasks().sort((x, y) => (x.id < y.id ? -1 : 1));
    expect(byId(a!)).toEqual(byId(b!));
  });

  it.each([
    ["the higher count arrives last", 4, 5],
    ["the lower count arrives last", 5, 4],
  ])("count every iteration they keep when %s", (_name, first, second) => {
    const [a, b] = replicas();
    const { id } = a!.createTask({ title: "W" });
    a!.convertToCycle(id, { label: "W", count: 3 });
    meet(a!, b!);
    expect(a!.updateCycle(id, { label: "W", count: first })).toBe(true);
    expect(b!.updateCycle(id, { label: "W", count: second })).toBe(true);
    meet(a!, b!);
    for (const ws of [a!, b!]) {
      expect(ws.childTasks(id).map((t) => t.title)).toEqual(["W 1", "W 2", "W 3", "W 4", "W 5"]);
      expect(ws.getTask(id)!.cycle).toEqual({ label: "W", count: 5 });
    }
  });

  const relabels = [
    ["renamed on one, raised on the other", { label: "Set", count: 3 }, { label: "W", count: 4 }],
    ["renamed differently on each", { label: "Set", count: 3 }, { label: "Rep", count: 3 }],
    ["renamed and lowered on one", { label: "Set", count: 2 }, { label: "Rep", count: 3 }],
  ] as const;
  const relabelCases = relabels.flatMap(([name, x, y]) =>
    winners.map(([kept, reversed]) => [name, kept, x, y, reversed] as const),
  );
  it.each(relabelCases)(
    "title every iteration by the label kept when %s (%s)",
    (_name, _kept, x, y, reversed) => {
      const [a, b] = replicas(2, reversed);
      const { id } = a!.createTask({ title: "W" });
      a!.convertToCycle(id, { label: "W", count: 3 });
      meet(a!, b!);
      expect(a!.updateCycle(id, x)).toBe(true);
      expect(b!.updateCycle(id, y)).toBe(true);
      meet(a!, b!);
      for (const ws of [a!, b!]) {
        const { label } = ws.getTask(id)!.cycle!;
        const titles = ws.childTasks(id).map((t) => t.title);
        expect(titles).toEqual(titles.map((_t, i) => `${label} ${i + 1}`));
      }
      const byId = (ws: Workspace) => ws.listTasks().sort((p, q) => (p.id < q.id ? -1 : 1));
      expect(byId(a!)).toEqual(byId(b!));
    },
  );

  it.each(winners)(
    "made a cycle on both with other labels and counts: one set, every title by the label kept (%s)",
    (_kept, reversed) => {
      const [a, b] = replicas(2, reversed);
      const { id } = a!.createTask({ title: "W" });
      meet(a!, b!);
      a!.convertToCycle(id, { label: "Set", count: 3 });
      b!.convertToCycle(id, { label: "Rep", count: 4 });
      a!.setTaskStatus(a!.childTasks(id)[1]!.id, "done");
      meet(a!, b!);
      for (const ws of [a!, b!]) {
        const { label, count } = ws.getTask(id)!.cycle!;
        expect(count).toBe(4);
        const shown = ws.childTasks(id).map((t) => [t.title, t.status]);
        expect(shown).toEqual(
          [1, 2, 3, 4].map((n) => [`${label} ${n}`, n === 2 ? "done" : "todo"]),
        );
      }
    },
  );

  it("keep a count above their iterations that a purge left", () => {
    const [a, b] = replicas();
    const { id } = a!.createTask({ title: "W" });
    a!.convertToCycle(id, { label: "W", count: 3 });
    meet(a!, b!);
    const last = a!.childTasks(id)[2]!.id;
    a!.trashTask(last);
    a!.purgeTask(last);
    meet(a!, b!);
    for (const ws of [a!, b!]) {
      expect(ws.childTasks(id)).toHaveLength(2);
      expect(ws.getTask(id)!.cycle).toEqual({ label: "W", count: 3 });
    }
  });
});

describe("reserved tags renamed on two replicas", () => {
  it("keep both renames of different tags", () => {
    const [a, b] = replicas();
    const deck = a!.createNote({ tags: ["cards"] });
    const template = a!.createNote({ tags: ["templates"] });
    meet(a!, b!);
    a!.renameReservedTag("cards", "flash");
    b!.renameReservedTag("templates", "patterns");
    meet(a!, b!);
    for (const ws of [a!, b!]) {
      expect([ws.reservedTag("cards"), ws.reservedTag("templates")]).toEqual(["flash", "patterns"]);
      expect(ws.deckNotes().map((n) => n.id)).toEqual([deck.id]);
      expect(ws.templateNotes().map((n) => n.id)).toEqual([template.id]);
    }
  });

  it("read the whole record that older files hold", () => {
    const [ws] = replicas(1);
    ws!.transact(() => ws!.meta.set("reservedTags", { cards: "flash", templates: " " }));
    expect([ws!.reservedTag("cards"), ws!.reservedTag("templates")]).toEqual([
      "flash",
      "templates",
    ]);
    expect(ws!.renameReservedTag("templates", "patterns")).toBe(true);
    expect(ws!.meta.get("reservedTags")).toEqual({ cards: "flash", templates: "patterns" });
    expect([ws!.reservedTag("cards"), ws!.reservedTag("templates")]).toEqual(["flash", "patterns"]);
  });
});
