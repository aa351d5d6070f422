import { beforeEach, describe, expect, it, vi } from "vitest";
import { Workspace, type NoteMeta, type VaultSpaceEnvelope } from "@mivo/core";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import { signedOutAccount } from "./fixtures/signedOutAccount";
import { freshIndexedDB, openRaw, readRaw, writeRaw } from "./idbKit";
import { RECORDS_DB, RECORD_COPIES } from "../src/storage/recordsDb";
import {
  recordsKept,
  removeRecord,
  restoreLostRecords,
  writeRecord,
} from "../src/storage/durableRecords";
import { foldsKey, forgetNoteFolds } from "../src/storage/foldRecords";
import { removeOrphanNoteBodies } from "../src/storage/orphanBodies";
import { DeletionBlockedError } from "../src/storage/databases";
import { createLocalStore, type LocalStore, type OpenedNoteBody } from "../src/storage/localStore";
import { createSearchIndex } from "../src/storage/searchIndex";
import {
  createDataLifecycle,
  holdsContent,
  purgeExpiredQuarantine,
  purgeQuarantinedSpace,
  type AccountHooks,
  type DataLifecycleDeps,
} from "../src/storage/lifecycle";
import { clearPurgeBlock, purgeBlock, subscribePurgeBlock } from "../src/storage/purgeBlock";
import { listSpaces, setPageReloader } from "../src/storage/spaces";
import { isSpaceLocked, spaceEnvelope, writeSpaceEnvelope } from "../src/storage/keyStore";
import { quarantinedSpaces, QUARANTINE_KEY } from "../src/storage/quarantine";
import { pendingRevocations, queueRevocation } from "../src/publish/pagePublishing";
import { tr } from "../src/i18n";
import { createNoteLinks } from "../src/notes/linkIndex";
import { createWikiTargetOpener } from "../src/shell/wikiTarget";

const SPACE = "01HV0000000000000000000000";
const OTHER = "01HV0000000000000000000001";
const DAY = 86_400_000;
const NOW = Date.parse("2026-03-31T12:00:00.000Z");
const envelope: VaultSpaceEnvelope = { v: 2, vault: { iv: "iv", wrapped: "w" }, nameSalt: "salt" };
const published = (slug: string) => ({
  slug,
  publishedAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  contentHash: "0".repeat(64),
});

let storage: MemoryStorage;
let reloads: number;

beforeEach(() => {
  freshIndexedDB();
  storage = freshLocalStorage();
  storage.setItem(
    "mivo:spaces",
    JSON.stringify([
      { id: SPACE, name: "Open", added: "t" },
      { id: OTHER, name: "Other", added: "t" },
    ]),
  );
  storage.setItem("mivo:activeSpace", SPACE);
  reloads = 0;
  setPageReloader(() => reloads++);
  clearPurgeBlock();
});

/** The note ids the search database holds, read through a connection of its own. */
async function storedIndexIds(): Promise<string[]> {
  const { keys } = await readRaw(`mivo:${SPACE}:search`, "text");
  return keys.map(String).sort();
}

/** The databases of spaces and notes; the installation's own records are not among them. */
async function databaseNames(): Promise<string[]> {
  return (await indexedDB.databases())
    .map((info) => info.name!)
    .filter((name) => name !== RECORDS_DB)
    .sort();
}

/** Revocation by slug: a slug listed in `failing` fails with its message (empty: no message). */
function fakePublishing(workspace: Workspace, failing: Record<string, string> = {}) {
  const calls: string[] = [];
  return {
    calls,
    revokeNotePublication: async (note: NoteMeta) => {
      if (!note.published) return;
      const slug = note.published.slug;
      calls.push(`revoke ${slug}`);
      if (slug in failing) throw failing[slug] ? new Error(failing[slug]) : "offline";
      workspace.updateNote(note.id, { published: undefined });
    },
    queueRevocation: async (slug: string) => {
      calls.push(`queue ${slug}`);
    },
  };
}

