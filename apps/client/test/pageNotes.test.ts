import { beforeEach, expect, it, vi } from "vitest";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { freshIndexedDB, newKey, readRaw } from "./idbKit";

const SPACE = "01HV0000000000000000000000";

beforeEach(() => {
  vi.resetModules();
  freshIndexedDB();
  const storage = freshLocalStorage();
  storage.setItem(
    "mivo:spaces",
    JSON.stringify([{ id: SPACE, name: "Work", added: "2026-01-01T00:00:00.000Z" }]),
  );
  storage.setItem("mivo:activeSpace", SPACE);
});

// Sealing is slow on a busy machine, where the whole suite runs at once.
it("binds the index, links and checkbox actions to the active space, sealed with its key", async () => {
  const keys = await import("../src/storage/keyStore");
  const storage = await import("../src/storage/persistence");
  const index = await import("../src/storage/pageSearchIndex");
  const notes = await import("../src/notes/pageNotes");
  // As the page's wiring does: the stores reach the page's sync.
  storage.joinStoresToSync(await import("../src/sync/pageSync"));
  keys.rememberKey(SPACE, await newKey());
  await storage.initRootPersistence();
  const target = storage.workspace.createNote({ title: "Target" });
  const source = storage.workspace.createNote({ title: "Source" });
  await storage.withNoteBody(source.id, (md) => {
    md.insert(0, "Source\n- [ ] call about [[target]]");
    notes.syncNoteMeta(source.id, md.toString());
  });
  expect(await notes.toggleMarkdownTask(source.id, 1)).toBe(true);
  expect(index.indexedText(source.id)).toBe("Source\n- [x] call about [[target]]");
  expect(
    notes
      .getLinkIndex()
      .backlinks.get(target.id)!
      .map((b) => b.noteId),
  ).toEqual([source.id]);
  expect(notes.resolveTitleCandidates("TARGET")).toEqual([target.id]);
  await index.closeSearchIndex();
  const { values } = await readRaw(`mivo:${SPACE}:search`, "text");
  expect(values).toHaveLength(1);
  expect(Buffer.from(values[0] as Uint8Array).includes("call about")).toBe(false);
}, 20_000);
