import { beforeEach, describe, expect, it } from "vitest";
import { search } from "@mivo/core";
import { catchUpLeftNotes, createNoteMetaSync } from "../src/notes/noteMeta";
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
      texts: {
        indexedText: () => "",
        putText: () => Promise.reject(new Error("quota")),
        searchIndexLoaded: () => Promise.resolve(),
      },
    });
    failing.syncNoteMeta(id, "Other title");
    await settle();
    expect(state().title).toBe("Other title");
  });
});

describe("catchUpNoteMeta, after a page stopped within an edit's quiet period", () => {
  // The body got the edit; the title and the index did not, as when the page is killed before the
  // 400 ms timer runs. Then a new page opens the same databases.
  async function stoppedPage(edit: string) {
    const first = await setup("# Title\n\nfirst paragraph");
    await first.index.putText(first.id, "# Title\n\nfirst paragraph");
    first.md.delete(0, first.md.length);
    first.md.insert(0, edit);
    await first.store.closeNoteBody(first.id);
    await first.index.closeSearchIndex();
    const page = openSpace({ now: tickingClock(Date.UTC(2026, 1, 1)), from: first.workspace });
    const body = page.store.openNoteBody(first.id);
    await body.loaded;
    const meta = createNoteMetaSync({
      workspace: page.workspace,
      noteBodyLoaded: page.store.noteBodyLoaded,
      texts: page.index,
    });
    const state = () => {
      const n = page.workspace.getNote(first.id)!;
      return { title: n.title, updated: n.updated, text: page.index.indexedText(first.id) };
    };
    return { ...page, id: first.id, md: body.md, meta, state };
  }

  it.each([
    ["a title left behind", "# New title\n\nfirst paragraph", "New title"],
    ["an indexed text left behind", "# Title\n\nfirst paragraph and more", "Title"],
  ])("brings %s level with the body", async (_, edit, title) => {
    const { id, index, meta, state } = await stoppedPage(edit);
    const before = state();
    // As at a start: the index is open, its texts go on loading, and the catch-up waits for them.
    await index.beginLoadingSearchIndex();
    await meta.catchUpNoteMeta(id, () => edit);
    expect(state()).toMatchObject({ title, text: edit });
    expect(state().updated > before.updated).toBe(true);
  });

  it("changes nothing for a note already level, and nothing once the view is gone", async () => {
    const level = await stoppedPage("# Title\n\nfirst paragraph");
    const transactions: unknown[] = [];
    level.workspace.doc.on("afterTransaction", (tr) => transactions.push(tr.origin));
    await level.index.beginLoadingSearchIndex();
    await level.meta.catchUpNoteMeta(level.id, () => level.md.toString());
    expect(transactions).toEqual([]);

    freshIndexedDB();
    const gone = await stoppedPage("# Title\n\nfirst paragraph and more");
    const before = gone.state();
    await gone.index.beginLoadingSearchIndex();
    let reads = 0;
    await gone.meta.catchUpNoteMeta(gone.id, () => (reads++ === 0 ? gone.md.toString() : null));
    await settle();
    expect(gone.state()).toEqual({ ...before, text: "# Title\n\nfirst paragraph" });
  });
});

describe("catchUpLeftNotes, for the notes a stopped page held for editing", () => {
  it("brings a held note level with its body unopened, and takes every mark off", async () => {
    const first = openSpace({ now: tickingClock() });
    const meta = createNoteMetaSync({
      workspace: first.workspace,
      noteBodyLoaded: first.store.noteBodyLoaded,
      texts: first.index,
    });
    const edit = async (title: string, finish: boolean) => {
      const { id } = first.workspace.createNote({ title });
      const body = first.store.openNoteBody(id);
      await body.loaded;
      const release = first.index.holdText(id);
      body.md.insert(0, `# ${title}\n\nfirst words`);
      meta.syncNoteMeta(id, body.md.toString());
      // Then the last words, within the quiet period before their refresh.
      body.md.insert(body.md.length, " kumquat");
      body.md.insert(2, "New ");
      if (finish) {
        meta.syncNoteMeta(id, body.md.toString());
        release();
      }
      return id;
    };
    const stopped = await edit("Held", false);
    const closed = await edit("Closed", true);
    const purged = await edit("Purged", false);
    first.workspace.purgeNote(purged);
    await first.store.closeAllPersistence();
    await first.index.closeSearchIndex();

    const page = openSpace({ now: tickingClock(Date.UTC(2026, 1, 1)), from: first.workspace });
    expect((await page.index.pendingTexts()).sort()).toEqual([stopped, purged].sort());
    await page.index.beginLoadingSearchIndex();
    const level = createNoteMetaSync({
      workspace: page.workspace,
      noteBodyLoaded: page.store.noteBodyLoaded,
      texts: page.index,
    });
    await catchUpLeftNotes({
      workspace: page.workspace,
      texts: page.index,
      withNoteBody: page.store.withNoteBody,
      syncNoteMeta: level.syncNoteMeta,
    });
    await page.index.closeSearchIndex();
    expect(page.workspace.getNote(stopped)!.title).toBe("New Held");
    expect(
      search(page.index.searchDocs(), "kumquat")
        .map((hit) => hit.id)
        .sort(),
    ).toEqual([stopped, closed].sort());
    expect(await page.index.pendingTexts()).toEqual([]);
  });
});