function setup(
  options: Partial<DataLifecycleDeps> & { now?: number; failing?: Record<string, string> } = {},
) {
  const workspace = new Workspace(SPACE, { now: () => options.now ?? NOW });
  const calls: string[] = [];
  const failures: string[] = [];
  const store: LocalStore = createLocalStore({
    spaceId: SPACE,
    workspace,
    spaceKey: () => null,
    isSpaceLocked: () => false,
    sync: { stopSync: () => {}, attachNoteToSync: () => {}, detachNoteFromSync: () => {} },
  });
  const index = createSearchIndex({
    spaceId: SPACE,
    workspace,
    spaceKey: () => null,
    isSpaceLocked: () => false,
    withNoteBody: store.withNoteBody,
  });
  const publishing = fakePublishing(workspace, options.failing);
  const lifecycle = createDataLifecycle({
    store,
    search: {
      putText: index.putText,
      removeText: index.removeText,
      closeSearchIndex: async () => {
        calls.push("closeSearchIndex");
        await index.closeSearchIndex();
      },
    },
    publishing,
    account: signedOutAccount,
    stopSync: () => calls.push("stopSync"),
    leaveSpaceAlone: async (spaceId) => void calls.push(`leaveSpaceAlone ${spaceId}`),
    reportFailure: (_scope, error) => failures.push((error as Error).message),
    ...options,
  });
  return { workspace, store, index, lifecycle, calls, failures, publishing };
}

/** A note with a stored body, as a person would have made it. */
async function storedNote(
  ctx: ReturnType<typeof setup>,
  text: string,
  fields: Partial<NoteMeta> = {},
): Promise<string> {
  const note = await ctx.lifecycle.createNoteWithBody(text);
  if (Object.keys(fields).length > 0) ctx.workspace.updateNote(note.id, fields);
  return note.id;
}

describe("createNoteWithBody", () => {
  it("keeps the text on disk and indexes it; title and tags come from the text unless given", async () => {
    const first = setup();
    await first.store.initRootPersistence();
    const parsed = await first.lifecycle.createNoteWithBody("---\ntags: [a]\n---\n# Plan\nbody");
    const named = await first.lifecycle.createNoteWithBody("# Ignored", { title: "Given" });
    const empty = await first.lifecycle.createNoteWithBody("", {
      archived: true,
      linkedTaskId: "t1",
    });
    expect([parsed.title, parsed.tags]).toEqual(["Plan", ["a"]]);
    expect(named.title).toBe("Given");
    expect(first.index.indexedText(parsed.id)).toBe("---\ntags: [a]\n---\n# Plan\nbody");
    await first.store.closeAllPersistence();
    await first.index.closeSearchIndex();

    // A new page over the same databases.
    const second = setup();
    await second.store.initRootPersistence();
    const text = (id: string) => second.store.withNoteBody(id, (md) => md.toString());
    expect(await text(parsed.id)).toBe("---\ntags: [a]\n---\n# Plan\nbody");
    expect(await text(empty.id)).toBe("");
    expect(second.workspace.getNote(named.id)?.title).toBe("Given");
    expect(second.workspace.getNote(empty.id)).toMatchObject({
      archived: true,
      linkedTaskId: "t1",
    });
    expect(await storedIndexIds()).toEqual([parsed.id, named.id, empty.id].sort());
  });

  it("makes no note when its text cannot be stored, so none is left without it", async () => {
    const ctx = setup();
    await ctx.store.initRootPersistence();
    const failing = vi
      .spyOn(ctx.store, "withNoteBody")
      .mockRejectedValueOnce(new Error("Could not write the changes"));
    await expect(ctx.lifecycle.createNoteWithBody("# Big\ntext")).rejects.toThrow(
      "Could not write the changes",
    );
    failing.mockRestore();
    expect(ctx.workspace.listNotes()).toEqual([]);
  });

  it("leaves a body that already holds text as it is", async () => {
    const ctx = setup();
    const id = "01HV00000000000000000000NN";
    // Text that arrived for this id before the note was made here (another device's body).
    const earlier = setup();
    await earlier.store.withNoteBody(id, (md) => md.insert(0, "already here"));
    await ctx.lifecycle.createNoteWithBody("new text", { id });
    expect(await ctx.store.withNoteBody(id, (md) => md.toString())).toBe("already here");
  });
});

