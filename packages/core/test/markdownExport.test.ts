import { describe, expect, it } from "vitest";
import {
  buildMarkdownExport,
  markdownExportFolderName,
  extractTitle,
  prepareMarkdownImportFile,
  type NoteMeta,
  type Project,
  type Task,
} from "../src";

const note = (id: string, created: string, extra: Partial<NoteMeta> = {}) => ({
  meta: { id, title: id, tags: [], created, updated: created, ...extra } as NoteMeta,
  body: "",
});
const task = (id: string, order: number, extra: Partial<Task> = {}): Task => ({
  id,
  title: id,
  kind: "task",
  status: "todo",
  order,
  created: "2026-01-01T00:00:00.000Z",
  updated: "2026-01-01T00:00:00.000Z",
  ...extra,
});

describe("buildMarkdownExport", () => {
  const files = buildMarkdownExport(
    {
      notes: [
        {
          ...note("n1", "2026-02-03T04:05:06.789Z", { tags: ["x", "y/z"], pinned: false }),
          body: "# One\n",
        },
        note("n2", "2026-02-03T04:05:06.100Z", { archived: true }),
        note("n3", "2026-02-03T04:05:06.200Z", {
          archived: true,
          deletedAt: "2026-02-04T00:00:00.000Z",
        }),
        note("bad:id/1", "not a time"),
      ],
      tasks: [
        task("root", 2, { title: "  Root   task ", due: "2026-03-01", projectId: "gone" }),
        task("sub", 1, {
          parentId: "root",
          status: "done",
          archivedAt: "2026-02-01T00:00:00.000Z",
        }),
        task("first", 1, { title: "", kind: "cycle", cycle: { label: "раз", count: 3 } }),
        task("kid", 5, { parentId: "first" }),
      ],
      projects: [],
      canvases: [],
    },
    "2026-02-05T00:00:00.000Z",
  );
  const byPath = new Map(files.map((f) => [f.path, f.content]));

  it("writes notes, then the lists, canvases and manifest", () => {
    expect(files.map((f) => f.path)).toEqual([
      "notes/active/20260203040506.md",
      "notes/archive/20260203040506.md",
      "notes/trash/20260203040506.md",
      "notes/active/bad_id_1.md",
      "tasks.md",
      "projects.md",
      "canvases.json",
      "manifest.json",
    ]);
  });

  it("writes the frontmatter fields in order, `pinned: false` included", () => {
    expect(byPath.get("notes/active/20260203040506.md")).toBe(
      "---\nid: n1\ncreated: 2026-02-03T04:05:06.789Z\nupdated: 2026-02-03T04:05:06.789Z\n" +
        "tags: [x, y/z]\npinned: false\n---\n\n# One\n",
    );
  });

  it("numbers notes of one second in one folder", () => {
    const twins = buildMarkdownExport({
      notes: [
        note("a", "2026-02-03T04:05:06.000Z"),
        note("b", "2026-02-03T04:05:06.500Z"),
        note("c", "2026-02-03T04:05:06.900Z"),
      ],
      tasks: [],
      projects: [],
      canvases: [],
    });
    expect(twins.slice(0, 3).map((f) => f.path)).toEqual([
      "notes/active/20260203040506.md",
      "notes/active/20260203040506-2.md",
      "notes/active/20260203040506-3.md",
    ]);
  });

  it("lists tasks in three sections; an archived subtask stands as a root in the archive", () => {
    expect(byPath.get("tasks.md")).toBe(
      [
        "# Задачи",
        "",
        "## Активные",
        "",
        "- [ ] Без названия — цикл: раз × 3",
        "  - [ ] kid",
        "- [ ] Root task — срок 2026-03-01 · неизвестный проект",
        "",
        "## Архив",
        "",
        "- [x] sub",
        "",
        "## Корзина",
        "",
        "_Пусто._",
        "",
      ].join("\n"),
    );
  });

  it("lists tasks and projects of one key in one order, whatever order the device holds them in", () => {
    const tasks = [task("b", 1024), task("a", 1024), task("kid-b", 5, { parentId: "a" })];
    tasks.push(task("kid-a", 5, { parentId: "a" }));
    const projects: Project[] = [
      { id: "q", name: "Q", color: "", order: 7 },
      { id: "p", name: "P", color: "", order: 7 },
    ];
    const lists = (t: Task[], p: Project[]) =>
      buildMarkdownExport({ notes: [], tasks: t, projects: p, canvases: [] })
        .filter((f) => f.path === "tasks.md" || f.path === "projects.md")
        .map((f) => f.content);
    const one = lists(tasks, projects);
    expect(lists([...tasks].reverse(), [...projects].reverse())).toEqual(one);
    expect(one[0]).toContain("- [ ] a\n  - [ ] kid-a\n  - [ ] kid-b\n- [ ] b\n");
    expect(one[1]).toContain("- P\n- Q\n");
  });

  it("writes an empty project list as the heading and _Пусто._", () => {
    expect(byPath.get("projects.md")).toBe("# Проекты\n_Пусто._\n");
    const projects: Project[] = [
      { id: "p2", name: "Second", color: "", order: 2 },
      { id: "p1", name: " First  one ", color: "#fff", order: 1, archivedAt: "x" },
    ];
    const [, list] = buildMarkdownExport({ notes: [], tasks: [], projects, canvases: [] }).map(
      (f) => f.content,
    );
    expect(list).toBe("# Проекты\n\n- First one — #fff\n- Second\n");
  });

  it("maps every note to its path in the manifest", () => {
    const manifest = JSON.parse(byPath.get("manifest.json")!);
    expect(manifest).toMatchObject({
      format: "mivo-markdown-export",
      version: 1,
      exportedAt: "2026-02-05T00:00:00.000Z",
    });
    expect(manifest.notePaths["bad:id/1"]).toBe("notes/active/bad_id_1.md");
    expect(byPath.get("canvases.json")).toBe("[]\n");
  });
});

