import { beforeEach, describe, expect, it } from "vitest";
import { fromBase64 } from "@mivo/core";
import { UNSAVED_KEY_PREFIX } from "../src/storage/unsavedStash";
import type { MemoryStorage } from "./fixtures/memoryStorage";
import { freshIndexedDB, newHeldKey, refuseCommits, settle } from "./idbKit";
import { SPACE, openSpace } from "./spaceKit";

let session: MemoryStorage;

beforeEach(() => {
  freshIndexedDB();
  // The window's session storage, fresh for each test (setupNode.ts).
  session = globalThis.sessionStorage as MemoryStorage;
});

/** The window's stash of the space, once it holds `refs`. */
async function stashHolding(
  refs: string[],
): Promise<{ sealed: boolean; docs: Record<string, string> }> {
  for (;;) {
    const text = session.getItem(UNSAVED_KEY_PREFIX + SPACE);
    const stash = text === null ? null : JSON.parse(text);
    if (stash && refs.every((ref) => ref in stash.docs)) return stash;
    await settle(5);
  }
}

/** A page whose engine refuses to commit while a note's title and text change. */
async function refusedPage(key: CryptoKey | null) {
  const page = openSpace({ key });
  await page.store.initRootPersistence();
  const note = page.workspace.createNote({ title: "Kept title" });
  const body = page.store.openNoteBody(note.id);
  await body.loaded;
  body.md.insert(0, "kept");
  await body.durable();
  await page.store.rootPersistenceBarrier();
  const undo = refuseCommits("updates");
  try {
    body.md.insert(4, " and refused");
    page.workspace.updateNote(note.id, { title: "Refused title" });
    await expect(body.durable()).rejects.toThrow();
    await expect(page.store.rootPersistenceBarrier()).rejects.toThrow();
  } finally {
    undo();
  }
  const stash = await stashHolding(["root", `note:${note.id}`]);
  await page.store.closeAllPersistence();
  return { id: note.id, stash };
}

/** What the space holds on disk, read by a new page of the window. */
async function onDisk(key: CryptoKey | null, id: string) {
  const page = openSpace({ key });
  await page.store.initRootPersistence();
  const text = await page.store.withNoteBody(id, (md) => md.toString());
  const title = page.workspace.getNote(id)?.title;
  await page.store.closeAllPersistence();
  return { title, text };
}

describe("changes a failed store never wrote", () => {
  it.each([
    ["a plain space", false],
    ["a space with a key, sealed in the window's storage", true],
  ])("come back at the window's next start: %s", async (_, sealed) => {
    const key = sealed ? await newHeldKey() : null;
    const { id, stash } = await refusedPage(key);
    expect(stash.sealed).toBe(sealed);
    const kept = Object.values(stash.docs).map((text) =>
      new TextDecoder().decode(fromBase64(text)),
    );
    expect(kept.some((text) => text.includes("refused"))).toBe(!sealed);
    expect(await onDisk(key, id)).toEqual({ title: "Kept title", text: "kept" });

    const next = openSpace({ key });
    await next.store.initRootPersistence();
    await next.store.restoreUnsavedChanges();
    await next.store.closeAllPersistence();
    expect(session.getItem(UNSAVED_KEY_PREFIX + SPACE)).toBeNull();
    expect(await onDisk(key, id)).toEqual({ title: "Refused title", text: "kept and refused" });
  });

  it("are forgotten, unwritten, by a start that restored a backup over what they were made to", async () => {
    const { id } = await refusedPage(null);
    const next = openSpace();
    await next.store.initRootPersistence();
    await next.store.restoreUnsavedChanges(true);
    await next.store.closeAllPersistence();
    expect(session.getItem(UNSAVED_KEY_PREFIX + SPACE)).toBeNull();
    expect(await onDisk(null, id)).toEqual({ title: "Kept title", text: "kept" });
  });

  it("are dropped, with an error that says so, when what was kept cannot be read", async () => {
    session.setItem(
      UNSAVED_KEY_PREFIX + SPACE,
      JSON.stringify({ sealed: false, docs: { root: 7 } }),
    );
    const next = openSpace();
    await next.store.initRootPersistence();
    await expect(next.store.restoreUnsavedChanges()).rejects.toThrow("unreadable");
    await next.store.closeAllPersistence();
    expect(session.getItem(UNSAVED_KEY_PREFIX + SPACE)).toBeNull();
  });

  it("stay kept when they do not open with the key the next start holds, and the start says so", async () => {
    await refusedPage(await newHeldKey());
    const other = await newHeldKey();
    const next = openSpace({ key: other });
    await next.store.initRootPersistence().catch(() => {});
    await expect(next.store.restoreUnsavedChanges()).rejects.toThrow("do not open");
    await next.store.closeAllPersistence();
    expect(session.getItem(UNSAVED_KEY_PREFIX + SPACE)).not.toBeNull();
  });
});