describe("a dangling wiki link pressed twice", () => {
  it("makes one note, and what is typed in it stays across a reload", async () => {
    const first = setup();
    await first.store.initRootPersistence();
    const links = createNoteLinks({ workspace: first.workspace, texts: first.index });
    const selected: string[] = [];
    const shown: OpenedNoteBody[] = [];
    const open = createWikiTargetOpener({
      resolveTitleCandidates: links.resolveTitleCandidates,
      createNoteWithBody: (body) => first.lifecycle.createNoteWithBody(body),
      noteExists: (id) => first.workspace.getNote(id) !== undefined,
      // As the editor does: a newly shown note's body is opened and kept; showing it again is no change.
      selectNote: (id) => {
        if (selected.at(-1) !== id) shown.push(first.store.openNoteBody(id));
        selected.push(id);
      },
      openChooser: () => {},
    });
    // The second press finds the note being created and does nothing; the first opens it once made.
    await Promise.all([open("Idea"), open("Idea")]);
    const id = selected[0]!;
    expect(selected).toEqual([id]);
    expect(first.workspace.listNotes().map((n) => n.title)).toEqual(["Idea"]);
    const opened = shown[0]!;
    await opened.loaded;
    opened.md.insert(opened.md.length, "typed");
    await opened.durable();
    await first.store.closeAllPersistence();
    await first.index.closeSearchIndex();

    const second = setup();
    await second.store.initRootPersistence();
    expect(await second.store.withNoteBody(id, (md) => md.toString())).toBe("# Idea\ntyped");
  });
});

describe("purgeNoteCompletely", () => {
  const none: Record<string, string> = {};
  it.each([
    { name: "not published", slug: null, failing: none, force: false, purged: true, queued: false },
    {
      name: "revoke succeeds",
      slug: "s",
      failing: none,
      force: false,
      purged: true,
      queued: false,
    },
    {
      name: "revoke fails",
      slug: "s",
      failing: { s: "Server said no." },
      force: false,
      purged: false,
      queued: false,
    },
    {
      name: "revoke fails, forced",
      slug: "s",
      failing: { s: "Server said no." },
      force: true,
      purged: true,
      queued: true,
    },
  ])("$name", async ({ slug, failing, force, purged, queued }) => {
    const ctx = setup({ failing });
    const id = await storedNote(ctx, "# Note\ntext", slug ? { published: published(slug) } : {});
    const bodyDb = ctx.store.noteDbName(id);
    expect(await databaseNames()).toContain(bodyDb);

    expect(await ctx.lifecycle.purgeNoteCompletely(id, { force })).toBe(purged);
    expect(ctx.workspace.getNote(id) === undefined).toBe(purged);
    expect((await databaseNames()).includes(bodyDb)).toBe(!purged);
    expect((await storedIndexIds()).includes(id)).toBe(!purged);
    expect(ctx.publishing.calls.includes(`queue ${slug}`)).toBe(queued);
    expect(purgeBlock()).toEqual(
      purged ? null : { noteId: id, title: "Note", reason: "Server said no." },
    );
  });

  it("explains a refusal without a message as the server being unavailable", async () => {
    const ctx = setup({ failing: { s: "" } });
    const id = await storedNote(ctx, "# Note", { published: published("s") });
    const seen: unknown[] = [];
    const unsubscribe = subscribePurgeBlock((block) => seen.push(block));
    expect(await ctx.lifecycle.purgeNoteCompletely(id)).toBe(false);
    clearPurgeBlock();
    unsubscribe();
    expect(seen).toEqual([
      { noteId: id, title: "Note", reason: tr("the-publishing-server-is-unavailable") },
      null,
    ]);
  });

  it("a forced purge deletes nothing until the queued slug would survive a crash", async () => {
    const ctx = setup({ failing: { s: "offline" } });
    const id = await storedNote(ctx, "# Note", { published: published("s") });
    let queued!: () => void;
    const asked = new Promise<void>((resolve) => (queued = resolve));
    let kept!: () => void;
    const forced = createDataLifecycle({
      store: ctx.store,
      search: ctx.index,
      publishing: {
        revokeNotePublication: ctx.publishing.revokeNotePublication,
        queueRevocation: () => {
          queued();
          return new Promise<void>((resolve) => (kept = resolve));
        },
      },
    });
    const purging = forced.purgeNoteCompletely(id, { force: true });
    await asked;
    expect(ctx.workspace.getNote(id)?.published?.slug).toBe("s");
    expect(await databaseNames()).toContain(ctx.store.noteDbName(id));
    kept();
    expect(await purging).toBe(true);
    expect(ctx.workspace.getNote(id)).toBeUndefined();
  });

  it("keeps the note when a forced purge cannot queue the revocation", async () => {
    const ctx = setup({ failing: { s: "offline" } });
    const id = await storedNote(ctx, "# Note", { published: published("s") });
    const forced = createDataLifecycle({
      store: ctx.store,
      search: {
        putText: async () => {},
        removeText: async () => {},
        closeSearchIndex: async () => {},
      },
      publishing: { revokeNotePublication: ctx.publishing.revokeNotePublication, queueRevocation },
    });
    storage.failWritesAfter(0);
    await expect(forced.purgeNoteCompletely(id, { force: true })).rejects.toThrow();
    expect(ctx.workspace.getNote(id)).toBeDefined();
    expect(await databaseNames()).toContain(ctx.store.noteDbName(id));
  });
});

