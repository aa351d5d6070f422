import { describe, expect, it } from "vitest";
import {
  foldCase,
  matchSnippet,
  search,
  searchMatches,
  searchSnippet,
  searchTable,
  searchTableMatches,
  tasksAsSearchDocs,
  tokenize,
  type SearchDoc,
} from "@mivo/core";
import { seeded } from "./fixtures";

const doc = (id: string, title: string, text = "", tags: string[] = []): SearchDoc => ({
  id,
  title,
  tags,
  text,
});

describe("tokenize", () => {
  it.each([
    ["", []],
    ["  ,.;!  ", []],
    ["Plan 2024", ["plan", "2024"]],
    ["#tag a/b x_y-z, ПЛАН", ["#tag", "a/b", "x_y-z", "план"]],
  ])("%j → %j", (query, words) => {
    expect(tokenize(query)).toEqual(words);
  });
});

describe("search", () => {
  const docs = [
    doc("a", "Plan", "Plan for 2024"),
    doc("b", "Other", "Plan without the year"),
    doc("c", "Notes", "", ["plan/2024"]),
  ];

  it("needs every word and scores title 10, tags 5, text 1", () => {
    expect(search(docs, "Plan 2024").map((h) => [h.id, h.score])).toEqual([
      ["a", 12],
      ["c", 10],
    ]);
  });

  it("gives nothing for a query without words", () => {
    expect(search(docs, " ?! ")).toEqual([]);
  });

  it("keeps the given order for equal scores and cuts at the limit", () => {
    const many = Array.from({ length: 30 }, (_, i) => doc(`d${i}`, i < 5 ? "word" : "x", "word"));
    const hits = search(many, "word", 20);
    expect(hits).toHaveLength(20);
    expect(hits.slice(0, 5).map((h) => [h.id, h.score])).toEqual(
      ["d0", "d1", "d2", "d3", "d4"].map((id) => [id, 11]),
    );
    expect(hits[5]!.id).toBe("d5");
  });

  it("keeps the best hits wherever they stand, then the first of the rest", () => {
    const many = Array.from({ length: 30 }, (_, i) =>
      doc(`d${i}`, i >= 25 ? "word" : i % 7 === 3 ? "word x" : "x", i % 2 ? "word" : "other"),
    );
    expect(search(many, "word", 8).map((h) => `${h.id}:${h.score}`)).toEqual([
      "d3:11",
      "d17:11",
      "d25:11",
      "d27:11",
      "d29:11",
      "d10:10",
      "d24:10",
      "d26:10",
    ]);
    expect(search(many, "word", 0)).toEqual([]);
  });

  it("matches inside longer words", () => {
    expect(search([doc("x", "Workshop")], "shop")[0]!.score).toBe(10);
  });

  it.each([
    ["Cyrillic, any case", "ЖОСПАР", "Жоспар на неделю", 10],
    ["capital İ in the text", "indeks", "İNDEKS", 10],
    ["capital İ in the query", "İndeks", "indeks", 10],
    ["Kazakh Latin I against ı", "ızdeu", "IZDEU", 10],
  ])("folds case: %s", (_case, query, title, score) => {
    expect(search([doc("k", title)], query).map((h) => h.score)).toEqual([score]);
  });

  it("keeps the snippet where the match is after a capital İ", () => {
    const text = "İ".repeat(100) + " needle " + "z".repeat(100);
    const [hit] = search([doc("p", "T", text)], "needle");
    expect(hit!.snippet).toBe("…" + "İ".repeat(59) + " needle " + "z".repeat(53) + "…");
  });

  it("follows a document whose text changed in place", () => {
    const d = doc("m", "T", "alpha");
    expect(search([d], "alpha")).toHaveLength(1);
    d.text = "beta";
    expect(search([d], "alpha")).toEqual([]);
    expect(search([d], "beta")).toHaveLength(1);
  });

  it("matches a text folded in advance, snips the text, and follows the fields as they change", () => {
    // A stand-in fold proves the search read the copy it was handed instead of folding.
    const d: { -readonly [K in keyof SearchDoc]: SearchDoc[K] } = {
      ...doc("f", "T", "ABC Def", ["Work"]),
      foldedText: "xyz def",
    };
    expect(search([d], "abc")).toEqual([]);
    expect(search([d], "xyz")).toEqual([{ id: "f", score: 1, snippet: "ABC Def" }]);
    expect(search([d], "work")).toHaveLength(1);
    d.tags = ["Home"];
    expect(search([d], "xyz home")).toHaveLength(1);
    d.foldedText = "abc def";
    expect(search([d], "xyz")).toEqual([]);
    expect(search([d], "abc")).toHaveLength(1);
  });
});

