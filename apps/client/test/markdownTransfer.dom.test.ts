import "fake-indexeddb/auto";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { extractTitle } from "@mivo/core";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { freshIndexedDB, QUOTA_MESSAGE, refuseCommits } from "./idbKit";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { installFakeHost, type FakeHost } from "./fakeHost";
import { serveFolder } from "./folderHost";
import { openSpace, SPACE, writeBody } from "./spaceKit";
import { rootDbName } from "../src/storage/databaseNames";
import { linkedRows, notesWithBodies, seedTrickyNotes } from "./tripKit";
import { TRICKY_NOTES } from "./fixtures/trickyNotes";
import { createMarkdownTransfer, EXPORT_AT_ONCE } from "../src/backup/markdownTransfer";
import { createDataLifecycle } from "../src/storage/lifecycle";
import { sharedTextBinding } from "../src/editor/markdownEditor";

let dir: string;
let host: FakeHost;
let approved: string[];

beforeEach(() => {
  freshIndexedDB();
  freshLocalStorage();
  dir = mkdtempSync(join(tmpdir(), "mivo-md-"));
  host = installFakeHost();
  approved = [dir];
  serveFolder(host, () => approved);
  host.answers.set("pick_backup_folder", () => dir);
});
afterEach(() => {
  host.remove();
  rmSync(dir, { recursive: true, force: true });
});

async function space(spaceId?: string, name = "Work: 2024...") {
  const page = openSpace({ spaceId, now: () => new Date(2026, 1, 3, 4, 5, 6).getTime() });
  await page.store.initRootPersistence();
  const lifecycle = createDataLifecycle({
    store: page.store,
    search: {
      putText: page.index.putText,
      removeText: page.index.removeText,
      closeSearchIndex: page.index.closeSearchIndex,
    },
  });
  const transfer = createMarkdownTransfer({
    store: page.store,
    createNoteWithBody: lifecycle.createNoteWithBody,
    spaceName: () => name,
    now: page.workspace.now,
  });
  return { ...page, transfer };
}