describe("purgeExpiredNoteData", () => {
  it("purges notes trashed over 30 days ago, a published one only once its page is withdrawn", async () => {
    const ctx = setup({ failing: { stuck: "offline" } });
    const trashed = (days: number) => new Date(NOW - days * DAY).toISOString();
    const recent = await storedNote(ctx, "29 days", { deletedAt: trashed(29) });
    const old = await storedNote(ctx, "31 days", { deletedAt: trashed(31) });
    const gone = await storedNote(ctx, "published", {
      deletedAt: trashed(31),
      published: published("gone"),
    });
    const stuck = await storedNote(ctx, "published, service down", {
      deletedAt: trashed(31),
      published: published("stuck"),
    });
    const recentPublished = await storedNote(ctx, "29, published", {
      deletedAt: trashed(29),
      published: published("recent"),
    });
    // Due by its trash time, but not yet in the trash for 30 days as this device has seen it.
    const notYetDue = await storedNote(ctx, "31 days, seen late", {
      deletedAt: trashed(31),
      published: published("seen-late"),
    });

    await ctx.lifecycle.purgeExpiredNoteData(new Set([notYetDue]));

    const left = ctx.workspace.listNotes().map((note) => note.id);
    expect(left.sort()).toEqual([recent, stuck, recentPublished, notYetDue].sort());
    expect(ctx.workspace.getNote(stuck)).toMatchObject({
      deletedAt: trashed(31),
      published: published("stuck"),
    });
    expect(await databaseNames()).toContain(ctx.store.noteDbName(stuck));
    expect(ctx.index.indexedText(stuck)).toBe("published, service down");
    const names = await databaseNames();
    for (const id of [old, gone]) {
      expect(names).not.toContain(ctx.store.noteDbName(id));
      expect(ctx.index.indexedText(id)).toBe("");
    }
    // Nothing is queued: the note itself stays the page's record until the page is gone.
    expect(ctx.publishing.calls.sort()).toEqual(["revoke gone", "revoke stuck"]);
  });

  it("keeps an expired note that another device published while a withdrawal waited", async () => {
    const ctx = setup();
    const trashed = new Date(NOW - 31 * DAY).toISOString();
    const first = await storedNote(ctx, "first", { deletedAt: trashed, published: published("a") });
    const late = await storedNote(ctx, "published meanwhile", { deletedAt: trashed });
    const lifecycle = createDataLifecycle({
      store: ctx.store,
      search: ctx.index,
      publishing: {
        revokeNotePublication: async (note) => {
          ctx.workspace.updateNote(late, { published: published("late") });
          ctx.workspace.updateNote(note.id, { published: undefined });
        },
        queueRevocation: async () => {},
      },
    });
    await lifecycle.purgeExpiredNoteData(new Set());
    expect(ctx.workspace.getNote(first)).toBeUndefined();
    expect(ctx.workspace.getNote(late)?.published?.slug).toBe("late");
  });
});

