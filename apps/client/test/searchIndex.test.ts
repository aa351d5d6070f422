import { beforeEach, describe, expect, it, vi } from "vitest";
import { IDBObjectStore } from "fake-indexeddb";
import * as Y from "yjs";
import { Workspace, search } from "@mivo/core";
import { tr } from "../src/i18n";
import { searchDbName } from "../src/storage/databaseNames";
import { deleteDatabase } from "../src/storage/databases";
import { SEARCH_STORE, SEARCH_WRITE_FAILED, createSearchIndex } from "../src/storage/searchIndex";
import { QUOTA_MESSAGE, freshIndexedDB, newKey, readRaw, refuseCommits } from "./idbKit";
import { SPACE, openSpace, writeBody } from "./spaceKit";

beforeEach(() => {
  freshIndexedDB();
});

const DB = searchDbName(SPACE);
const raw = () => readRaw(DB, SEARCH_STORE);

/** Pairs of the store as written on disk; none when the database was never created. */
async function stored(): Promise<[IDBValidKey, unknown][]> {
  if (!(await indexedDB.databases()).some((d) => d.name === DB)) return [];
  const { keys, values } = await raw();
  return keys.map((k, i) => [k, values[i]]);
}

describe("names", () => {
  it("keeps the first space's historical name", () => {
    expect(searchDbName("default")).toBe("mivo:search");
    expect(searchDbName(SPACE)).toBe(`mivo:${SPACE}:search`);
  });
});

