import * as Y from "yjs";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  encodeSnapshot,
  fromBase64,
  installationBackupText,
  sealSpaceWithVault,
  textAtSnapshot,
  validateBackupText,
  Workspace,
  type BackupSpaceData,
} from "@mivo/core";
import { freshIndexedDB, newKey, writeRaw } from "./idbKit";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { openSpace, writeBody } from "./spaceKit";
import { notesWithBodies, seedTrickyNotes } from "./tripKit";
import {
  BACKUP_BODIES_AT_ONCE,
  createBackups,
  RESTORE_BODIES_AT_ONCE,
  ValidatedBackup,
  type BackupDeps,
} from "../src/backup/backups";
import { inPool } from "../src/backup/pool";
import { tr } from "../src/i18n";
import { createBootstrap, pageBootstrapDeps } from "../src/storage/bootstrap";
import { restoreDeps } from "../src/backup/restoreDeps";
import { writeSpaceEnvelope } from "../src/storage/keyStore";
import { rememberVaultKey } from "../src/storage/localVault";
import { writePendingRestore } from "../src/storage/pendingRestore";
import { lookUpSpaceKey } from "../src/storage/spaceKeyLookup";
import type { Space } from "../src/storage/spaces";

// Counted, not replaced: how often a restore checks every body of its text.
vi.mock("@mivo/core", async (importOriginal) => {
  const core = await importOriginal<typeof import("@mivo/core")>();
  return { ...core, validateBackupText: vi.fn(core.validateBackupText) };
});

const A = "01HV0000000000000000000001";
const B = "01HV0000000000000000000002";
const C = "01HV0000000000000000000003";
const D = "01HV0000000000000000000004";
const space = (id: string, name: string): Space => ({
  id,
  name,
  added: "2026-01-01T00:00:00.000Z",
});

/** Writes a space with one note per text into its own databases and closes it. */
async function seedSpace(spaceId: string, texts: string[], key: CryptoKey | null = null) {
  const { workspace, store } = openSpace({ spaceId, key });
  await store.initRootPersistence();
  for (const text of texts) {
    const note = workspace.createNote({ title: text });
    await writeBody(store, note.id, text);
  }
  await store.rootPersistenceBarrier();
  await store.closeAllPersistence();
}

/** Body texts by note title, read back from one space of a backup. */
function texts(backup: BackupSpaceData): string[] {
  const root = new Y.Doc();
  Y.applyUpdate(root, fromBase64(backup.root));
  const out = [...root.getMap("notes").keys()].map((id) => {
    const body = new Y.Doc();
    Y.applyUpdate(body, fromBase64(backup.noteBodies[id]!));
    return body.getText("md").toString();
  });
  return out.sort();
}

function backupsFor(page: ReturnType<typeof openSpace>, overrides: Partial<BackupDeps> = {}) {
  return createBackups({
    store: page.store,
    putText: page.index.putText,
    listSpaces: () => [],
    isSpaceLocked: () => false,
    lookUpSpaceKey: async () => null,
    writePendingRestore,
    downloadBlob: () => {},
    ...overrides,
  });
}

beforeEach(() => {
  freshIndexedDB();
  freshLocalStorage();
});