describe("folds of notes that are gone", () => {
  const FOLDS = JSON.stringify([{ from: 6, to: 20 }]);
  const copiedKeys = async () =>
    (await readRaw(RECORDS_DB, RECORD_COPIES)).keys.map(String).filter((k) => k.includes("folds"));
  const storedFolds = () => Object.keys(storage.snapshot()).filter((k) => k.includes("folds"));

  it.each([
    [
      "purged by hand",
      (ctx: ReturnType<typeof setup>, id: string) => ctx.lifecycle.purgeNoteCompletely(id),
    ],
    [
      "purged as expired",
      (ctx: ReturnType<typeof setup>) => ctx.lifecycle.purgeExpiredNoteData(new Set()),
    ],
  ])("%s: dropped from local storage and from their copies", async (_, purge) => {
    const ctx = setup();
    const trashed = { deletedAt: new Date(NOW - 31 * DAY).toISOString() };
    const purged = await storedNote(ctx, "# Gone\ntext", trashed);
    const kept = await storedNote(ctx, "# Kept\ntext");
    for (const id of [purged, kept]) writeRecord(foldsKey(id), FOLDS);
    await recordsKept();

    await purge(ctx, purged);
    await recordsKept();
    expect(ctx.workspace.getNote(purged)).toBeUndefined();
    expect(storedFolds()).toEqual([foldsKey(kept)]);
    expect(await copiedKeys()).toEqual([foldsKey(kept)]);
  });

  it("a sweep drops those of notes no space has, brought back by a crash or left as a removal", async () => {
    const ctx = setup();
    await ctx.store.initRootPersistence();
    const own = await storedNote(ctx, "# Own\ntext");
    // Bodies of another space and of the first space, which no page here has loaded.
    const otherSpace = "01HV000000000000000000OTH1";
    const legacy = "01HV000000000000000000LEG1";
    await writeRaw(`mivo:${OTHER}:note:${otherSpace}`, [1]);
    await writeRaw(`mivo:note:${legacy}`, [1]);
    // Left by a purge cut short in this space: its body database is an orphan too.
    const orphan = "01HV000000000000000000ORP1";
    await writeRaw(`mivo:${SPACE}:note:${orphan}`, [1]);
    const crashed = "01HV000000000000000000CRS1";
    const unfolded = "01HV000000000000000000UNF1";
    for (const id of [own, otherSpace, legacy, orphan, crashed, unfolded]) {
      writeRecord(foldsKey(id), FOLDS);
    }
    // Unfolded before it went: only the copy of the removal is left.
    removeRecord(foldsKey(unfolded));
    await recordsKept();
    // A purge whose removal local storage lost in a crash.
    forgetNoteFolds([crashed]);
    await recordsKept();
    storage.setItem(foldsKey(crashed), FOLDS);

    const owns = (id: string) => ctx.workspace.notes.has(id);
    expect(await removeOrphanNoteBodies(SPACE, owns)).toEqual([orphan]);
    await recordsKept();
    const kept = [own, otherSpace, legacy].map(foldsKey).sort();
    expect(storedFolds().sort()).toEqual(kept);
    expect((await copiedKeys()).sort()).toEqual(kept);
    expect(await restoreLostRecords()).toBe(0);
    expect(storedFolds().sort()).toEqual(kept);
  });
});