describe("recording texts", () => {
  it("keeps memory and store, tells listeners only of real changes, and survives a new page", async () => {
    const { workspace, index } = openSpace();
    const listener = vi.fn();
    index.subscribeIndexedText(listener);
    await index.putText("a", "alpha");
    await index.putText("a", "alpha");
    await index.putText("b", "beta");
    expect([index.indexedText("a"), index.indexedText("missing")]).toEqual(["alpha", ""]);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(index.indexedTextVersion()).toBe(2);
    expect(await stored()).toEqual([
      ["a", "alpha"],
      ["b", "beta"],
    ]);
    await index.removeText("a");
    expect(index.indexedText("a")).toBe("");
    expect(listener).toHaveBeenCalledTimes(3);
    await index.closeSearchIndex();

    const next = openSpace({ from: workspace });
    const told = vi.fn();
    next.index.subscribeIndexedText(told);
    await next.index.loadSearchIndex();
    expect(next.index.indexedText("b")).toBe("beta");
    expect(next.index.indexedText("a")).toBe("");
    expect(told).toHaveBeenCalledTimes(1);
  });

  it("gives back each text exactly as written, in memory and after a reload, and finds it in any case", async () => {
    const texts = ["# Note 1\nMeeting WITH Anna", "İstanbul ıI 𐐀x", "all lower", "ПИСЬМО Встреча"];
    const { workspace, index } = openSpace();
    for (const [i, text] of texts.entries())
      workspace.createNote({ id: `n${i}`, title: text.slice(0, 3) });
    const listener = vi.fn();
    index.subscribeIndexedText(listener);
    for (const [i, text] of texts.entries()) await index.putText(`n${i}`, text);
    // A change of case alone is a change of the text.
    await index.putText("n2", "All lower");
    await index.putText("n2", "all lower");
    expect(listener).toHaveBeenCalledTimes(texts.length + 2);
    expect(texts.map((_, i) => index.indexedText(`n${i}`))).toEqual(texts);
    await index.closeSearchIndex();

    const next = openSpace({ from: workspace });
    await next.index.loadSearchIndex();
    expect(texts.map((_, i) => next.index.indexedText(`n${i}`))).toEqual(texts);
    const hits = search(next.index.searchDocs(), "with anna");
    expect(hits.map((h) => [h.id, h.snippet])).toEqual([["n0", "# Note 1 Meeting WITH Anna"]]);
    expect(search(next.index.searchDocs(), "письмо").map((h) => h.id)).toEqual(["n3"]);
  });

  it("seals every record when the space has a key, and none holds the text in the clear", async () => {
    const key = await newKey();
    const { workspace, index } = openSpace({ key });
    const secret = "Тайный план: İstanbul 😀 2026";
    await index.putText("n1", secret);
    const [[id, value]] = (await stored()) as [[string, unknown]];
    expect(id).toBe("n1");
    expect(ArrayBuffer.isView(value)).toBe(true);
    const bytes = Buffer.from((value as Uint8Array).buffer);
    expect(bytes.includes(Buffer.from(secret))).toBe(false);
    expect(bytes.includes(Buffer.from("2026"))).toBe(false);
    await index.closeSearchIndex();

    const next = openSpace({ key, from: workspace });
    await next.index.loadSearchIndex();
    expect(next.index.indexedText("n1")).toBe(secret);
  });

  it("writes nothing for a space that has an envelope but no key in memory", async () => {
    const { index } = openSpace({ locked: true });
    await expect(index.putText("n1", "private")).rejects.toThrow(
      tr("the-space-is-locked-storage-cannot-be-opened-without-a-key"),
    );
    expect(index.indexedText("n1")).toBe("private");
    expect(await stored()).toEqual([]);
  });

  it("re-seals a text stored in the clear before the space got its key", async () => {
    const plain = openSpace();
    await plain.index.putText("n1", "from before the password");
    await plain.index.closeSearchIndex();
    const key = await newKey();
    const sealed = openSpace({ key, from: plain.workspace });
    await sealed.index.loadSearchIndex();
    await sealed.index.closeSearchIndex();
    expect(sealed.index.indexedText("n1")).toBe("from before the password");
    const [[, value]] = (await stored()) as [[string, unknown]];
    expect(ArrayBuffer.isView(value)).toBe(true);
  });

  it("tells which notes' texts changed since a version, or that it is too long ago to say", async () => {
    const { index } = openSpace();
    const start = index.indexedTextVersion();
    await index.putText("a", "one");
    await index.putText("b", "two");
    await index.putText("a", "one");
    expect(index.indexedTextsChangedSince(start)?.sort()).toEqual(["a", "b"]);
    const mid = index.indexedTextVersion();
    await index.removeText("b");
    await index.removeText("never written");
    expect(index.indexedTextsChangedSince(mid)).toEqual(["b"]);
    expect(index.indexedTextsChangedSince(index.indexedTextVersion())).toEqual([]);
    await Promise.all(Array.from({ length: 600 }, (_, i) => index.putText(`n${i}`, `text ${i}`)));
    expect(index.indexedTextsChangedSince(mid)).toBeNull();
    const late = index.indexedTextVersion();
    await index.putText("a", "changed");
    expect(index.indexedTextsChangedSince(late)).toEqual(["a"]);
  });

  it("commits overlapping writes of one note in the order they were given", async () => {
    const { index } = openSpace({ key: await newKey() });
    // The first text takes far longer to seal: without a queue it would commit last.
    const writes = [index.putText("n1", "x".repeat(4_000_000)), index.putText("n1", "latest")];
    await Promise.all(writes);
    const { values } = await raw();
    expect(values).toHaveLength(1);
    expect((values[0] as Uint8Array).byteLength).toBeLessThan(100);
    expect(index.indexedText("n1")).toBe("latest");
  });

  it.each([
    ["with the engine's error", () => refuseCommits(SEARCH_STORE), QUOTA_MESSAGE],
    [
      "with the fixed message when the abort carries none",
      () => abortCommitsSilently(SEARCH_STORE),
      SEARCH_WRITE_FAILED,
    ],
  ])("rejects a write rolled back at commit %s", async (_case, refuse, message) => {
    const { index } = openSpace();
    await index.putText("n0", "kept");
    const undo = refuse();
    try {
      await expect(index.putText("n1", "lost")).rejects.toThrow(message);
    } finally {
      undo();
    }
    expect(await stored()).toEqual([["n0", "kept"]]);
    // Memory still holds the text: search works, the next load refills the store.
    expect(index.indexedText("n1")).toBe("lost");
  });

  it("rejects every operation with the storage's error when the database cannot be opened", async () => {
    const { index } = openSpace();
    const failing = new Error("disk on fire");
    (globalThis as { indexedDB: unknown }).indexedDB = {
      open: () => {
        const request: Record<string, unknown> = { error: failing };
        setTimeout(() => (request.onerror as () => void)(), 0);
        return request;
      },
    };
    await expect(index.loadSearchIndex()).rejects.toThrow("disk on fire");
    await expect(index.putText("n1", "t")).rejects.toThrow("disk on fire");
  });
});

