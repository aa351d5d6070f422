import { describe, expect, it } from "vitest";
import { Workspace } from "@mivo/core";
import { listedNotes } from "../src/storage/listedNotes";
import { knownTags } from "../src/panels/notes/knownTags";
import { tagSuggestions } from "../src/panels/notes/tagInput";

type Made = { tags: string[]; state?: "archived" | "trashed" };

function fill(ws: Workspace, notes: readonly Made[]): void {
  for (const { tags, state } of notes) {
    const { id } = ws.createNote({ tags });
    if (state === "archived") ws.archiveNote(id);
    if (state === "trashed") ws.trashNote(id);
  }
}

const many = (tag: string, n: number): Made[] => Array.from({ length: n }, () => ({ tags: [tag] }));

describe("tag suggestions", () => {
  it.each<[string, Made[], string, string[], string[]]>([
    [
      "text anywhere in the tag, any case, in code-unit order",
      [{ tags: ["work/Home", "homework"] }, { tags: ["Work", "garden"] }, { tags: ["work"] }],
      " WORK ",
      [],
      ["Work", "homework", "work", "work/Home"],
    ],
    [
      "a tag the note has is left out, one that differs in case is not",
      [{ tags: ["Work", "work"] }],
      "work",
      ["work"],
      ["Work"],
    ],
    [
      "the service tags' paths as any other",
      [{ tags: ["cards/spanish", "templates"] }, { tags: ["cards"] }],
      "a",
      [],
      ["cards", "cards/spanish", "templates"],
    ],
    [
      "a tag on many notes stands where its letters put it",
      [...many("zeta", 5), ...many("alpha", 1), ...many("beta", 5)],
      "a",
      [],
      ["alpha", "beta", "zeta"],
    ],
    [
      "tags of archived and trashed notes too",
      [
        { tags: ["kept"], state: "archived" },
        { tags: ["kept/bin"], state: "trashed" },
      ],
      "kept",
      [],
      ["kept", "kept/bin"],
    ],
    [
      "eight at most",
      Array.from({ length: 10 }, (_, i) => ({ tags: [`t${9 - i}`] })),
      "t",
      ["t0"],
      ["t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"],
    ],
    ["nothing for blank text", [{ tags: ["a"] }], "  ", [], []],
  ])("%s", (_, notes, text, own, expected) => {
    // Counted in one go, and counted by changes from a space read before the notes came.
    const whole = new Workspace("whole");
    fill(whole, notes);
    const followed = new Workspace("followed");
    knownTags(followed, listedNotes(followed));
    fill(followed, notes.slice(0, 1));
    knownTags(followed, listedNotes(followed));
    fill(followed, notes.slice(1));
    for (const ws of [whole, followed])
      expect(tagSuggestions(knownTags(ws, listedNotes(ws)), text, own), ws.doc.guid).toEqual(
        expected,
      );
  });

  it("follows every change of the notes as a count afresh does", () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const ws = new Workspace("steps");
    fill(ws, [{ tags: ["work"] }, { tags: ["home", "work/a"] }]);
    const pick = () => {
      const notes = ws.listNotes();
      return notes[Math.floor(random() * notes.length)]!.id;
    };
    const tags = () =>
      [["work"], ["work/a"], [], ["home", "x/y"], ["Work"]][Math.floor(random() * 5)]!;
    const steps: [string, () => void][] = [
      ["new note", () => ws.createNote({})],
      ["new tagged note", () => ws.createNote({ tags: tags() })],
      ["title", () => ws.updateNote(pick(), { title: `t${random()}` })],
      ["tags", () => ws.updateNote(pick(), { tags: tags() })],
      ["trash", () => ws.trashNote(pick())],
      ["restore", () => ws.restoreNote(pick())],
      ["archive", () => ws.archiveNote(pick())],
      ["purge", () => ws.notes.size > 1 && ws.purgeNote(pick())],
    ];
    for (let round = 0; round < 200; round++) {
      const [name, step] = steps[Math.floor(random() * steps.length)]!;
      step();
      // Now and then several changes between readings, past what the readings keep apart.
      const more = random() < 0.2 ? Math.floor(random() * 12) : 0;
      for (let i = 0; i < more; i++) {
        steps[Math.floor(random() * steps.length)]![1]();
        listedNotes(ws);
      }
      const afresh = [...new Set(ws.listNotes().flatMap((n) => n.tags))].sort((a, b) =>
        a < b ? -1 : a > b ? 1 : 0,
      );
      expect(knownTags(ws, listedNotes(ws)), `${name} in round ${round}`).toEqual(afresh);
    }
  });
});