describe("deleteSpaceCompletely", () => {
  const accountWith = (
    docs: string[] | undefined,
    answers: { erase?: boolean; remove?: boolean } = {},
  ): AccountHooks & { calls: string[] } => {
    const calls: string[] = [];
    return {
      calls,
      isCloudUnlocked: () => true,
      cloudKeyring: () => ({
        spaces: { [OTHER]: { docs, envelope }, [SPACE]: { docs, envelope } },
      }),
      readCloudAccount: () => ({ account: { id: "acc" } }),
      queueSpaceDeletion: (accountId, spaceId, names) =>
        void calls.push(`queue ${accountId} ${spaceId} ${names.length}`),
      eraseCloudDocs: async (names) => (calls.push(`erase ${names.length}`), answers.erase ?? true),
      removeSpaceFromKeyring: async (id) => (calls.push(`remove ${id}`), answers.remove ?? true),
      finishSpaceDeletion: (accountId, spaceId) =>
        void calls.push(`finish ${accountId} ${spaceId}`),
    };
  };

  async function otherSpaceData(): Promise<void> {
    writeSpaceEnvelope(OTHER, envelope);
    await writeRaw(`mivo:${OTHER}`, [new Uint8Array([1])]);
    await writeRaw(`mivo:${OTHER}:note:n1`, [new Uint8Array([1])]);
  }

  it("offline, an account space is refused with its envelope, databases and entry intact", async () => {
    const account = accountWith(["d1"], { erase: false });
    const ctx = setup({ account });
    await otherSpaceData();
    const before = await databaseNames();
    expect(await ctx.lifecycle.deleteSpaceCompletely(OTHER)).toBe(false);
    expect(await databaseNames()).toEqual(before);
    expect(spaceEnvelope(OTHER)).toEqual(envelope);
    expect(listSpaces().map((space) => space.id)).toContain(OTHER);
    expect(account.calls).toEqual([`queue acc ${OTHER} 1`, "erase 1"]);
  });

  it("refuses an account space with no document names to erase it by", async () => {
    const account = accountWith(undefined);
    const ctx = setup({ account });
    await otherSpaceData();
    expect(await ctx.lifecycle.deleteSpaceCompletely(OTHER)).toBe(false);
    expect(account.calls).toEqual([]);
    expect(spaceEnvelope(OTHER)).toEqual(envelope);
  });

  it("deletes a closed account space on the server, then here, then drops the pending record", async () => {
    const account = accountWith(["d1", "d2"]);
    const ctx = setup({ account });
    await otherSpaceData();
    expect(await ctx.lifecycle.deleteSpaceCompletely(OTHER)).toBe(true);
    expect((await databaseNames()).filter((name) => name.includes(OTHER))).toEqual([]);
    expect(isSpaceLocked(OTHER)).toBe(false);
    expect(listSpaces().map((space) => space.id)).toEqual([SPACE]);
    expect(account.calls).toEqual([
      `queue acc ${OTHER} 2`,
      "erase 2",
      `remove ${OTHER}`,
      `finish acc ${OTHER}`,
    ]);
    expect(reloads).toBe(0);
  });

  it("the open account space adds its hidden document names and withdraws its pages", async () => {
    const account = accountWith(["d1"]);
    const ctx = setup({ account, failing: { stuck: "offline" } });
    writeSpaceEnvelope(SPACE, envelope);
    await ctx.store.initRootPersistence();
    const note = ctx.workspace.createNote({ title: "public" });
    ctx.workspace.updateNote(note.id, { published: published("stuck") });
    expect(await ctx.lifecycle.deleteSpaceCompletely(SPACE)).toBe(true);
    // d1, the root and the one note.
    expect(account.calls[0]).toBe(`queue acc ${SPACE} 3`);
    expect(ctx.publishing.calls).toEqual(["revoke stuck", "queue stuck"]);
    expect(ctx.calls).toEqual(["stopSync", "closeSearchIndex"]);
    expect(await databaseNames()).toEqual([]);
    await vi.waitFor(() => expect(reloads).toBe(1));
  });

  it("never deletes the last space, and touches nothing trying", async () => {
    storage.setItem("mivo:spaces", JSON.stringify([{ id: SPACE, name: "Open", added: "t" }]));
    const ctx = setup({ account: accountWith(["d1"]) });
    await ctx.store.initRootPersistence();
    expect(await ctx.lifecycle.deleteSpaceCompletely(SPACE)).toBe(false);
    expect(ctx.calls).toEqual([]);
    // The root store is still open and writing.
    ctx.workspace.createNote({ title: "still saved" });
    await ctx.store.rootPersistenceBarrier();
  });

  it("a deletion refused by another window records the storage failure and raises", async () => {
    const ctx = setup();
    await storedNote(ctx, "# kept");
    await ctx.store.initRootPersistence();
    const otherWindow = await openRaw(`mivo:${SPACE}`);
    // Told as what works from the storage overlay, which offers a restart and no "Try again".
    const told = tr("mivo-is-open-in-another-tab-or-window-close-it-and-press-restart-mivo");
    await expect(ctx.lifecycle.deleteSpaceCompletely(SPACE)).rejects.toThrow(told);
    otherWindow.close();
    expect(ctx.failures).toEqual([told]);
    expect(listSpaces().map((space) => space.id)).toContain(SPACE);
    expect(reloads).toBe(0);
  });
});