describe("loading", () => {
  it("refills from the bodies every record sealed under another key, one body at a time", async () => {
    const oldKey = await newKey();
    const key = await newKey();
    const first = openSpace({ key });
    const ids = ["a", "b", "c"].map((t) => first.workspace.createNote({ title: t }).id);
    for (const id of ids) await writeBody(first.store, id, `body of ${id}`);
    const stale = openSpace({ key: oldKey, from: first.workspace });
    for (const id of ids) await stale.index.putText(id, "stale text");
    await stale.index.closeSearchIndex();

    const page = openSpace({ key, from: first.workspace });
    let open = 0;
    let most = 0;
    const borrow = page.store.withNoteBody;
    const spy = vi.spyOn(page.store, "withNoteBody");
    spy.mockImplementation(async (id, reader) => {
      most = Math.max(most, ++open);
      try {
        return await borrow(id, reader);
      } finally {
        open--;
      }
    });
    const index = createSearchIndex({
      spaceId: SPACE,
      workspace: page.workspace,
      spaceKey: () => key,
      isSpaceLocked: () => true,
      withNoteBody: page.store.withNoteBody,
    });
    await index.loadSearchIndex();
    expect(ids.map((id) => index.indexedText(id))).toEqual(ids.map((id) => `body of ${id}`));
    expect(most).toBe(1);
    expect(ids.some((id) => page.store.noteBodyLoaded(id))).toBe(false);
    await index.closeSearchIndex();

    const again = openSpace({ key, from: first.workspace });
    const borrowed = vi.spyOn(again.store, "withNoteBody");
    await again.index.loadSearchIndex();
    expect(again.index.indexedText(ids[1]!)).toBe(`body of ${ids[1]}`);
    expect(borrowed).not.toHaveBeenCalled();
  });

  it("keeps what this page writes while the load reads", async () => {
    const first = openSpace();
    await first.index.putText("a", "A");
    await first.index.putText("c", "C");
    await first.index.closeSearchIndex();

    const page = openSpace({ from: first.workspace });
    const loading = page.index.loadSearchIndex();
    const writes = [page.index.putText("b", "B"), page.index.putText("c", "C2")];
    await Promise.all([loading, ...writes]);
    expect(["a", "b", "c"].map((id) => page.index.indexedText(id))).toEqual(["A", "B", "C2"]);
    expect(await stored()).toEqual([
      ["a", "A"],
      ["b", "B"],
      ["c", "C2"],
    ]);
  });

  it("pairs keys with their own values while another window writes", async () => {
    const first = openSpace();
    await first.index.putText("a", "A");
    await first.index.putText("c", "C");
    const other = openSpace({ from: first.workspace });
    for (let round = 0; round < 5; round++) {
      const page = openSpace({ from: first.workspace });
      const loading = page.index.loadSearchIndex();
      await other.index.putText(`b${round}`, `B${round}`);
      await loading;
      for (const id of ["a", "c", ...Array.from({ length: round + 1 }, (_, i) => `b${i}`)]) {
        const text = page.index.indexedText(id);
        if (text !== "") expect(text).toBe(id.toUpperCase());
      }
      expect(page.index.indexedText("c")).toBe("C");
      await page.index.closeSearchIndex();
    }
  });

  it("skips a body that cannot be read and fills the others", async () => {
    const key = await newKey();
    const first = openSpace({ key });
    const good = first.workspace.createNote({ title: "good" }).id;
    const bad = first.workspace.createNote({ title: "bad" }).id;
    await writeBody(first.store, good, "readable");
    const foreign = openSpace({ key: await newKey(), from: first.workspace });
    await writeBody(foreign.store, bad, "under another key");

    const page = openSpace({ key, from: first.workspace });
    await page.index.loadSearchIndex();
    expect(page.index.indexedText(good)).toBe("readable");
    expect(page.index.indexedText(bad)).toBe("");
  });
});

