import { describe, expect, it } from "vitest";
import { matchesFilter, Workspace, type NoteFilter, type NoteMeta } from "@mivo/core";
import { listEntries } from "../src/panels/notes/noteList";
import {
  notePreview,
  snippetWithoutTitle,
  sortNotes,
  type NoteSort,
} from "../src/panels/notes/noteSort";
import {
  moveHighlight,
  normalizeTagInput,
  tagAddition,
  tagSuggestions,
} from "../src/panels/notes/tagInput";

function note(id: string, fields: Partial<NoteMeta> = {}): NoteMeta {
  return {
    id,
    title: id,
    tags: [],
    created: "2026-01-01T00:00:00.000Z",
    updated: "2026-01-01T00:00:00.000Z",
    ...fields,
  };
}

describe("sortNotes", () => {
  const notes = [
    note("01A", {
      title: "x 10",
      created: "2026-01-03T00:00:00.000Z",
      updated: "2026-01-02T00:00:00.000Z",
    }),
    note("01B", {
      title: "x 2",
      created: "2026-01-01T00:00:00.000Z",
      updated: "2026-01-05T00:00:00.000Z",
    }),
    note("01C", {
      title: "",
      created: "2026-01-04T00:00:00.000Z",
      updated: "2026-01-01T00:00:00.000Z",
    }),
    note("01D", {
      title: "Élan",
      created: "2026-01-02T00:00:00.000Z",
      updated: "2026-01-05T00:00:00.000Z",
    }),
    note("01E", {
      title: "elan",
      created: "2026-01-02T00:00:00.000Z",
      updated: "2026-01-03T00:00:00.000Z",
    }),
    note("01F", { title: "zeta", pinned: true, pinOrder: 2 }),
    note("01G", { title: "alpha", pinned: true, pinOrder: 1 }),
    note("01H", { title: "beta", pinned: true, pinOrder: 2 }),
  ];
  it.each<[NoteSort, string[]]>([
    // Pinned first by their order; equal orders by id ascending, as the pinned drop places them.
    ["updated", ["01G", "01F", "01H", "01D", "01B", "01E", "01A", "01C"]],
    ["created", ["01G", "01F", "01H", "01C", "01A", "01E", "01D", "01B"]],
    // "x 2" before "x 10"; case and accents fold, so the newer id wins; blank titles last.
    ["title", ["01G", "01F", "01H", "01E", "01D", "01B", "01A", "01C"]],
  ])("in the order %s", (sort, ids) => {
    expect(sortNotes(notes, sort).map((n) => n.id)).toEqual(ids);
  });

  // Title places are remembered between sorts: titles met later, one at a time or many at once,
  // must land where the collator puts them.
  const collator = new Intl.Collator("ru", { sensitivity: "base", numeric: true });
  const naive = (ns: NoteMeta[]) =>
    [...ns]
      .sort((a, b) => collator.compare(a.title, b.title) || (a.id < b.id ? 1 : -1))
      .map((n) => n.id);
  it.each([
    ["one renamed title", 1],
    ["a few new titles", 5],
    ["many new titles at once", 200],
  ])("title order stays the collator's after %s", (_name, added) => {
    const words = ["Яблоко", "apple", "Äpfel", "note 10", "note 2", "Ёж", "ёж", "zebra", "Плов"];
    const base = words.map((w, i) => note(`0${i}`, { title: w }));
    expect(sortNotes(base, "title").map((n) => n.id)).toEqual(naive(base));
    const more = Array.from({ length: added }, (_, i) =>
      note(`1${String(i).padStart(3, "0")}`, { title: `${words[i % words.length]} ${i * 7}` }),
    );
    const renamed = [{ ...base[0]!, title: "Ápple" }, ...base.slice(1), ...more];
    expect(sortNotes(renamed, "title").map((n) => n.id)).toEqual(naive(renamed));
  });

  it("returns a new array and leaves the input alone", () => {
    const input = [note("01B"), note("01A")];
    const out = sortNotes(input, "title");
    expect(out).not.toBe(input);
    expect(input.map((n) => n.id)).toEqual(["01B", "01A"]);
  });
});

