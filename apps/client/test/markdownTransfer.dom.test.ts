import "fake-indexeddb/auto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { freshIndexedDB } from "./idbKit";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { installFakeHost, type FakeHost } from "./fakeHost";
import { serveFolder } from "./folderHost";
import { openSpace, writeBody } from "./spaceKit";
import { createMarkdownTransfer } from "../src/backup/markdownTransfer";
import { createDataLifecycle } from "../src/storage/lifecycle";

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

async function space() {
  const page = openSpace({ now: () => new Date(2026, 1, 3, 4, 5, 6).getTime() });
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
    spaceName: () => "Work: 2024...",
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

  it("a cancelled choice is an abort and writes nothing", async () => {
    const { transfer } = await space();
    host.answers.set("pick_backup_folder", () => null);
    await expect(transfer.exportMarkdownFolder()).rejects.toMatchObject({ name: "AbortError" });
    await expect(transfer.importMarkdownFolder()).rejects.toMatchObject({ name: "AbortError" });
    expect(readdirSync(dir)).toEqual([]);
  });
});