describe("loading in the background", () => {
  const ids = Array.from({ length: 1200 }, (_, i) => `n${String(i).padStart(4, "0")}`);
  async function storedTexts() {
    const first = openSpace();
    await Promise.all(ids.map((id) => first.index.putText(id, `text ${id}`)));
    await first.index.closeSearchIndex();
    return openSpace({ from: first.workspace });
  }

  it("opens the newest records first and tells readers before the oldest are read", async () => {
    const page = await storedTexts();
    const firstTold = new Promise<string[]>((resolve) =>
      page.index.subscribeIndexedText(() =>
        resolve([page.index.indexedText(ids.at(-1)!), page.index.indexedText(ids[0]!)]),
      ),
    );
    await page.index.beginLoadingSearchIndex();
    expect(await firstTold).toEqual(["text n1199", ""]);
    await page.index.searchIndexLoaded();
    expect(ids.filter((id) => page.index.indexedText(id) !== `text ${id}`)).toEqual([]);
  });

  it("stops at a close, and never opens the database again under its deletion", async () => {
    const page = await storedTexts();
    const closed = new Promise<void>((resolve) =>
      page.index.subscribeIndexedText(() => resolve(page.index.closeSearchIndex())),
    );
    await page.index.beginLoadingSearchIndex();
    await closed;
    await deleteDatabase(DB, true);
    await page.index.searchIndexLoaded();
    expect((await indexedDB.databases()).map((d) => d.name)).not.toContain(DB);
  });
});

describe("searchDocs", () => {
  it("lists every note newest first with its indexed text, archived and trashed included", async () => {
    const { workspace, index } = openSpace();
    const old = workspace.createNote({ title: "Old plan" });
    const archived = workspace.createNote({ title: "Archived" });
    const trashed = workspace.createNote({ title: "Trashed", tags: ["x"] });
    workspace.archiveNote(archived.id);
    workspace.trashNote(trashed.id);
    await index.putText(old.id, "Plan for 2024");
    const docs = index.searchDocs();
    expect(docs.map((d) => [d.id, d.text])).toEqual([
      [trashed.id, ""],
      [archived.id, ""],
      [old.id, "Plan for 2024"],
    ]);
    expect(docs[0]!.tags).toEqual(["x"]);
    expect(search(docs, "plan 2024").map((h) => [h.id, h.score])).toEqual([[old.id, 12]]);
    // Unchanged notes keep their documents, so the search reuses what it folded.
    expect(index.searchDocs()[2]).toBe(docs[2]);
    await index.putText(old.id, "Plan for 2025");
    expect(index.searchDocs()[2]!.text).toBe("Plan for 2025");
  });
  it("follows every change of the notes and their texts, a few or many between two reads", async () => {
    let seed = 5;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const { workspace: ws, index } = openSpace();
    const texts = new Map<string, string>();
    const pick = () => {
      const notes = ws.listNotes();
      return notes[Math.floor(random() * notes.length)]!.id;
    };
    for (let i = 0; i < 30; i++) ws.createNote({ title: `n${i}` });
    const steps: (() => unknown)[] = [
      () => ws.createNote({ title: `new ${random()}` }),
      () => ws.updateNote(pick(), { title: `renamed ${random()}` }),
      () => ws.updateNote(pick(), { tags: [`t${Math.floor(random() * 3)}`] }),
      () => ws.trashNote(pick()),
      () => ws.restoreNote(pick()),
      () => ws.purgeNote(pick()),
      () => ws.createTask({ title: "not a note" }),
      () => {
        const id = pick();
        const text = `text ${random()}`;
        texts.set(id, text);
        return index.putText(id, text);
      },
      () => {
        const id = pick();
        texts.delete(id);
        return index.removeText(id);
      },
    ];
    for (let round = 0; round < 120; round++) {
      if (round === 60)
        ws.transact(() => {
          for (let i = 0; i < 100; i++) ws.createNote({ title: `bulk ${i}` });
        });
      for (let n = 1 + Math.floor(random() * 3); n > 0; n--)
        await steps[Math.floor(random() * steps.length)]!();
      expect(
        index.searchDocs().map((d) => [d.id, d.title, d.tags, d.text]),
        `round ${round}`,
      ).toEqual(ws.listNotes().map((n) => [n.id, n.title, n.tags, texts.get(n.id) ?? ""]));
    }
  });

  it("finds titles while the index opens, and each text once it is open or gone", async () => {
    const first = openSpace();
    const garden = first.workspace.createNote({ title: "Garden" });
    const shopping = first.workspace.createNote({ title: "Shopping" });
    await first.index.putText(garden.id, "Garden\nplant tomatoes");
    await first.index.putText(shopping.id, "Shopping\ntomatoes and bread");
    await first.index.closeSearchIndex();
    const { index } = openSpace({ from: first.workspace });
    const hits = (query: string) =>
      search(index.searchDocs(), query)
        .map((h) => h.id)
        .sort();
    expect(hits("garden")).toEqual([garden.id]);
    expect(hits("tomatoes")).toEqual([]);
    await index.beginLoadingSearchIndex();
    await index.searchIndexLoaded();
    expect(hits("tomatoes")).toEqual([garden.id, shopping.id].sort());
    await index.removeText(shopping.id);
    expect(hits("tomatoes")).toEqual([garden.id]);
    await index.putText(shopping.id, "Shopping\nbread only");
    expect(hits("bread")).toEqual([shopping.id]);
  });
});