/** The list's order worked out from scratch, sharing nothing with the list's own sorting. */
function listOrder(notes: NoteMeta[], sort: NoteSort): NoteMeta[] {
  const collator = new Intl.Collator("ru", { sensitivity: "base", numeric: true });
  const desc = (a = "", b = "") => (a < b ? 1 : a > b ? -1 : 0);
  return [...notes].sort((a, b) => {
    if (!!a.pinned !== !!b.pinned) return a.pinned ? -1 : 1;
    if (a.pinned) return (a.pinOrder ?? 0) - (b.pinOrder ?? 0) || -desc(a.id, b.id);
    const ta = a.title.trim();
    const tb = b.title.trim();
    const byTitle = !ta || !tb ? Number(!ta) - Number(!tb) : collator.compare(ta, tb);
    const first =
      sort === "title"
        ? byTitle
        : sort === "created"
          ? desc(a.created, b.created)
          : desc(a.updated, b.updated);
    return first || desc(a.id, b.id);
  });
}

describe("the list after a change", () => {
  const filters: NoteFilter[] = [{ kind: "all" }, { kind: "tag", path: "t1" }, { kind: "trash" }];
  const sorts: NoteSort[] = ["updated", "created", "title"];
  it.each(sorts.flatMap((sort) => filters.map((filter) => [sort, filter] as const)))(
    "%s order, filter %o: what sorting every note again gives, step after step",
    (sort, filter) => {
      let seed = 11;
      const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
      const pick = <T>(xs: readonly T[]) => xs[Math.floor(random() * xs.length)]!;
      const titles = ["Alpha", "alpha", "Beta", "", "ёлка", "Елка", "item 2", "item 10", "Zed"];
      const ws = new Workspace("resort");
      const other = new Workspace("other");
      const stamp = () =>
        new Date(Date.UTC(2026, 0, 1, 0, 0, Math.floor(random() * 500))).toISOString();
      // More titles than the other space's list keeps placed, and some alike.
      for (let i = 0; i < 100; i++)
        ws.createNote({
          title: `${pick(titles)}${random() < 0.8 ? ` ${i}` : ""}`,
          tags: random() < 0.5 ? ["t1"] : [],
          created: stamp(),
        });
      const ids = () => ws.listNotes().map((n) => n.id);
      const steps: (() => void)[] = [
        () => ws.updateNote(pick(ids()), {}),
        () =>
          ws.updateNote(pick(ids()), { title: `${pick(titles)}${random() < 0.3 ? random() : ""}` }),
        () => ws.updateNote(pick(ids()), { tags: random() < 0.5 ? ["t1"] : ["t2"] }),
        () =>
          ws.updateNote(pick(ids()), {
            pinned: random() < 0.5,
            pinOrder: Math.floor(random() * 4),
          }),
        () => ws.trashNote(pick(ids())),
        () => ws.restoreNote(pick(ids())),
        () => ws.archiveNote(pick(ids())),
        () => ws.purgeNote(pick(ids())),
        () => ws.createNote({ title: pick(titles), tags: ["t1"], created: stamp() }),
        () =>
          ws.transact(() => {
            for (let i = 0; i < 70; i++) ws.createNote({ title: `bulk ${random()}` });
          }),
        // Another space's list in title order, which places its own few titles afresh once
        // the titles seen pile up.
        () => {
          other.createNote({ title: `other ${random()}` });
          listEntries(other, { searchDocs: () => [] }, { kind: "all" }, "", "title");
        },
      ];
      const rows = () =>
        listEntries(ws, { searchDocs: () => [] }, filter, "", sort).map((e) => e.note.id);
      for (let round = 0; round < 150; round++) {
        // The bulk step rarely: it makes the list whole again.
        pick(random() < 0.03 ? steps : steps.filter((_, i) => i !== 9))();
        const whole = listOrder(
          ws.listNotes().filter((n) => matchesFilter(n, filter)),
          sort,
        ).map((n) => n.id);
        expect(rows(), `round ${round}`).toEqual(whole);
      }
    },
  );
});

describe("the list shown again in an order or filter it had before", () => {
  it("is what sorting every note gives, after a few changes or many", () => {
    let seed = 3;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const pick = <T>(xs: readonly T[]) => xs[Math.floor(random() * xs.length)]!;
    const ws = new Workspace("shapes");
    for (let i = 0; i < 60; i++)
      ws.createNote({
        title: `n ${Math.floor(random() * 40)}`,
        tags: random() < 0.5 ? ["t1"] : [],
      });
    const ids = () => ws.listNotes().map((n) => n.id);
    const steps: (() => void)[] = [
      () => ws.updateNote(pick(ids()), { title: `r ${Math.floor(random() * 40)}` }),
      () => ws.updateNote(pick(ids()), { tags: random() < 0.5 ? ["t1"] : [] }),
      () => ws.trashNote(pick(ids())),
      () => ws.restoreNote(pick(ids())),
      () => ws.createNote({ title: `new ${random()}`, tags: ["t1"] }),
      () => ws.purgeNote(pick(ids())),
    ];
    // More shapes than are kept, so that some come back after being let go.
    const filters: NoteFilter[] = [{ kind: "all" }, { kind: "tag", path: "t1" }, { kind: "trash" }];
    const sorts: NoteSort[] = ["updated", "created", "title"];
    for (let round = 0; round < 200; round++) {
      // Up to a dozen changes between two looks, past the readings followed one by one.
      for (let n = Math.floor(random() * (random() < 0.1 ? 12 : 3)); n > 0; n--) pick(steps)();
      const filter = pick(filters);
      const sort = pick(sorts);
      const whole = listOrder(
        ws.listNotes().filter((n) => matchesFilter(n, filter)),
        sort,
      ).map((n) => n.id);
      expect(
        listEntries(ws, { searchDocs: () => [] }, filter, "", sort).map((e) => e.note.id),
        `round ${round}`,
      ).toEqual(whole);
    }
  });
});