describe("lockSpaceAndRestart", () => {
  it("wipes the plain databases, then writes the envelope, then reloads", async () => {
    const ctx = setup();
    await ctx.store.initRootPersistence();
    await ctx.store.rootPersistenceBarrier();
    await writeRaw(`mivo:${SPACE}:search`, [1]);
    await ctx.lifecycle.lockSpaceAndRestart(envelope);
    expect(await databaseNames()).toEqual([]);
    expect(spaceEnvelope(SPACE)).toEqual(envelope);
    expect(reloads).toBe(1);
  });

  it("a refused wipe writes no envelope, so the next start opens the plain space", async () => {
    const ctx = setup();
    await ctx.store.initRootPersistence();
    const otherWindow = await openRaw(`mivo:${SPACE}`);
    const told = tr("mivo-is-open-in-another-tab-or-window-close-it-and-press-restart-mivo");
    await expect(ctx.lifecycle.lockSpaceAndRestart(envelope)).rejects.toThrow(told);
    otherWindow.close();
    expect(isSpaceLocked(SPACE)).toBe(false);
    expect(ctx.failures).toEqual([told]);
    expect(reloads).toBe(0);
  });

  it("refuses when another window gave the space a note after this page loaded it", async () => {
    const page = setup();
    await page.store.initRootPersistence();
    const other = setup();
    await other.store.initRootPersistence();
    const noteId = await storedNote(other, "# Theirs\n\nwritten in the other window");
    await Promise.all([other.store.closeAllPersistence(), other.index.closeSearchIndex()]);
    expect(holdsContent(page.workspace)).toBe(false);
    await expect(page.lifecycle.lockSpaceAndRestart(envelope)).rejects.toThrow(
      /already contains notes/,
    );
    expect([isSpaceLocked(SPACE), reloads]).toEqual([false, 0]);
    const reread = setup();
    await reread.store.initRootPersistence();
    expect(reread.workspace.getNote(noteId)?.title).toBe("Theirs");
    expect(await databaseNames()).toContain(`mivo:${SPACE}:note:${noteId}`);
  });

  it("refuses a space with content before closing anything", async () => {
    const ctx = setup();
    await ctx.store.initRootPersistence();
    ctx.workspace.createNote({ title: "mine" });
    await expect(ctx.lifecycle.lockSpaceAndRestart(envelope)).rejects.toThrow();
    expect(ctx.calls).toEqual([]);
    expect(isSpaceLocked(SPACE)).toBe(false);
    await ctx.store.rootPersistenceBarrier();
  });
});

describe("quarantine purges", () => {
  const record = (id: string, days: number) => ({
    id,
    name: id,
    removedAt: new Date(NOW - days * DAY).toISOString(),
  });

  it("purges expired spaces only, and skips one whose database another window holds", async () => {
    const held = "01HV00000000000000000000HH";
    storage.setItem(
      QUARANTINE_KEY,
      JSON.stringify([record(OTHER, 31), record(held, 40), record("fresh", 10)]),
    );
    for (const id of [OTHER, held, "fresh"]) {
      writeSpaceEnvelope(id, envelope);
      await writeRaw(`mivo:${id}`, [1]);
    }
    const otherWindow = await openRaw(`mivo:${held}`);
    expect(await purgeExpiredQuarantine(NOW)).toEqual([OTHER]);
    expect(quarantinedSpaces().map((entry) => entry.id)).toEqual([held, "fresh"]);
    expect(spaceEnvelope(held)).toEqual(envelope);
    expect(spaceEnvelope(OTHER)).toBeNull();
    expect(await databaseNames()).toEqual([`mivo:${held}`, "mivo:fresh"].sort());
    otherWindow.close();
    // Once the window lets go, the next call finishes the job.
    expect(await purgeExpiredQuarantine(NOW)).toEqual([held]);
  });

  it("purges one on request; false without a record", async () => {
    storage.setItem(QUARANTINE_KEY, JSON.stringify([record(OTHER, 1)]));
    await writeRaw(`mivo:${OTHER}`, [1]);
    expect(await purgeQuarantinedSpace("missing")).toBe(false);
    // A window still showing it: refused as such, for the person to close that window.
    const otherWindow = await openRaw(`mivo:${OTHER}`);
    await expect(purgeQuarantinedSpace(OTHER)).rejects.toThrow(DeletionBlockedError);
    expect(quarantinedSpaces().map((entry) => entry.id)).toEqual([OTHER]);
    otherWindow.close();
    expect(await purgeQuarantinedSpace(OTHER)).toBe(true);
    expect(quarantinedSpaces()).toEqual([]);
    expect(await databaseNames()).toEqual([]);
  });
});

describe("the revocation queue", () => {
  it("collapses duplicates and reads garbage as empty", async () => {
    storage.setItem("mivo:pendingRevocations", "{not json");
    expect(pendingRevocations()).toEqual([]);
    storage.setItem("mivo:pendingRevocations", JSON.stringify(["a", 3, "a"]));
    await queueRevocation("b");
    await queueRevocation("a");
    expect(pendingRevocations()).toEqual(["a", "b"]);
  });
});