describe("searchTableMatches", () => {
  // Short documents over a few syllables, so that words hit several fields, several times, at the
  // edges of fields and of documents, in every case and with letters that fold unevenly.
  const SYLLABLES = ["ab", "Ab", "ba", "İn", "ın", "ΣΟ", "σς", "-x", "#t", "a/b", "z"];
  let seed = 7;
  const pick = () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return SYLLABLES[seed % SYLLABLES.length]!;
  };
  const phrase = (n: number) =>
    Array.from({ length: n }, () => pick() + (seed % 3 ? "" : " ")).join("");
  const docs = Array.from({ length: 300 }, (_, i) =>
    doc(
      `d${i}`,
      i % 17 ? phrase(i % 4) : "",
      i % 5 ? phrase(i % 9) : "",
      i % 3 ? [] : [phrase(2), phrase(1)],
    ),
  );
  const table = searchTable(docs);
  const seen = (matches: ReturnType<typeof searchMatches>) =>
    matches.map((m) => [m.doc.id, m.score, m.firstMatch, matchSnippet(m)]);

  it.each([
    ["ab", 100],
    ["AB ba", 100],
    ["ab ab", 20],
    ["in", 7],
    ["İN σο", 100],
    ["#t a/b", 100],
    ["-x z", 3],
    ["bab", 1],
    ["absent", 100],
    [" ?! ", 100],
    ["a", 0],
  ])("finds for %j, limit %i, what searchMatches finds", (query, limit) => {
    expect(seen(searchTableMatches(table, query, limit))).toEqual(
      seen(searchMatches(docs, query, limit)),
    );
  });

  it("gives search's hits and snippets", () => {
    expect(
      searchTableMatches(table, "ab", 50).map((m) => ({
        id: m.doc.id,
        score: m.score,
        snippet: matchSnippet(m),
      })),
    ).toEqual(search(docs, "ab", 50));
  });
});

describe("searchMatches while a query is typed", () => {
  // Frozen documents, as the note index hands them: the search remembers what each query matched
  // and looks only there for a query that can match no more. The table search, which remembers
  // nothing, is the answer it must give.
  const random = seeded(11);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)]!;
  const SYLLABLES = ["ga", "r", "de", "n", "Ab", "İn", "ıx", "σ", "-", "/", "q"];
  const phrase = (n: number) =>
    Array.from({ length: n }, () => pick(SYLLABLES)).join(pick(["", " "]));
  let serial = 0;
  const frozen = () =>
    Object.freeze({
      id: `d${serial++}`,
      title: phrase(1 + Math.floor(random() * 3)),
      tags: Object.freeze(random() < 0.3 ? [phrase(2)] : []),
      text: phrase(Math.floor(random() * 12)),
    });
  const seen = (matches: ReturnType<typeof searchMatches>) =>
    matches.map((m) => [m.doc.id, m.score, m.firstMatch]);

  it("finds what a fresh scan finds as keys are typed, erased, and documents change", () => {
    let docs: SearchDoc[] = Array.from({ length: 200 }, frozen);
    let query = "";
    for (let step = 0; step < 1500; step++) {
      const roll = random();
      if (roll < 0.45) query += pick(SYLLABLES).slice(0, 1 + Math.floor(random() * 2));
      else if (roll < 0.55) query += " ";
      else if (roll < 0.75) query = query.slice(0, -1);
      else if (roll < 0.8) query = pick(SYLLABLES);
      else if (roll < 0.88) {
        // A note changed: its document is a new one, in the same place or another.
        docs = docs.slice();
        docs[Math.floor(random() * docs.length)] = frozen();
        if (random() < 0.3) docs.push(docs.splice(0, 1)[0]!);
      } else if (roll < 0.92) docs = docs.slice(0, -1);
      // The list handed again as a new array of the same documents (a new read of the index).
      else docs = docs.slice();
      // The tasks are searched beside the notes, in documents that may change in place.
      if (random() < 0.3) searchMatches(random() < 0.5 ? [] : [{ ...pick(docs) }], query);
      const limit = pick([5, 100]);
      expect(
        seen(searchMatches(docs, query, limit)),
        `step ${step}: ${JSON.stringify(query)}`,
      ).toEqual(seen(searchTableMatches(searchTable(docs), query, limit)));
    }
  });

  it("follows a word typed further through a long text of its first letters", () => {
    const docs = [
      frozen(),
      Object.freeze({
        id: "big",
        title: "Big",
        tags: [],
        text: "ga rd ".repeat(70_000) + "garden",
      }),
      frozen(),
      Object.freeze({ id: "late", title: "Late", tags: [], text: "ga ".repeat(10) + "gardenia" }),
    ];
    for (const query of [
      "g",
      "ga",
      "gar",
      "ga r",
      "gard",
      "garde",
      "garden",
      "gardeni",
      "garden g",
    ]) {
      expect(seen(searchMatches(docs, query)), query).toEqual(
        seen(searchTableMatches(searchTable(docs), query)),
      );
    }
  });

  it("reads only the last key's matches for the next key, with the empty tasks searched between", () => {
    const reads = new Map<string, number>();
    const counted = (id: string, text: string) =>
      Object.freeze({
        id,
        title: id,
        tags: Object.freeze([]),
        get text() {
          reads.set(id, (reads.get(id) ?? 0) + 1);
          return text;
        },
      });
    const docs = [counted("a", "garden gate"), counted("b", "budget"), counted("c", "gardens")];
    expect(searchMatches(docs, "garden").map((m) => m.doc.id)).toEqual(["a", "c"]);
    searchMatches([], "garden");
    reads.clear();
    expect(searchMatches(docs.slice(), "gardens").map((m) => m.doc.id)).toEqual(["c"]);
    expect([...reads.keys()].sort()).toEqual(["a", "c"]);
  });

  it("never narrows over documents that can change in place", () => {
    const open = { id: "m", title: "T", tags: [] as string[], text: "garden" };
    expect(search([open], "gate")).toEqual([]);
    open.text = "garden gate";
    expect(search([open], "gate")).toHaveLength(1);
  });
});