describe("notePreview and snippetWithoutTitle", () => {
  it.each<[string, string, string, boolean, string]>([
    ["heading equal to the title is skipped", "# Plan\n\nfirst line", "Plan", false, "first line"],
    [
      "ticked item, bold text and an aliased link",
      "- [x] **bold** words [[Target|the alias]]",
      "T",
      false,
      "bold words the alias",
    ],
    [
      "link without alias shows its target",
      "see [[ Other ]] and [[x| ]]",
      "T",
      false,
      "see Other and x",
    ],
    ["quotes and numbers go", "> quoted\n1. first\n  * star", "T", false, "quoted first star"],
    [
      "only the first kept line is checked against the title",
      "a\nPlan\nb",
      "Plan",
      false,
      "a Plan b",
    ],
    ["code, tildes and underscores go", "`code` ~~gone~~ _it_", "T", false, "code gone it"],
    ["deck progress tails are stripped", "Q :: A // 260101 1 0", "T", true, "Q :: A"],
    ["tails stay outside decks", "Q :: A // 260101 1 0", "T", false, "Q :: A // 260101 1 0"],
  ])("%s", (_, text, title, deck, expected) => {
    expect(notePreview(text, title, 160, deck)).toBe(expected);
  });

  it("stops at the limit and cuts to 160 characters", () => {
    const line = "w".repeat(100);
    expect(notePreview(`${line}\n${line}\n${line}`, "T")).toHaveLength(160);
    expect(notePreview("aaa\nbbb\nccc", "T", 5)).toBe("aaa bbb");
  });

  it.each<[string, string, string]>([
    ["…Plan and more", "Plan", "and more"],
    ["Plan", "Plan", "Plan"],
    ["…Plan", "Plan", "…Plan"],
    ["Other text", "Plan", "Other text"],
    ["…anything", "  ", "…anything"],
  ])("snippet %j with title %j shows %j", (snippet, title, shown) => {
    expect(snippetWithoutTitle(snippet, title)).toBe(shown);
  });
});

describe("typed tags", () => {
  it.each<[string, string]>([
    ["  //a//b/  ", "a/b"],
    ["/work/", "work"],
    ["a b / c", "a b / c"],
    // A base letter and a mark, as text from elsewhere has it: the letter as typed.
    ["Мой ёж".normalize("NFD"), "Мой ёж"],
  ])("%j normalises to %j", (typed, path) => {
    expect(normalizeTagInput(typed)).toBe(path);
  });

  it.each<[string, string[], ReturnType<typeof tagAddition>]>([
    ["a/b/c", [], { kind: "too-deep" }],
    ["a//b", [], { kind: "add", tag: "a/b" }],
    ["a", ["a"], { kind: "none" }],
    ["  ", [], { kind: "none" }],
  ])("adding %j to %j", (typed, tags, step) => {
    expect(tagAddition(typed, tags)).toEqual(step);
  });

  it("suggests known tags containing the text, without the note's own, at most 8", () => {
    const known = [
      "Work",
      "work/Home",
      "homework",
      ...Array.from({ length: 10 }, (_, i) => `w${i}`),
    ];
    expect(tagSuggestions(known, " WORK ", ["Work"])).toEqual(["work/Home", "homework"]);
    expect(tagSuggestions(known, "w", [])).toHaveLength(8);
    expect(tagSuggestions(known, "  ", [])).toEqual([]);
  });

  it.each<[number, "down" | "up", number]>([
    [-1, "down", 0],
    [2, "down", -1],
    [-1, "up", 2],
    [0, "up", 2],
    [2, "up", 1],
  ])("highlight %i moved %s over 3 is %i", (from, key, to) => {
    expect(moveHighlight(from, 3, key)).toBe(to);
  });
});
