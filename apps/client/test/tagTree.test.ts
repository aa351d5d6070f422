import { describe, expect, it } from "vitest";
import { buildTagTree, isActiveNote, Workspace, type TagNode } from "@mivo/core";
import { listedNotes } from "../src/storage/listedNotes";
import {
  branchMoveTarget,
  changeBranchPath,
  fixedRowCounts,
  libraryTagTree,
  renamedTagPath,
} from "../src/panels/library/tagTree";

function flat(nodes: readonly TagNode[]): string[] {
  return nodes.flatMap((n) => [`${n.path}:${n.count}`, ...flat(n.children)]);
}

function space() {
  const ws = new Workspace("tags");
  const deep = ws.createNote({ tags: ["work/a/b"] });
  ws.createNote({ tags: ["work", "work/x"] });
  ws.createNote({ tags: ["home", "cards/spanish"] });
  const archived = ws.createNote({ tags: ["old"] });
  ws.archiveNote(archived.id);
  const trashed = ws.createNote({ tags: ["work"] });
  ws.trashNote(trashed.id);
  ws.createNote({});
  return { ws, deep };
}

describe("the Library's tree", () => {
  it("counts active notes once per node, the reserved roots always last", () => {
    const { ws } = space();
    expect(flat(libraryTagTree(ws, ws.listNotes()))).toEqual([
      "home:1",
      "work:2",
      "work/a:1",
      "work/a/b:1",
      "work/x:1",
      "cards:1",
      "cards/spanish:1",
      "templates:0",
    ]);
    expect(fixedRowCounts(ws.listNotes())).toEqual({
      all: 4,
      untagged: 1,
      published: 0,
      archive: 1,
      trash: 1,
    });
  });

  it("is built again only when a tag of an active note changes", () => {
    const { ws, deep } = space();
    const first = libraryTagTree(ws, ws.listNotes());
    ws.updateNote(deep.id, { title: "Renamed", updated: new Date(2030, 0, 1).toISOString() });
    expect(libraryTagTree(ws, ws.listNotes())).toBe(first);
    ws.updateNote(deep.id, { tags: ["work/a/c"] });
    const second = libraryTagTree(ws, ws.listNotes());
    expect(flat(second)).toContain("work/a/c:1");
    expect(flat(second)).not.toContain("work/a/b:1");
    ws.archiveNote(deep.id);
    expect(flat(libraryTagTree(ws, ws.listNotes()))).not.toContain("work/a:1");
  });

  it("follows each reading of the notes as one built afresh does, counts too", () => {
    let seed = 11;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const { ws } = space();
    const pick = () => {
      const notes = ws.listNotes();
      return notes[Math.floor(random() * notes.length)]!.id;
    };
    const tags = () => [["work"], ["work/a"], [], ["home", "x/y"], []][Math.floor(random() * 5)]!;
    const steps: [string, () => void][] = [
      ["new note", () => ws.createNote({})],
      ["new tagged note", () => ws.createNote({ tags: tags() })],
      ["title", () => ws.updateNote(pick(), { title: `t${random()}` })],
      ["tags", () => ws.updateNote(pick(), { tags: tags() })],
      [
        "published",
        () => {
          const at = "2026-01-01T00:00:00.000Z";
          const published = { slug: "s", publishedAt: at, updatedAt: at, contentHash: "h" };
          ws.updateNote(pick(), { published });
        },
      ],
      ["trash", () => ws.trashNote(pick())],
      ["restore", () => ws.restoreNote(pick())],
      ["archive", () => ws.archiveNote(pick())],
      ["purge", () => ws.purgeNote(pick())],
      ["a task", () => ws.createTask({ title: "t" })],
    ];
    const reserved = [ws.reservedTag("cards"), ws.reservedTag("templates")];
    for (let round = 0; round < 150; round++) {
      const [name, step] = steps[Math.floor(random() * steps.length)]!;
      // Now and then two changes between readings.
      step();
      if (random() < 0.3) steps[Math.floor(random() * steps.length)]![1]();
      const notes = ws.listNotes();
      const active = notes.filter(isActiveNote);
      expect(flat(libraryTagTree(ws, listedNotes(ws))), `${name} in round ${round}`).toEqual(
        flat(
          buildTagTree(
            active.map((n) => n.tags),
            reserved,
          ),
        ),
      );
      expect(fixedRowCounts(listedNotes(ws)), `${name} in round ${round}`).toEqual({
        all: active.length,
        untagged: active.filter((n) => n.tags.length === 0).length,
        published: active.filter((n) => n.published !== undefined).length,
        archive: notes.filter((n) => n.archived === true && n.deletedAt === undefined).length,
        trash: notes.filter((n) => n.deletedAt !== undefined).length,
      });
    }
  });

  it("keeps both reserved roots in a space without tags", () => {
    const ws = new Workspace("empty");
    expect(flat(libraryTagTree(ws, ws.listNotes()))).toEqual(["cards:0", "templates:0"]);
  });
});

describe("moving a branch", () => {
  const paths = ["a", "a/b", "c", "d/e", "cards/spanish"];
  it.each<[string, string | null, string | null]>([
    ["a", "c", null], // a has a child: three levels
    ["d/e", "c", "c/e"], // a leaf may go
    ["c", null, null], // already at the top level
    ["d/e", null, "e"], // lifted to the top
    ["a", "a/b", null], // under itself
    ["d/e", "d", null], // already its parent
    ["cards", "c", null], // a reserved root never moves
    ["cards/spanish", null, "spanish"], // what is under it may
  ])("%s under %s gives %s", (branch, parent, expected) => {
    const ws = new Workspace("move");
    expect(branchMoveTarget(ws, branch, parent, paths)).toBe(expected);
  });

  it("judges depth by the deepest active path, so a three-level note still blocks", () => {
    const { ws } = space();
    const active = ws.listNotes().flatMap((n) => (n.archived || n.deletedAt ? [] : n.tags));
    expect(branchMoveTarget(ws, "work/a", "home", active)).toBeNull();
    expect(branchMoveTarget(ws, "work/x", "home", active)).toBe("home/x");
  });
});

describe("renaming a branch", () => {
  it.each<[string, string, string | null]>([
    ["work", "job", "job"],
    ["work/x", " a/b ", "work/a b"],
    ["work", "  ", null],
    ["work", "work", null],
    // A name pasted with "й" as "и" and a mark is the name typed on a keyboard.
    ["work/x", "Мои\u0306", "work/Мой"],
    ["Мой", " Мои\u0306 ", null],
  ])("%s renamed to %j is %j", (path, typed, to) => {
    expect(renamedTagPath(path, typed)).toBe(to);
  });

  it("rewrites archived and trashed notes, merges duplicates, and the filter follows", () => {
    const { ws } = space();
    const result = changeBranchPath(ws, "work", "home", { kind: "tag", path: "work/x" });
    expect(result).toEqual({ filter: { kind: "tag", path: "home/x" } });
    const tags = ws.listNotes().map((n) => n.tags);
    expect(tags).toContainEqual(["home", "home/x"]);
    expect(tags).toContainEqual(["home/a/b"]);
    expect(tags.filter((t) => t.includes("home"))).toHaveLength(3);
  });

  it("does nothing when no note carries the path", () => {
    const { ws } = space();
    expect(changeBranchPath(ws, "nope", "x", { kind: "all" })).toBeNull();
  });
});
