import { beforeEach, describe, expect, it } from "vitest";
import { createNoteMetaSync } from "../src/notes/noteMeta";
import { freshIndexedDB, settle } from "./idbKit";
import { openSpace, tickingClock } from "./spaceKit";

beforeEach(() => {
  freshIndexedDB();
});

async function setup(body = "Title\n\nfirst paragraph") {
  const space = openSpace({ now: tickingClock() });
  const { workspace, store, index } = space;
  const note = workspace.createNote({ title: "Title" });
  const opened = store.openNoteBody(note.id);
  await opened.loaded;
  opened.md.insert(0, body);
  await index.putText(note.id, body);
  const { syncNoteMeta } = createNoteMetaSync({
    workspace,
    noteBodyLoaded: store.noteBodyLoaded,
    texts: index,
  });
  const state = () => {
    const n = workspace.getNote(note.id)!;
    return { title: n.title, updated: n.updated, text: index.indexedText(note.id) };
  };
  return { ...space, id: note.id, md: opened.md, syncNoteMeta, state };
}

describe("syncNoteMeta", () => {
  it("moves `updated` once for the same text given twice, and not at all for an unchanged note", async () => {
    const { id, syncNoteMeta, state } = await setup();
    const before = state();
    syncNoteMeta(id, "Title\n\nfirst paragraph");
    expect(state()).toEqual(before);
    syncNoteMeta(id, "Title\n\nsecond paragraph");
    const after = state();
    expect(after.updated > before.updated).toBe(true);
    expect(after).toMatchObject({ title: "Title", text: "Title\n\nsecond paragraph" });
    syncNoteMeta(id, "Title\n\nsecond paragraph");
    expect(state()).toEqual(after);
  });

  it("changes the title with the first line", async () => {
    const { id, syncNoteMeta, state } = await setup();
    syncNoteMeta(id, "# New title\n\nfirst paragraph");
    expect(state()).toMatchObject({ title: "New title", text: "# New title\n\nfirst paragraph" });
  });

  it("writes nothing for a body that has not loaded or was closed", async () => {
    const { id, store, workspace, syncNoteMeta, state } = await setup();
    await store.closeNoteBody(id);
    const before = state();
    const transactions: unknown[] = [];
    workspace.doc.on("afterTransaction", (tr) => transactions.push(tr.origin));
    syncNoteMeta(id, "");
    await settle();
    expect(state()).toEqual(before);
    expect(transactions).toEqual([]);
  });

  it("does nothing, and raises nothing, for a note deleted meanwhile", async () => {
    const { id, workspace, index, syncNoteMeta } = await setup();
    workspace.purgeNote(id);
    const version = index.indexedTextVersion();
    expect(() => syncNoteMeta(id, "anything")).not.toThrow();
    expect(index.indexedTextVersion()).toBe(version);
    expect(workspace.getNote(id)).toBeUndefined();
  });

  it("still updates the title when the index write fails", async () => {
    const { id, state, workspace, store } = await setup();
    const failing = createNoteMetaSync({
      workspace,
      noteBodyLoaded: store.noteBodyLoaded,
      texts: { indexedText: () => "", putText: () => Promise.reject(new Error("quota")) },
    });
    failing.syncNoteMeta(id, "Other title");
    await settle();
    expect(state().title).toBe("Other title");
  });
});