describe("markdownExportFolderName", () => {
  const at = new Date(2026, 1, 3, 4, 5, 6);
  it.each([
    ["Work: 2024...", "Work 2024 — 2026-02-03 04-05-06"],
    ['a\\b/c*d?"e<f>g|h', "a b c d e f g h — 2026-02-03 04-05-06"],
    [":::...", "Mivo — 2026-02-03 04-05-06"],
    ["  spaced   out  ", "spaced out — 2026-02-03 04-05-06"],
  ])("%s → %s", (name, expected) => {
    expect(markdownExportFolderName(name, at)).toBe(expected);
  });

  // A disk takes at most 255 bytes of UTF-8 for a name; the moment takes 24 of them.
  it.each([
    ["Latin letters", "a".repeat(300), "a".repeat(231)],
    ["Cyrillic letters", "я".repeat(200), "я".repeat(115)],
    ["a cut before a dot", `${"a".repeat(229)}. b`, "a".repeat(229)],
    ["an emoji that does not fit", `${"a".repeat(229)}😀`, "a".repeat(229)],
  ])("a long name of %s is cut to fit a disk", (_case, name, kept) => {
    const folder = markdownExportFolderName(name, at);
    expect(folder).toBe(`${kept} — 2026-02-03 04-05-06`);
    expect(new TextEncoder().encode(folder).length).toBeLessThanOrEqual(255);
  });
});

describe("prepareMarkdownImportFile", () => {
  it.each([
    ["a/b/c/note.md", "# Title\ntext", { title: "Title", tags: ["a/b/c"], body: "# Title\ntext" }],
    ["Empty.MD", "", { title: "Empty", tags: [], body: "# Empty" }],
    ["long.md", "", { title: "L".repeat(120), tags: [], body: `# ${"L".repeat(200)}` }],
    [
      "x/y.md",
      "---\ntags: [t, x]\npinned: true\n---\n\nBody",
      { title: "Body", tags: ["t", "x"], body: "Body" },
    ],
    ["t/n.md", "---\ntags: [t]\n---\n\n", { title: "n", tags: ["t"], body: "# n" }],
    ["two.md", "---\ntags: [t]\n---\n\n\nBody", { title: "Body", tags: ["t"], body: "\nBody" }],
    ["flush.md", "---\ntags: [t]\n---\n# Head", { title: "Head", tags: ["t"], body: "# Head" }],
    ["plain.md", "\n# Head", { title: "Head", tags: [], body: "\n# Head" }],
    ["bom.md", "\uFEFF---\ntags: [t]\n---\nBody", { title: "Body", tags: ["t"], body: "Body" }],
    [
      "crlf.md",
      "---\r\ntags: [t]\r\n---\r\n\r\n# Head\r\nline\rold mac\r\n",
      { title: "Head", tags: ["t"], body: "# Head\nline\nold mac\n" },
    ],
  ])("%s", (path, contents, expected) => {
    const prepared = prepareMarkdownImportFile(path.replace("long", "L".repeat(200)), contents);
    expect(prepared).toEqual(expected);
    // The title is read back from the body whenever the note is opened: the two must agree.
    expect(extractTitle(prepared.body)).toBe(prepared.title);
  });
});
