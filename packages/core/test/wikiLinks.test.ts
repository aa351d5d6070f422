import { describe, expect, it } from "vitest";
import {
  buildLinkIndex,
  noteBacklinks,
  canonicalWikiTarget,
  extractTitle,
  linkLabel,
  matchesFilter,
  normalizeLinkTarget,
  foldCase,
  parseWikiLinks,
  type LinkSource,
  type NoteFilter,
} from "@mivo/core";

describe("parseWikiLinks", () => {
  it("skips code and keeps true positions after it", () => {
    const src = "`[[a]]` ```\n[[b]]\n``` [[c]]";
    expect(parseWikiLinks(src)).toEqual([{ target: "c", from: 22, to: 27 }]);
    expect(src.slice(22, 27)).toBe("[[c]]");
  });

  it.each([
    ["\\[[x]]", []],
    ["\\\\[[x]]", ["x"]],
    ["[[   ]]", []],
    ["[[ t | ]]", ["t"]],
    ["[[t|see t]]", ["t|see t"]],
    ["[[a\nb]] [[ok", []],
    ["[[a[b]]", []],
  ])("%j → %j", (src, found) => {
    expect(parseWikiLinks(src).map((l) => (l.alias ? `${l.target}|${l.alias}` : l.target))).toEqual(
      found,
    );
  });

  it("labels by alias, else target", () => {
    expect(linkLabel({ target: "T", alias: "shown" })).toBe("shown");
    expect(linkLabel({ target: "T" })).toBe("T");
  });
});

describe("targets", () => {
  it.each([
    ["  My   Note ", "My Note"],
    ["- [ ] Call Bob", "Call Bob"],
    ["a|b [[c]]\r\nd", "a b c d"],
    // Written as a link, each of these would not be one, or part of it would be code.
    ["[WIP] Plan", "WIP Plan"],
    ["`git rebase` tips", "git rebase tips"],
  ])("canonical %j → %j", (title, want) => {
    expect(canonicalWikiTarget(title)).toBe(want);
  });

  it.each([
    ["[WIP] Plan"],
    ["`git rebase` tips"],
    // Longer than a title can be: the note made for it is titled by its first 120 characters.
    ["word ".repeat(30) + "end"],
  ])("a link written for %j finds the note it names", (title) => {
    const note = { id: "n", title: extractTitle(`# ${title}`), text: "" };
    const from = { id: "from", title: "From", text: `see [[${canonicalWikiTarget(title)}]]` };
    const [link] = parseWikiLinks(from.text);
    expect(normalizeLinkTarget(link!.target)).toBe(normalizeLinkTarget(note.title));
    expect(
      buildLinkIndex([note, from])
        .backlinks.get("n")
        ?.map((b) => b.noteId),
    ).toEqual(["from"]);
  });

  it.each([
    [" My  NOTE", "my note"],
    ["İSTANBUL", "istanbul"],
    ["IZDEU", "ızdeu"],
  ])("compares %j and %j case-blind", (a, b) => {
    expect(normalizeLinkTarget(a)).toBe(normalizeLinkTarget(b));
  });
});