describe("Markdown export and import", () => {
  it("writes the export folder and reads it back as new active notes tagged with their folders", async () => {
    const { workspace, store, transfer } = await space();
    const kept = workspace.createNote({ title: "Kept", tags: ["home"] });
    await writeBody(store, kept.id, "# Kept\nmilk");
    const gone = workspace.createNote({ title: "Gone" });
    await writeBody(store, gone.id, "# Gone\nold");
    workspace.archiveNote(gone.id);
    workspace.trashNote(gone.id);

    expect(await transfer.exportMarkdownFolder()).toBe(6);
    const folder = "Work 2024 — 2026-02-03 04-05-06";
    expect(readdirSync(join(dir, folder)).sort()).toEqual([
      "canvases.json",
      "manifest.json",
      "notes",
      "projects.md",
      "tasks.md",
    ]);
    const stem = new Date(kept.created).toISOString().slice(0, 19).replace(/[-T:]/g, "");
    expect(readFileSync(join(dir, folder, "notes/active", `${stem}.md`), "utf8")).toMatch(
      /tags: \[home\]\n---\n\n# Kept\nmilk$/,
    );
    expect(readdirSync(join(dir, folder, "notes/trash"))).toEqual([
      `${stem}-2.md`.replace("-2", ""),
    ]);

    approved.push(join(dir, folder));
    host.answers.set("pick_backup_folder", () => join(dir, folder));
    const before = workspace.listNotes().length;
    expect(await transfer.importMarkdownFolder()).toBe(4);
    const imported = workspace.listNotes().slice(0, workspace.listNotes().length - before);
    expect(imported.map((n) => [n.title, n.tags]).sort()).toEqual([
      ["Gone", ["notes/trash"]],
      ["Kept", ["home", "notes/active"]],
      ["Задачи", []],
      ["Проекты", []],
    ]);
    expect(imported.every((n) => !n.deletedAt && !n.archived)).toBe(true);
  });

  it("brings every word, title, tag and link of hard notes back into an empty space", async () => {
    const { workspace, store, transfer } = await space();
    const ids = await seedTrickyNotes(workspace, store);
    await transfer.exportMarkdownFolder();
    const folder = join(dir, readdirSync(dir)[0]!);
    const manifest = JSON.parse(readFileSync(join(folder, "manifest.json"), "utf8"));
    approved.push(folder);
    host.answers.set("pick_backup_folder", () => folder);
    const target = await space("01HV0000000000000000000009");
    await target.transfer.importMarkdownFolder();
    const imported = await notesWithBodies(target.workspace, target.store);

    const want = TRICKY_NOTES.map(({ name, body, tags = [], back = body }) => {
      // A note without a text line is named by its file, and that name is written into it.
      const text = back || `# ${basename(manifest.notePaths[ids.get(name)!], ".md")}`;
      return { name, title: extractTitle(text), tags: [...tags, "notes/active"], body: text };
    });
    const got = want.map(({ name, body }) => {
      const copies = imported.filter((n) => n.body === body);
      if (copies.length !== 1) return { name, copies: copies.length };
      const [{ title, tags }] = copies as [(typeof imported)[number]];
      return { name, title, tags, body };
    });
    expect(got).toEqual(want);

    // Links resolve by title: each row links to the rows it linked to before.
    const rows = imported.filter((n) => want.some((w) => w.body === n.body));
    expect(linkedRows(rows, (n) => want.find((w) => w.body === n.body)!.name)).toEqual(
      linkedRows(await notesWithBodies(workspace, store), (n) => {
        return TRICKY_NOTES.find((r) => r.body === n.body)!.name;
      }),
    );
  });

  it("exports a space whose name is longer than a disk takes for a folder's name", async () => {
    const { workspace, store, transfer } = await space(undefined, "Заметки ".repeat(40));
    const note = workspace.createNote({ title: "Kept" });
    await writeBody(store, note.id, "# Kept");
    expect(await transfer.exportMarkdownFolder()).toBe(5);
    const [folder] = readdirSync(dir);
    expect(folder).toMatch(/^Заметки Заметки .* — 2026-02-03 04-05-06$/);
    expect(readdirSync(join(dir, folder!, "notes/active"))).toHaveLength(1);
  });

  it("writes a few files at a time and the manifest alone, after every other file", async () => {
    const { workspace, store } = await space();
    for (let i = 0; i < 40; i++) {
      const note = workspace.createNote({ title: `n${i}` });
      await writeBody(store, note.id, `body ${i}`);
    }
    let open = 0;
    let most = 0;
    // Every file but the manifest.
    let left = 43;
    const waiting: (() => void)[] = [];
    const written: { path: string; openAtStart: number }[] = [];
    const writeFile = async (_target: unknown, path: string) => {
      written.push({ path, openAtStart: open });
      most = Math.max(most, ++open);
      // Every write of a full pool waits, and then they end last started first.
      await new Promise<void>((resolve) => {
        waiting.push(resolve);
        if (waiting.length === (Math.min(EXPORT_AT_ONCE, left) || 1)) {
          left -= waiting.length;
          waiting
            .splice(0)
            .reverse()
            .forEach((go) => go());
        }
      });
      open--;
    };
    const transfer = createMarkdownTransfer({
      store,
      createNoteWithBody: () => Promise.reject(new Error("not used")),
      spaceName: () => "Work",
      now: workspace.now,
      pickFolder: async () => ({ kind: "path", name: dir, path: dir }),
      writeFile,
    });
    expect(await transfer.exportMarkdownFolder()).toBe(44);
    expect(most).toBeGreaterThan(1);
    expect(most).toBeLessThanOrEqual(EXPORT_AT_ONCE);
    expect(written.at(-1)).toEqual({
      path: expect.stringMatching(/\/manifest\.json$/),
      openAtStart: 0,
    });
    expect(new Set(written.map((w) => w.path)).size).toBe(44);
  });

  it("a file saved with a byte-order mark and CR LF line ends keeps its tags, and edits land where typed", async () => {
    const { workspace, store, transfer } = await space();
    // Read as the host reads it: every byte, the mark included.
    writeFileSync(
      join(dir, "win.md"),
      "\uFEFF---\r\ntags: [home]\r\n---\r\n# Plan\r\nmilk\r\nbread",
    );
    expect(await transfer.importMarkdownFolder()).toBe(1);
    const [note] = workspace.listNotes();
    expect(note).toMatchObject({ title: "Plan", tags: ["home"] });
    const text = await store.withNoteBody(note!.id, (md) => {
      const view = new EditorView({
        state: EditorState.create({ doc: md.toString(), extensions: [sharedTextBinding(md)] }),
        parent: document.body,
      });
      const end = view.state.doc.length;
      view.dispatch({
        changes: { from: end, insert: "!" },
        selection: EditorSelection.cursor(end + 1),
      });
      view.destroy();
      return md.toString();
    });
    expect(text).toBe("# Plan\nmilk\nbread!");
  });

  it("a file in another encoding is refused by name, and no note of the folder is made", async () => {
    const { workspace, transfer } = await space();
    mkdirSync(join(dir, "old"));
    writeFileSync(join(dir, "a.md"), "# Fine");
    // "Привет" as Windows-1251 bytes
    writeFileSync(join(dir, "old/win.md"), Buffer.from([0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2]));
    await expect(transfer.importMarkdownFolder()).rejects.toThrow(
      "Not a UTF-8 text file: old/win.md",
    );
    expect(workspace.listNotes()).toEqual([]);
  });

  it("a file whose name is not UTF-8 is refused by that name, and no note of the folder is made", async () => {
    const { workspace, transfer } = await space();
    writeFileSync(join(dir, "a.md"), "# Fine");
    // "café.md" as Latin-1 bytes
    writeFileSync(
      Buffer.from([...Buffer.from(join(dir, "caf")), 0xe9, ...Buffer.from(".md")]),
      "# Café",
    );
    await expect(transfer.importMarkdownFolder()).rejects.toThrow(
      "A file name is not UTF-8: caf\uFFFD.md. Rename it and import again.",
    );
    expect(workspace.listNotes()).toEqual([]);
  });

  it("an import whose notes cannot be listed on disk fails instead of counting them", async () => {
    const { transfer } = await space();
    writeFileSync(join(dir, "a.md"), "# A");
    writeFileSync(join(dir, "b.md"), "# B");
    // The disk is full for the space's own list of notes, not for the notes' texts.
    const undo = refuseCommits("updates", rootDbName(SPACE));
    try {
      await expect(transfer.importMarkdownFolder()).rejects.toThrow(QUOTA_MESSAGE);
    } finally {
      undo();
    }
  });

  it("a cancelled choice is an abort and writes nothing", async () => {
    const { transfer } = await space();
    host.answers.set("pick_backup_folder", () => null);
    await expect(transfer.exportMarkdownFolder()).rejects.toMatchObject({ name: "AbortError" });
    await expect(transfer.importMarkdownFolder()).rejects.toMatchObject({ name: "AbortError" });
    expect(readdirSync(dir)).toEqual([]);
  });
});