describe("notes the space no longer has", () => {
  it("forget their texts: a purge heard from another device at once, one missed at the next lone start", async () => {
    const { workspace, index } = openSpace();
    const [kept, heard, missed] = ["Kept", "Heard", "Missed"].map((title) =>
      workspace.createNote({ title }),
    );
    for (const note of [kept!, heard!, missed!])
      await index.putText(note.id, `${note.title} pin 4711`);
    const elsewhere = new Workspace(SPACE);
    Y.applyUpdate(elsewhere.doc, Y.encodeStateAsUpdate(workspace.doc));
    const before = Y.encodeStateVector(elsewhere.doc);
    elsewhere.purgeNote(heard!.id);
    Y.applyUpdate(workspace.doc, Y.encodeStateAsUpdate(elsewhere.doc, before), "remote");
    await index.closeSearchIndex();
    expect(index.indexedText(heard!.id)).toBe("");
    expect((await stored()).map(([id]) => id)).toEqual([kept!.id, missed!.id]);

    // Purged elsewhere while this device was away: the next page never hears of it.
    elsewhere.purgeNote(missed!.id);
    const next = openSpace({ from: elsewhere });
    await next.index.loadSearchIndex();
    await next.index.removeOrphanTexts();
    expect(search(next.index.searchDocs(), "4711").map((hit) => hit.id)).toEqual([kept!.id]);
    expect(await stored()).toEqual([[kept!.id, "Kept pin 4711"]]);
  });
});

describe("marks of notes held for editing", () => {
  it("stay on disk until their release, which waits for the text written before it", async () => {
    const { index } = openSpace();
    const release = index.holdText("a");
    const again = index.holdText("a");
    await index.closeSearchIndex();
    expect(await index.pendingTexts()).toEqual(["a"]);
    release();
    void index.putText("a", "alpha");
    again();
    await index.closeSearchIndex();
    // The mark is a record of the store too: none is left.
    expect(await stored()).toEqual([["a", "alpha"]]);
    // Another page's marks are taken off only by a catch-up; one held here is not.
    index.holdText("b");
    index.settlePendingText("b");
    await index.closeSearchIndex();
    expect(await index.pendingTexts()).toEqual(["b"]);
  });
});

describe("closing", () => {
  it("lets the database be deleted strictly, and the next write opens it again", async () => {
    const { index } = openSpace();
    await index.putText("a", "A");
    await expect(deleteDatabase(DB, true)).rejects.toThrow(
      tr("close-other-mivo-tabs-and-press-try-again"),
    );
    await index.closeSearchIndex();
    await deleteDatabase(DB, true);
    await index.putText("b", "B");
    expect(await stored()).toEqual([["b", "B"]]);
  });
});

/** Aborts, with no error, every transaction that puts or deletes in `storeName`. */
function abortCommitsSilently(storeName: string): () => void {
  const proto = IDBObjectStore.prototype as unknown as Record<string, unknown>;
  const originals = { put: proto.put, delete: proto.delete } as Record<
    string,
    (...a: unknown[]) => IDBRequest
  >;
  for (const method of ["put", "delete"] as const) {
    proto[method] = function (this: IDBObjectStore, ...args: unknown[]) {
      const request = originals[method]!.apply(this, args);
      if (this.name === storeName) {
        request.addEventListener("success", () => this.transaction.abort());
      }
      return request;
    };
  }
  return () => {
    proto.put = originals.put;
    proto.delete = originals.delete;
  };
}