describe("the installation backup", () => {
  it("reads plain and keyed spaces, and names a password space whose key is not in memory", async () => {
    const keyD = await newKey();
    await seedSpace(B, ["b one", "b two"]);
    await seedSpace(C, ["secret"], await newKey());
    await seedSpace(D, ["keyed"], keyD);
    const page = openSpace({ spaceId: A });
    await page.store.initRootPersistence();
    const open = page.workspace.createNote({ title: "open" });
    await writeBody(page.store, open.id, "open text");
    const backups = backupsFor(page, {
      listSpaces: () => [space(A, "Alpha"), space(B, "Beta"), space(C, "Gamma"), space(D, "Delta")],
      isSpaceLocked: (id) => id === C || id === D,
      lookUpSpaceKey: async (id) => (id === D ? keyD : null),
    });

    const { text, skipped } = await backups.createInstallationBackupRecord();
    expect(skipped).toEqual([{ id: C, name: "Gamma", reason: "locked" }]);
    const file = JSON.parse(text);
    expect(file.version).toBe(2);
    expect(file.spaces.map((s: { name: string }) => s.name)).toEqual(["Alpha", "Beta", "Delta"]);
    expect(file.spaces.map(texts)).toEqual([["open text"], ["b one", "b two"], ["keyed"]]);
    await expect(backups.completeInstallationBackup()).rejects.toThrow("Gamma");
  });

  it("opens the other spaces of a vault installation with the vault key in memory", async () => {
    const vaultKey = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
      "wrapKey",
      "unwrapKey",
    ]);
    const first = await sealSpaceWithVault(vaultKey);
    const second = await sealSpaceWithVault(vaultKey);
    writeSpaceEnvelope(A, first.envelope);
    writeSpaceEnvelope(B, second.envelope);
    await seedSpace(B, ["vault two"], second.masterKey);
    const page = openSpace({ spaceId: A, key: first.masterKey });
    await page.store.initRootPersistence();
    const backups = backupsFor(page, {
      listSpaces: () => [space(A, "One"), space(B, "Two")],
      isSpaceLocked: () => true,
      lookUpSpaceKey: async (id) => (id === A ? first.masterKey : lookUpSpaceKey(id)),
    });
    // Only the open space's key was put in memory at unlock.
    expect((await backups.createInstallationBackupRecord()).skipped).toHaveLength(1);
    rememberVaultKey(vaultKey);
    const text = await backups.completeInstallationBackup();
    expect(JSON.parse(text).spaces.map(texts)).toEqual([[], ["vault two"]]);
  });

  it("reads a note never opened without recording its body or creating its database", async () => {
    const page = openSpace({ spaceId: A });
    await page.store.initRootPersistence();
    const note = page.workspace.createNote({ title: "never opened" });
    // As older data holds a note: its body is recorded only when first opened.
    const older = page.workspace.createNote({ title: "older, never opened" });
    page.workspace.transact(() => page.workspace.bodies.delete(older.id));
    const text = await backupsFor(page).createPortableBackup();
    expect(page.workspace.bodies.has(older.id)).toBe(false);
    const names = (await indexedDB.databases()).map((info) => info.name);
    for (const id of [note.id, older.id]) {
      expect(names).not.toContain(page.store.noteDbName(id));
      expect(JSON.parse(text).noteBodies[id]).toBe("AAA=");
    }
  });
});

describe("the open space's backup", () => {
  /** A page of space A whose body reads end in the reverse of the order they start in. */
  async function pageReadingBackwards(texts: string[]) {
    await seedSpace(A, texts);
    const page = openSpace({ spaceId: A });
    await page.store.initRootPersistence();
    const borrow = page.store.withNoteBody;
    let open = 0;
    let most = 0;
    let left = texts.length;
    const waiting: (() => void)[] = [];
    vi.spyOn(page.store, "withNoteBody").mockImplementation(async (id, reader, options) => {
      most = Math.max(most, ++open);
      try {
        const body = await borrow(id, reader, options);
        // Every read of a full pool waits, and then they end last started first.
        await new Promise<void>((resolve) => {
          waiting.push(resolve);
          if (waiting.length === Math.min(BACKUP_BODIES_AT_ONCE, left)) {
            left -= waiting.length;
            waiting
              .splice(0)
              .reverse()
              .forEach((go) => go());
          }
        });
        return body;
      } finally {
        open--;
      }
    });
    return { page, most: () => most };
  }

  it("reads a few bodies at a time and keeps the notes' order whatever order the reads end in", async () => {
    const titles = Array.from({ length: 40 }, (_, i) => `note ${String(i).padStart(2, "0")}`);
    const { page, most } = await pageReadingBackwards(titles);
    const file = JSON.parse(await backupsFor(page).createPortableBackup());
    expect(most()).toBeGreaterThan(1);
    expect(most()).toBeLessThanOrEqual(BACKUP_BODIES_AT_ONCE);
    expect(Object.keys(file.noteBodies)).toEqual(page.workspace.listNotes().map((n) => n.id));
    expect(texts(file)).toEqual(titles);
  });

  // A damaged body of a note nobody opened: the person must learn which note, and the page must
  // go on saving, since nothing was to be written.
  it("names a note whose body is damaged, offers nothing, and leaves the page saving", async () => {
    const key = await newKey();
    await seedSpace(A, ["one", "two", "three"], key);
    const reports: unknown[] = [];
    const page = openSpace({ spaceId: A, key, reportFailure: (_scope, e) => reports.push(e) });
    await page.store.initRootPersistence();
    const damaged = page.workspace.listNotes().find((n) => n.title === "two")!;
    await writeRaw(page.store.noteDbName(damaged.id), ["not a sealed record"]);
    const downloadBlob = vi.fn();
    await expect(backupsFor(page, { downloadBlob }).downloadPortableBackup()).rejects.toThrow(
      "The note “two” could not be read: Encrypted storage holds a record of an unknown format",
    );
    expect(downloadBlob).not.toHaveBeenCalled();
    expect(reports).toEqual([]);
  });
});