describe("foldCase", () => {
  it("keeps the length of every code point", () => {
    const units = new Uint16Array(0x10000 - 0x800 + 2 * 0x100000);
    let n = 0;
    for (let cp = 0; cp <= 0x10ffff; cp++) {
      if (cp >= 0xd800 && cp <= 0xdfff) continue;
      if (cp < 0x10000) units[n++] = cp;
      else {
        units[n++] = 0xd800 + ((cp - 0x10000) >> 10);
        units[n++] = 0xdc00 + ((cp - 0x10000) & 0x3ff);
      }
    }
    const all = new TextDecoder("utf-16le").decode(units.subarray(0, n));
    expect(foldCase(all).length).toBe(all.length);
  });
});

describe("snippets", () => {
  const long = "a".repeat(200) + "needle" + "b".repeat(794);

  it.each([
    [long, 200, "…" + "a".repeat(60) + "needle" + "b".repeat(54) + "…"],
    ["0123456789needle   and  more", 10, "0123456789needle and more"],
    [
      "x".repeat(10) + "needle" + "y".repeat(100),
      10,
      "x".repeat(10) + "needle" + "y".repeat(54) + "…",
    ],
  ])("window around the match %#", (text, at, snippet) => {
    expect(searchSnippet(text, at)).toBe(snippet);
  });

  it.each([
    ["start", "😀".repeat(100) + "xneedle" + "x".repeat(100), 201],
    ["end", "x".repeat(100) + "needlex" + "😀".repeat(100), 100],
    ["head", "x" + "😀".repeat(100), null],
  ])("never cuts a surrogate pair at the %s", (_end, text, at) => {
    const snippet = searchSnippet(text, at);
    expect(snippet).not.toMatch(
      /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/,
    );
    expect(snippet.replaceAll("…", "").replaceAll("😀", "")).toMatch(/^(x*needle)?x*$/);
  });

  it("shows the head of the text, blanks collapsed, when the text did not match", () => {
    expect(searchSnippet("  one \n\n two  " + "z".repeat(200), null)).toBe(
      "one two " + "z".repeat(106),
    );
    expect(search([doc("t", "Title", "body text")], "title")[0]!.snippet).toBe("body text");
  });
});

describe("tasksAsSearchDocs", () => {
  it("writes the path from the root and leaves out archived and trashed tasks", () => {
    const docs = tasksAsSearchDocs([
      { id: "1", title: "Thesis" },
      { id: "2", title: "Supervisor", parentId: "1" },
      { id: "3", title: "Call", parentId: "2" },
      { id: "4", title: "Old", parentId: "1", archivedAt: "2026-01-01T00:00:00.000Z" },
      { id: "5", title: "Gone", deletedAt: "2026-01-01T00:00:00.000Z" },
    ]);
    expect(docs.map((d) => [d.id, d.text])).toEqual([
      ["1", "Thesis"],
      ["2", "Thesis → Supervisor"],
      ["3", "Thesis → Supervisor → Call"],
    ]);
    expect(search(docs, "thesis call").map((h) => h.id)).toEqual(["3"]);
  });

  it("stops at rings and missing parents", () => {
    const docs = tasksAsSearchDocs([
      { id: "a", title: "A", parentId: "b" },
      { id: "b", title: "B", parentId: "a" },
      { id: "c", title: "C", parentId: "ghost" },
    ]);
    expect(docs.map((d) => d.text)).toEqual(["B → A", "A → B", "C"]);
  });
});
