import { beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { Workspace } from "@mivo/core";
import { followNoteBody } from "../src/storage/followNoteBody";
import {
  createLocalStore,
  RESTING_BODIES,
  type OpenedNoteBody,
  type SyncHooks,
} from "../src/storage/localStore";
import type { StorageFailureScope } from "../src/storage/storageFailure";
import { tr } from "../src/i18n";
import {
  deletionBlocked,
  freshIndexedDB,
  newKey,
  openRaw,
  readRaw,
  refuseCommits,
  writeRaw,
} from "./idbKit";

const SPACE = "01HV0000000000000000000000";

beforeEach(() => {
  freshIndexedDB();
});

interface Setup {
  key?: CryptoKey | null;
  locked?: boolean;
  spaceId?: string;
  loadTimeoutMs?: number;
}

function setup({ key = null, locked = false, spaceId = SPACE, loadTimeoutMs }: Setup = {}) {
  const calls: string[] = [];
  const sync: SyncHooks = {
    stopSync: () => calls.push("stopSync"),
    attachNoteToSync: (id) => calls.push(`attach ${id}`),
    detachNoteFromSync: (id) => calls.push(`detach ${id}`),
  };
  const failures: Array<{ scope: StorageFailureScope; message: string }> = [];
  const workspace = new Workspace(spaceId);
  const store = createLocalStore({
    spaceId,
    workspace,
    spaceKey: () => key,
    isSpaceLocked: () => locked,
    sync,
    reportFailure: (scope, error) => {
      calls.push("report");
      failures.push({ scope, message: (error as Error).message });
    },
    ...(loadTimeoutMs === undefined ? {} : { loadTimeoutMs }),
  });
  return { store, workspace, calls, failures };
}

/** A factory whose opens never answer, as some web views and private windows behave. */
function silentIndexedDB(): void {
  (globalThis as { indexedDB: unknown }).indexedDB = {
    open: () => new EventTarget(),
    deleteDatabase: () => new EventTarget(),
    databases: () => Promise.resolve([]),
  };
}

describe("choosing a store", () => {
  it("is encrypted when the key is in memory, plain without an envelope, refused when locked", async () => {
    const encrypted = setup({ key: await newKey(), locked: true });
    await encrypted.store.initRootPersistence();
    const { values } = await readRaw(encrypted.store.ROOT_DB);
    // An empty document's first load writes nothing, in either kind of store.
    expect(values).toEqual([]);

    const plain = setup({ spaceId: "plain-space" });
    await plain.store.initRootPersistence();
    expect((await readRaw(plain.store.ROOT_DB)).values).toEqual([]);
    plain.workspace.createNote({ title: "t" });
    await plain.store.rootPersistenceBarrier();
    expect((await readRaw(plain.store.ROOT_DB)).values).toHaveLength(1);

    const locked = setup({ locked: true });
    expect(() => locked.store.initRootPersistence()).toThrow(
      tr("the-space-is-locked-storage-cannot-be-opened-without-a-key"),
    );
    expect(() => locked.store.openNoteBody("n1")).toThrow(
      tr("the-space-is-locked-storage-cannot-be-opened-without-a-key"),
    );
  });

  it("an encrypted store's failure stops sync before it is reported, with its scope", async () => {
    const { store, workspace, calls, failures } = setup({ key: await newKey() });
    await store.initRootPersistence();
    const body = store.openNoteBody("n1");
    await body.loaded;
    await store.rootPersistenceBarrier();
    const undo = refuseCommits("updates");
    body.md.insert(0, "x");
    await expect(body.durable()).rejects.toThrow();
    workspace.createNote({ title: "t" });
    await expect(store.rootPersistenceBarrier()).rejects.toThrow();
    undo();
    expect(calls.filter((c) => c === "stopSync" || c === "report")).toEqual([
      "stopSync",
      "report",
      "stopSync",
      "report",
    ]);
    expect(failures.map((f) => f.scope)).toEqual([
      { kind: "note", noteId: "n1" },
      { kind: "root" },
    ]);
  });
});

describe("loading with a time-out", () => {
  it("the root of a store that never answers fails after the time-out", async () => {
    silentIndexedDB();
    const { store } = setup();
    await expect(store.initRootPersistence(30)).rejects.toThrow(
      tr("local-storage-did-not-answer-in-time-data-not-loaded"),
    );
    await expect(store.rootPersistenceBarrier()).rejects.toThrow(tr("storage-did-not-open"));
  });

  it("a body that never loads rejects `withNoteBody` instead of hanging", async () => {
    silentIndexedDB();
    const { store } = setup({ loadTimeoutMs: 30 });
    const reader = vi.fn();
    await expect(store.withNoteBody("n1", reader)).rejects.toThrow(
      tr("local-storage-did-not-answer-in-time-data-not-loaded"),
    );
    expect(reader).not.toHaveBeenCalled();
    expect(store.noteBodyLoaded("n1")).toBe(false);
  });

  it("a plain body whose database refuses to open rejects its load at once", async () => {
    const refused = new DOMException("disk gone", "UnknownError");
    (globalThis as { indexedDB: unknown }).indexedDB = {
      open: () => {
        const request = Object.assign(new EventTarget(), { error: refused });
        setTimeout(() => request.dispatchEvent(new Event("error")));
        return request;
      },
    };
    const { store, failures } = setup();
    await expect(store.withNoteBody("n1", () => "read")).rejects.toThrow("disk gone");
    expect(store.noteBodyLoaded("n1")).toBe(false);
    // Not being able to open is the loader's to show, not a lost write.
    expect(failures).toEqual([]);
  });

  it("the barrier is refused before any root store exists", async () => {
    const { store } = setup();
    await expect(store.rootPersistenceBarrier()).rejects.toThrow(tr("storage-did-not-open"));
  });
});

describe("note bodies", () => {
  it.each([
    { kind: "plain", key: async () => null },
    { kind: "encrypted", key: () => newKey() },
  ])("$kind: text written, closed at once and reopened survives", async ({ key }) => {
    const k = await key();
    const first = setup({ key: k });
    const body = first.store.openNoteBody("n1");
    await body.loaded;
    body.md.insert(0, "hello");
    await first.store.closeNoteBody("n1");
    expect(first.calls).toEqual(["attach n1", "detach n1"]);

    const second = setup({ key: k });
    const text = await second.store.withNoteBody("n1", (md) => md.toString());
    expect(text).toBe("hello");
  });

  it("withNoteBody leaves an open note open and closes a closed one even when the reader throws", async () => {
    const { store } = setup();
    const open = store.openNoteBody("open");
    await open.loaded;
    await store.withNoteBody("open", () => undefined);
    expect(store.noteBodyLoaded("open")).toBe(true);

    await expect(
      store.withNoteBody("closed", () => {
        throw new Error("reader failed");
      }),
    ).rejects.toThrow("reader failed");
    expect(store.noteBodyLoaded("closed")).toBe(false);
  });

  it.each([
    { kind: "plain", key: async () => null },
    { kind: "encrypted", key: () => newKey() },
  ])(
    "$kind: a borrow that ends leaves a body opened during it open, and overlapping borrows keep theirs",
    async ({ key }) => {
      const k = await key();
      const first = setup({ key: k });
      await first.store.withNoteBody("n1", (md) => md.insert(0, "hello"));

      let endBorrow = () => {};
      const borrowing = new Promise<void>((started) => {
        void first.store.withNoteBody(
          "n1",
          () =>
            new Promise<void>((resolve) => {
              endBorrow = resolve;
              started();
            }),
        );
      });
      await borrowing;
      const opened = first.store.openNoteBody("n1");
      await opened.loaded;
      endBorrow();
      await first.store.withNoteBody("n2", () => undefined);
      opened.md.insert(5, " world");
      await opened.durable();
      opened.md.insert(11, "!");

      // Two borrows of a closed note: the one that ends first must not close the other's body.
      let endOuter = () => {};
      const outer = first.store.withNoteBody(
        "n3",
        (md) =>
          new Promise<void>((resolve) => {
            endOuter = () => {
              md.insert(md.length, " after");
              resolve();
            };
          }),
      );
      await first.store.withNoteBody("n3", (md) => md.insert(0, "inner"));
      endOuter();
      await outer;
      expect(first.store.noteBodyLoaded("n3")).toBe(false);
      expect(first.store.noteBodyLoaded("n1")).toBe(true);
      await first.store.closeAllPersistence();

      const second = setup({ key: k });
      expect(await second.store.withNoteBody("n1", (md) => md.toString())).toBe("hello world!");
      expect(await second.store.withNoteBody("n3", (md) => md.toString())).toBe("inner after");
    },
  );

  it("a body rests when its last view leaves and closes once enough others rest; its text stays", async () => {
    const first = setup();
    const { store, calls } = first;
    const editor = store.openNoteBody("n1");
    const preview = store.openNoteBody("n1");
    await editor.loaded;
    editor.md.insert(0, "kept");
    await editor.release();
    await editor.release();
    expect(store.noteBodyLoaded("n1")).toBe(true);
    await preview.release();
    expect(store.noteBodyLoaded("n1")).toBe(true);
    expect(calls).not.toContain("detach n1");

    for (let i = 0; i < RESTING_BODIES; i++) {
      const other = store.openNoteBody(`o${i}`);
      await other.loaded;
      await other.release();
    }
    expect(store.noteBodyLoaded("n1")).toBe(false);
    expect(calls).toContain("detach n1");
    expect(store.noteBodyLoaded(`o0`)).toBe(true);
    expect(await setup().store.withNoteBody("n1", (md) => md.toString())).toBe("kept");
  });

  it("a view leaving closes no body another holds, and a borrowed resting body rests again", async () => {
    const { store } = setup();
    await store.openNoteBody("held").loaded;
    const view = store.openNoteBody("held");
    await view.loaded;
    await view.release();
    const resting = store.openNoteBody("resting");
    await resting.loaded;
    await resting.release();
    await store.withNoteBody("resting", (md) => md.insert(0, "lent"));
    expect(store.noteBodyLoaded("resting")).toBe(true);
    for (let i = 0; i < RESTING_BODIES - 1; i++) {
      const other = store.openNoteBody(`o${i}`);
      await other.loaded;
      await other.release();
    }
    expect(store.noteBodyLoaded("held")).toBe(true);
    expect(store.noteBodyLoaded("resting")).toBe(true);
  });

  /** Lets `count` other bodies rest, so that older resting ones close. */
  async function restOthers(store: ReturnType<typeof setup>["store"], count = RESTING_BODIES) {
    for (let i = 0; i < count; i++) {
      const other = store.openNoteBody(`other${i}`);
      await other.loaded;
      await other.release();
    }
  }

  it("a view's late release after its body was closed and opened again leaves the new holder's open", async () => {
    const { store } = setup();
    const gone = store.openNoteBody("n1");
    await gone.loaded;
    // The note's data went (a purge) while its view was still up; a restore opens it again.
    await store.deleteNoteBodyData("n1");
    const shown = store.openNoteBody("n1");
    await shown.loaded;
    await gone.release();
    await restOthers(store);
    expect(store.noteBodyLoaded("n1")).toBe(true);
    shown.md.insert(0, "typed");
    await shown.durable();
    expect(await setup().store.withNoteBody("n1", (md) => md.toString())).toBe("typed");
  });

  it("a view following a body a merge replaced holds the replacement, and lets go of it when it stops", async () => {
    const { store, workspace } = setup();
    const used: OpenedNoteBody[] = [];
    const stop = followNoteBody(store.openNoteBody, "n1", (body) => void used.push(body));
    await used[0]!.loaded;
    const other = new Workspace(SPACE);
    other.doc.clientID = workspace.doc.clientID + 1;
    other.noteBody("n1");
    Y.applyUpdate(workspace.doc, Y.encodeStateAsUpdate(other.doc), "remote");
    await used[0]!.replaced;
    expect(used).toHaveLength(2);
    await used[1]!.loaded;
    await restOthers(store);
    expect(store.noteBodyLoaded("n1")).toBe(true);
    stop();
    await restOthers(store);
    expect(store.noteBodyLoaded("n1")).toBe(false);
  });

  it("the barrier of a closed body refuses; reopened, it answers for the new store", async () => {
    const { store } = setup();
    const body = store.openNoteBody("n1");
    await body.loaded;
    await store.closeNoteBody("n1");
    // An update sync applies now is written nowhere: the barrier must not count it as on disk.
    body.md.insert(0, "remote");
    await expect(body.durable()).rejects.toThrow(tr("storage-did-not-open"));
    await store.openNoteBody("n1").loaded;
    await body.durable();
    expect(await setup().store.withNoteBody("n1", (md) => md.toString())).toBe("remote");
  });

  it("noteBodyLoaded is false after the body's document was replaced, until opened again", async () => {
    const { store, workspace } = setup();
    await store.openNoteBody("n1").loaded;
    expect(store.noteBodyLoaded("n1")).toBe(true);
    workspace.doc.transact(() => workspace.bodies.set("n1", new Y.Doc({ guid: "mivo:note:n1" })));
    expect(store.noteBodyLoaded("n1")).toBe(false);
    await store.openNoteBody("n1").loaded;
    expect(store.noteBodyLoaded("n1")).toBe(true);
  });

  it.each([
    ["plain", false],
    ["encrypted", true],
  ])(
    "a body in a %s store, its document replaced by a merge: the store moves and keeps what is typed",
    async (_kind, encrypted) => {
      const key = encrypted ? await newKey() : null;
      const { store, workspace, calls } = setup({ key });
      const body = store.openNoteBody("n1");
      await body.loaded;
      body.md.insert(0, "before ");
      // Another device recorded its own body for the note; its entry wins the merge.
      const other = new Workspace(SPACE);
      other.doc.clientID = workspace.doc.clientID + 1;
      other.noteBody("n1");
      let told = false;
      void body.replaced.then(() => (told = true));
      Y.applyUpdate(workspace.doc, Y.encodeStateAsUpdate(other.doc), "remote");
      const live = workspace.bodies.get("n1")!;
      expect(live).not.toBe(body.md.doc);
      await body.replaced;
      expect(told).toBe(true);
      expect(calls.filter((c) => c.startsWith("attach"))).toEqual(["attach n1", "attach n1"]);
      // The view has not opened the body again yet and goes on typing into what it holds.
      body.md.insert(body.md.length, "after");
      const reopened = store.openNoteBody("n1");
      await reopened.loaded;
      expect(reopened.md.doc).toBe(live);
      expect(reopened.md.toString()).toBe("before after");
      await store.closeAllPersistence();
      const again = setup({ key });
      expect(await again.store.withNoteBody("n1", (md) => md.toString())).toBe("before after");
    },
  );

  it("a borrow whose body a merge replaces while it loads reads the replacement", async () => {
    const first = setup();
    await first.store.withNoteBody("n1", (md) => md.insert(0, "stored"));
    const { store, workspace } = setup();
    const reading = store.withNoteBody("n1", (md) => md.toString());
    const other = new Workspace(SPACE);
    other.doc.clientID = workspace.doc.clientID + 1;
    other.noteBody("n1");
    Y.applyUpdate(workspace.doc, Y.encodeStateAsUpdate(other.doc), "remote");
    expect(await reading).toBe("stored");
  });

  it("noteBodyLoaded is false for a body whose encrypted store failed to load", async () => {
    const { store } = setup({ key: await newKey() });
    const other = setup({ key: await newKey() });
    const foreign = other.store.openNoteBody("n1");
    await foreign.loaded;
    foreign.md.insert(0, "under another key");
    await other.store.closeNoteBody("n1");
    await expect(store.openNoteBody("n1").loaded).rejects.toThrow(
      tr("part-of-the-encrypted-data-is-damaged-or-written-with-another-key"),
    );
    expect(store.noteBodyLoaded("n1")).toBe(false);
  });

  it("deleteNoteBodyData closes the store first, so the database really goes", async () => {
    const { store } = setup();
    const body = store.openNoteBody("n1");
    await body.loaded;
    body.md.insert(0, "gone");
    await store.deleteNoteBodyData("n1");
    expect((await indexedDB.databases()).map((d) => d.name)).not.toContain(store.noteDbName("n1"));
  });

  it("closeAllPersistence lets a strict wipe go through", async () => {
    const { store } = setup({ key: await newKey() });
    await store.initRootPersistence();
    await store.openNoteBody("n1").loaded;
    await store.closeAllPersistence();
    await store.wipeLocalData(["n1"]);
    expect(await indexedDB.databases()).toEqual([]);
  });

  it("a wipe while a plain store is open is refused", async () => {
    const { store } = setup();
    await store.initRootPersistence();
    await expect(store.wipeLocalData([])).rejects.toThrow(
      tr("close-other-mivo-tabs-and-press-try-again"),
    );
  });

  it("a wipe by the page alone with its space waits for a connection that closes late", async () => {
    const { store } = setup();
    await writeRaw(store.ROOT_DB, ["old"]);
    // As a page going away holds it: no answer to the version change, closed some time after.
    const held = await openRaw(store.ROOT_DB);
    const wasBlocked = deletionBlocked();
    const wiped = store.wipeLocalData([], true);
    await wasBlocked;
    held.close();
    await wiped;
    expect((await indexedDB.databases()).map((d) => d.name)).not.toContain(store.ROOT_DB);
  });
});