describe("buildLinkIndex", () => {
  it("records backlinks that resolve to exactly one other note, with context", () => {
    const index = buildLinkIndex([
      { id: "n3", title: "Three", text: "see [[one]] and [[Twin]] and [[Three]]" },
      { id: "n2", title: "Twin", text: "" },
      { id: "n2b", title: "twin", text: "" },
      { id: "n1", title: "- [x] One", text: "x".repeat(100) + " [[ONE|me]] tail" },
    ]);
    expect(JSON.parse(JSON.stringify(index.backlinks.get("n1")))).toEqual([
      { noteId: "n3", title: "Three", context: "see one and Twin and Three" },
    ]);
    expect(index.backlinks.has("n2")).toBe(false);
    expect(index.backlinks.has("n3")).toBe(false);
  });

  it("resolves a Kazakh Latin title whatever its case, excluding the note itself", () => {
    const index = buildLinkIndex([
      { id: "a", title: "Ізгі", text: "[[İNDEKS]] [[ızgı]]" },
      { id: "b", title: "İndeks", text: "[[indeks]]" },
    ]);
    expect(index.backlinks.get("b")!.map((b) => b.noteId)).toEqual(["a"]);
  });

  it("shows links in the context as labels, escaped and code ones as written", () => {
    const index = buildLinkIndex([
      {
        id: "s",
        title: "S",
        text: "[[T]] `[[code]]` and \\[[esc]] and [[x|shown]] and [[half\nway]]",
      },
      { id: "t", title: "T", text: "" },
    ]);
    expect(index.backlinks.get("t")![0]!.context).toBe(
      "T `[[code]]` and \\[[esc]] and shown and [[half way]]",
    );
  });

  it("never cuts a surrogate pair at either end of the context", () => {
    const text = "😀".repeat(40) + "x[[T]]y" + "😀".repeat(40);
    const index = buildLinkIndex([
      { id: "s", title: "S", text },
      { id: "t", title: "T", text: "" },
    ]);
    const context = index.backlinks.get("t")![0]!.context;
    expect(context).toBe("…" + "😀".repeat(30) + "xTy" + "😀".repeat(30) + "…");
  });

  it("finds links in a folded text and reads the text only for a context that is shown", () => {
    const reads = new Map<string, number>();
    const folded = (id: string, title: string, text: string): LinkSource => ({
      id,
      title,
      foldedText: foldCase(text),
      get text() {
        reads.set(id, (reads.get(id) ?? 0) + 1);
        return text;
      },
    });
    const index = buildLinkIndex([
      folded("s", "S", "See [[Target Note]] and [[Nowhere]], ВСТРЕЧА"),
      folded("n", "N", "Only [[Nowhere]] HERE"),
      { id: "t", title: "TARGET note", text: "" },
    ]);
    const [link] = index.backlinks.get("t")!;
    expect(reads.size).toBe(0);
    expect(link!.context).toBe("See Target Note and Nowhere, ВСТРЕЧА");
    expect([...reads]).toEqual([["s", 1]]);
  });

  it("marks cut context with ellipses", () => {
    const text = "a".repeat(100) + "[[T]]" + "b".repeat(100);
    const index = buildLinkIndex([
      { id: "s", title: "S", text },
      { id: "t", title: "T", text: "" },
    ]);
    expect(index.backlinks.get("t")![0]!.context).toBe(
      "…" + "a".repeat(60) + "T" + "b".repeat(60) + "…",
    );
  });
});

describe("noteBacklinks", () => {
  it("gives each note exactly what the whole index gives it", () => {
    const sources: LinkSource[] = [
      { id: "a", title: "Hub", text: "[[hub]] is me; [[Twin]] twice [[twin]], [[Solo|s]] [[B]]" },
      { id: "b", title: "B", text: "[[Hub]] `[[Hub]]` [[ HUB ]] [[b]] [[Nowhere]]" },
      { id: "c", title: "Twin", text: "[[Hub|the hub]] [[Solo]]" },
      { id: "d", title: "twin", text: "[[Twin]] [[Hub]]" },
      { id: "e", title: "Solo", text: "[[Solo]] [[Twin]] [[B]] [[Hub]]" },
      { id: "f", title: "   ", text: "[[Hub]]" },
      { id: "g", title: "Same", text: "[[Same]]" },
      { id: "h", title: "same", text: "[[Same]] [[e]]" },
    ];
    const index = buildLinkIndex(sources);
    const plain = (links: readonly object[]) => JSON.parse(JSON.stringify(links));
    for (const { id } of sources) {
      expect(plain(noteBacklinks(id, sources)), id).toEqual(plain(index.backlinks.get(id) ?? []));
    }
    expect(noteBacklinks("b", sources).map((l) => l.noteId)).toEqual(["a", "e"]);
    expect(noteBacklinks("gone", sources)).toEqual([]);
  });
});

describe("matchesFilter", () => {
  const active = { tags: ["work/a"] };
  const archived = { tags: [], archived: true };
  const archivedTrashed = { tags: [], archived: true, deletedAt: "2026-01-01T00:00:00.000Z" };
  const published = {
    tags: [],
    published: { slug: "s", publishedAt: "", updatedAt: "", contentHash: "" },
  };
  const table: [NoteFilter, object, boolean][] = [
    [{ kind: "all" }, active, true],
    [{ kind: "all" }, archived, false],
    [{ kind: "untagged" }, active, false],
    [{ kind: "untagged" }, published, true],
    [{ kind: "tag", path: "work" }, active, true],
    [{ kind: "tag", path: "wor" }, active, false],
    [{ kind: "published" }, published, true],
    [{ kind: "archive" }, archived, true],
    [{ kind: "archive" }, archivedTrashed, false],
    [{ kind: "trash" }, archivedTrashed, true],
    [{ kind: "trash" }, active, false],
  ];
  it.each(table)("%j on %j → %s", (filter, note, want) => {
    expect(matchesFilter(note as never, filter)).toBe(want);
  });
});