/** A version 1 backup of a workspace held in memory, its root as `root` gives it. */
function backupOf(source: Workspace, root: Y.Doc = source.doc): string {
  const base64 = (doc: Y.Doc) => Buffer.from(Y.encodeStateAsUpdate(doc)).toString("base64");
  return JSON.stringify({
    format: "mivo-backup",
    version: 1,
    exportedAt: "2026-01-01T00:00:00.000Z",
    root: base64(root),
    noteBodies: Object.fromEntries(
      source.listNotes().map((n) => [n.id, base64(source.noteBody(n.id))]),
    ),
  });
}

describe("restore across a restart", () => {
  /** A fresh page of space A that runs the real start-up sequence. */
  async function restart(spaceId = A) {
    const page = openSpace({ spaceId });
    const backups = backupsFor(page);
    const start = createBootstrap({
      ...pageBootstrapDeps(
        page.store,
        {
          beginLoadingSearchIndex: page.index.loadSearchIndex,
          searchIndexLoaded: async () => {},
          removeOrphanTexts: page.index.removeOrphanTexts,
        },
        { purgeExpiredNoteData: async () => {} },
        restoreDeps(backups),
        {
          restartSync: () => {},
          flushPendingRevocations: async () => {},
          syncEnabled: () => false,
          whenSpaceCaughtUp: async () => {},
          catchUpLeftNotes: async () => {},
        },
      ),
      onPageVisible: () => {},
      requestPersistentStorage: async () => true,
    });
    await start.bootstrap();
    return { page, backups };
  }

  /** Closes the page's stores, as leaving it does. */
  async function leave(page: ReturnType<typeof openSpace>): Promise<void> {
    await page.store.closeAllPersistence();
    await page.index.closeSearchIndex();
  }

  async function bodyTexts(page: ReturnType<typeof openSpace>): Promise<string[]> {
    const out: string[] = [];
    for (const note of page.workspace.listNotes()) {
      out.push(await page.store.withNoteBody(note.id, (md) => md.toString()));
    }
    return out.sort();
  }

  it("brings the backup back as copies, and a second restore leaves one copy of each note", async () => {
    const source = new Workspace("elsewhere");
    const one = source.createNote({ title: "one", body: "first body" });
    const two = source.createNote({ title: "two", body: "second body" });
    source.pinNote(two.id);
    const backup = backupOf(source);

    await seedSpace(A, ["old note"]);
    let { page, backups } = await restart();
    await backups.requestRestoreFromBackup(backup);
    await leave(page);
    ({ page, backups } = await restart());
    expect(await bodyTexts(page)).toEqual(["first body", "second body"]);
    expect(page.workspace.listNotes().some((n) => n.id === one.id)).toBe(false);
    expect(page.workspace.listNotes().filter((n) => n.pinned)).toHaveLength(1);
    expect(page.index.indexedText(page.workspace.listNotes()[0]!.id)).toMatch(/body/);

    await backups.requestRestoreFromBackup(backup);
    await leave(page);
    ({ page } = await restart());
    expect(await bodyTexts(page)).toEqual(["first body", "second body"]);
  });

  it("brings back every word and field of hard notes, their marks and their tasks", async () => {
    const source = openSpace({ spaceId: B });
    await source.store.initRootPersistence();
    const { workspace } = source;
    const ids = await seedTrickyNotes(workspace, source.store);
    const marked = ids.get("tags")!;
    const markedText = await source.store.withNoteBody(marked, (md) => {
      workspace.addNoteVersion(marked, encodeSnapshot(md.doc!), "kept", 200);
      const text = md.toString();
      md.insert(md.length, "\nafter the mark");
      return text;
    });
    workspace.archiveNote(ids.get("same title")!);
    workspace.trashNote(ids.get("same title again")!);
    workspace.pinNote(ids.get("cards")!);
    workspace.pinNote(ids.get("links")!);
    workspace.setNoteOpenAtEnd(ids.get("a megabyte")!, true);
    workspace.setNoteTypewriter(ids.get("a megabyte")!, true);
    const project = workspace.createProject({ name: "Home", color: "green" });
    const root = workspace.createTask({ title: "Move", due: "2026-03-01", projectId: project.id });
    workspace.createTask({ title: "Pack", parentId: root.id, due: "2026-02-27" });
    workspace.toggleTaskDone(root.id);
    workspace.updateNote(ids.get("task list")!, { linkedTaskId: root.id });
    const before = await notesWithBodies(workspace, source.store);
    const backup = await backupsFor(source).createPortableBackup();

    let { page, backups } = await restart();
    await backups.requestRestoreFromBackup(backup);
    await leave(page);
    ({ page } = await restart());
    const after = await notesWithBodies(page.workspace, page.store);
    const kept = (n: (typeof before)[number]) => ({
      title: n.title,
      tags: n.tags,
      created: n.created,
      pinned: n.pinned,
      pinOrder: n.pinOrder,
      archived: n.archived,
      deletedAt: n.deletedAt,
      openAtEnd: n.openAtEnd,
      typewriter: n.typewriter,
      body: n.body,
    });
    expect(after.map(kept)).toEqual(before.map(kept));

    const w = page.workspace;
    const tasks = w.listTasks().sort((a, b) => a.created.localeCompare(b.created));
    expect(tasks.map((t) => [t.title, t.status, t.due, w.getProject(t.projectId!)?.name])).toEqual([
      ["Move", "done", "2026-03-01", "Home"],
      ["Pack", "todo", "2026-02-27", "Home"],
    ]);
    expect(tasks[1]!.parentId).toBe(tasks[0]!.id);
    const copyOf = (name: string) => after[before.findIndex((n) => n.id === ids.get(name))]!;
    expect(copyOf("task list").linkedTaskId).toBe(tasks[0]!.id);
    const [mark] = w.noteVersions(copyOf("tags").id);
    expect(mark?.label).toBe("kept");
    const atMark = await page.store.withNoteBody(copyOf("tags").id, (md) =>
      textAtSnapshot(md.doc!, mark!.snapshot),
    );
    expect(atMark).toBe(markedText);
  });

  /** Space A, with a note of its own, after a restore of the backup across a restart. */
  async function restoredOver(backup: string): Promise<Workspace> {
    await seedSpace(A, ["old note"]);
    let { page, backups } = await restart();
    await backups.requestRestoreFromBackup(backup);
    await leave(page);
    ({ page } = await restart());
    return page.workspace;
  }

  it("a space's renamed reserved tags and its reminder come back with it", async () => {
    const source = new Workspace("elsewhere");
    source.renameReservedTag("cards", "карточки");
    source.renameReservedTag("templates", "шаблоны");
    source.setDailyReminder("Read one page");
    const deck = source.createNote({ title: "Atoms", body: "Atoms\nH :: 1", tags: ["карточки"] });
    source.createNote({ title: "Day", body: "# {{date}}", tags: ["шаблоны"] });
    const backup = backupOf(source);

    const ws = await restoredOver(backup);
    expect([ws.reservedTag("cards"), ws.reservedTag("templates")]).toEqual(["карточки", "шаблоны"]);
    expect(ws.deckNotes().map((n) => n.title)).toEqual([deck.title]);
    expect(ws.templateNotes().map((n) => n.title)).toEqual(["Day"]);
    expect(ws.dailyReminder()).toBe("Read one page");
  });

  it("of several spaces, each one's decks and templates stay decks and templates", async () => {
    const renamed = new Workspace("renamed");
    renamed.renameReservedTag("cards", "карточки");
    renamed.renameReservedTag("templates", "шаблоны");
    renamed.createNote({ title: "Atoms", body: "Atoms\nH :: 1", tags: ["карточки/chem"] });
    renamed.createNote({ title: "Day", body: "# {{date}}", tags: ["шаблоны"] });
    const plain = new Workspace("plain");
    plain.createNote({ title: "Cells", body: "Cells\ncell :: unit", tags: ["cards/bio"] });
    plain.createNote({ title: "Week", body: "# week", tags: ["templates/work"] });
    const spaces = [renamed, plain].map((source, i) => ({
      id: `space-${i}`,
      name: `Space ${i}`,
      ...JSON.parse(backupOf(source)),
    }));
    const backup = installationBackupText("2026-01-01T00:00:00.000Z", spaces, []);

    const ws = await restoredOver(backup);
    const titles = (notes: { title: string }[]) => notes.map((n) => n.title).sort();
    expect([ws.reservedTag("cards"), ws.reservedTag("templates")]).toEqual(["cards", "templates"]);
    expect(titles(ws.deckNotes())).toEqual(["Atoms", "Cells"]);
    expect(titles(ws.templateNotes())).toEqual(["Day", "Week"]);
    const tagsOf = (title: string) => ws.listNotes().find((n) => n.title === title)!.tags;
    expect(tagsOf("Atoms")).toEqual(["cards/chem"]);
    expect(tagsOf("Cells")).toEqual(["cards/bio"]);
  });

  it("a request filed in one space waits for it: a start of another leaves that one whole", async () => {
    const source = new Workspace("elsewhere");
    source.createNote({ title: "restored", body: "restored body" });
    await seedSpace(A, ["a note"]);
    await seedSpace(B, ["b note"]);
    let { page, backups } = await restart();
    await backups.requestRestoreFromBackup(backupOf(source));
    await leave(page);

    // Another tab made B the active space meanwhile: this page starts B.
    ({ page } = await restart(B));
    expect(await bodyTexts(page)).toEqual(["b note"]);
    await leave(page);

    ({ page } = await restart(A));
    expect(await bodyTexts(page)).toEqual(["restored body"]);
  });

  it("starts with everything else of a backup that holds a damaged record", async () => {
    const source = new Workspace("elsewhere");
    source.createNote({ title: "kept", body: "kept body" });
    const canvas = source.createCanvas({ name: "Board" });
    source.createTask({ title: "task" });
    // A card that is no record: the file is whole, its content is not.
    const root = new Y.Doc();
    Y.applyUpdate(root, Y.encodeStateAsUpdate(source.doc));
    const canvases = root.getMap<Y.Map<Y.Map<unknown>>>("canvases");
    canvases.get(canvas.id)!.get("nodes")!.set("damaged", "not a card");
    root.getMap("tasks").set("damaged", "not a task");

    await seedSpace(A, ["old note"]);
    let { page, backups } = await restart();
    await backups.requestRestoreFromBackup(backupOf(source, root));
    await leave(page);
    ({ page } = await restart());
    expect(await bodyTexts(page)).toEqual(["kept body"]);
    expect(page.workspace.listTasks().map((t) => t.title)).toEqual(["task"]);
  });

  it("a start checks the request's text once, before its wipe, and applies that check", async () => {
    const source = new Workspace("elsewhere");
    source.createNote({ title: "one", body: "first body" });
    source.createNote({ title: "two", body: "second body" });
    await seedSpace(A, ["old note"]);
    let { page, backups } = await restart();
    await backups.requestRestoreFromBackup(backupOf(source));
    await leave(page);
    vi.mocked(validateBackupText).mockClear();
    ({ page } = await restart());
    expect(await bodyTexts(page)).toEqual(["first body", "second body"]);
    expect(vi.mocked(validateBackupText)).toHaveBeenCalledTimes(1);
  });

  it("a request filed with the check of its own text is not checked again; with another's it is", async () => {
    const source = new Workspace("elsewhere");
    source.createNote({ title: "one", body: "first body" });
    const text = backupOf(source);
    const other = backupOf(new Workspace("other"));
    await seedSpace(A, ["old note"]);
    const { backups } = await restart();
    const check = vi.mocked(validateBackupText);
    for (const [given, checks] of [
      [ValidatedBackup.of(text), 0],
      [ValidatedBackup.of(other), 1],
    ] as const) {
      check.mockClear();
      await backups.requestRestoreFromBackup(text, given);
      expect(check).toHaveBeenCalledTimes(checks);
    }
  });

  it.each<[string, (text: string, other: string) => ValidatedBackup | undefined]>([
    ["no check", () => undefined],
    ["the check of another text", (_, other) => ValidatedBackup.of(other)],
  ])("applying a damaged text with %s refuses it and copies nothing", async (_, checkOf) => {
    const source = new Workspace("elsewhere");
    source.createNote({ title: "one", body: "first body" });
    const sound = backupOf(source);
    const file = JSON.parse(sound) as { noteBodies: Record<string, string> };
    for (const id of Object.keys(file.noteBodies)) file.noteBodies[id] = "AQID";
    const damaged = JSON.stringify(file);
    const page = openSpace({ spaceId: A });
    await page.store.initRootPersistence();
    await expect(
      backupsFor(page).applyRestoredBackup(damaged, checkOf(damaged, sound)),
    ).rejects.toThrow(tr("the-mivo-backup-file-is-damaged-and-cannot-be-restored"));
    expect(page.workspace.listNotes()).toEqual([]);
  });

  it("counts as applied only once the root's copies are on disk", async () => {
    const key = await newKey();
    const source = new Workspace("elsewhere");
    source.createTask({ title: "only a task" });
    const page = openSpace({ spaceId: A, key });
    await page.store.initRootPersistence();
    // The root's writes are sealed first: they wait here until the test lets them go.
    const held: (() => void)[] = [];
    let holding!: () => void;
    const sealing = new Promise<void>((resolve) => (holding = resolve));
    const encrypt = crypto.subtle.encrypt.bind(crypto.subtle);
    vi.spyOn(crypto.subtle, "encrypt").mockImplementation(async (...args) => {
      await new Promise<void>((resolve) => {
        held.push(resolve);
        holding();
      });
      return encrypt(...args);
    });
    let applied = false;
    const applying = backupsFor(page)
      .applyRestoredBackup(backupOf(source))
      .then(() => (applied = true));
    await sealing;
    await new Promise((resolve) => setImmediate(resolve));
    expect(applied).toBe(false);
    vi.mocked(crypto.subtle.encrypt).mockRestore();
    held.splice(0).forEach((go) => go());
    await applying;
    await page.store.closeAllPersistence();
    const next = openSpace({ spaceId: A, key });
    await next.store.initRootPersistence();
    expect(next.workspace.listTasks().map((t) => t.title)).toEqual(["only a task"]);
  });

  it("copies the backup's root into the space as one update, however many notes it holds", async () => {
    const source = new Workspace("elsewhere");
    const project = source.createProject({ name: "Project" });
    for (let i = 0; i < 40; i++) {
      const note = source.createNote({ title: `n${i}`, tags: ["t"], body: `body ${i}` });
      const task = source.createTask({ title: `task ${i}`, projectId: project.id });
      source.updateNote(note.id, { linkedTaskId: task.id });
    }
    const page = openSpace({ spaceId: A });
    await page.store.initRootPersistence();
    // Each update of the root is sealed and written on its own in the page.
    const origins: unknown[] = [];
    page.workspace.doc.on("update", (_: Uint8Array, origin: unknown) => origins.push(origin));
    await backupsFor(page).applyRestoredBackup(backupOf(source));
    expect(page.workspace.listNotes()).toHaveLength(40);
    expect(page.workspace.listNotes().every((n) => n.linkedTaskId !== undefined)).toBe(true);
    // The copies, then the reserved tag names the space takes from the backup.
    expect(origins).toEqual(["local", "local"]);
  });

  it("writes a few bodies at a time, tells how far it has got, and brings every body and text", async () => {
    const source = new Workspace("elsewhere");
    const notes = Array.from({ length: 30 }, (_, i) =>
      source.createNote({ title: `n${i}`, body: `body ${i}` }),
    );
    const backup = backupOf(source);
    const page = openSpace({ spaceId: A });
    await page.store.initRootPersistence();
    let open = 0;
    let most = 0;
    const borrow = page.store.withNoteBody;
    vi.spyOn(page.store, "withNoteBody").mockImplementation(async (id, reader) => {
      most = Math.max(most, ++open);
      try {
        return await borrow(id, reader);
      } finally {
        open--;
      }
    });
    const told: number[][] = [];
    const backups = backupsFor(page, {
      onRestoreProgress: (done, total) => told.push([done, total]),
    });
    await backups.applyRestoredBackup(backup);
    expect(most).toBeGreaterThan(1);
    expect(most).toBeLessThanOrEqual(RESTORE_BODIES_AT_ONCE);
    expect(told).toEqual(Array.from({ length: 31 }, (_, i) => [i, 30]));
    expect(await bodyTexts(page)).toEqual(notes.map((_, i) => `body ${i}`).sort());
    const indexed = page.workspace.listNotes().map((n) => page.index.indexedText(n.id));
    expect(indexed.sort()).toEqual(notes.map((_, i) => `body ${i}`).sort());
  });
});

describe("inPool", () => {
  it("keeps at most its width under way, and after a failure starts nothing more and rejects with it", async () => {
    const started: number[] = [];
    let open = 0;
    let most = 0;
    const failure = new Error("third");
    const run = inPool([1, 2, 3, 4, 5, 6, 7, 8], 2, async (n) => {
      started.push(n);
      most = Math.max(most, ++open);
      await Promise.resolve();
      open--;
      if (n === 3) throw failure;
    });
    await expect(run).rejects.toBe(failure);
    expect(most).toBe(2);
    expect(started).toEqual([1, 2, 3, 4]);
  });
});
