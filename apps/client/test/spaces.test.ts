import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import {
  activeSpace,
  activeSpaceId,
  adoptSpace,
  deleteSpace,
  forgetSpace,
  initialiseCloudSpace,
  initialiseFirstSpace,
  listSpaces,
  needsFirstSpaceSetup,
  needsQuarantineReplacement,
  renameSpace,
  setPageReloader,
  setSpaceDatabaseDeleter,
  switchSpace,
} from "../src/storage/spaces";
import { isSpaceLocked, spaceEnvelope, writeSpaceEnvelope } from "../src/storage/keyStore";
import type { VaultSpaceEnvelope } from "@mivo/core";

const NOW = new Date("2026-03-01T10:00:00.000Z");
const envelope = (n: number): VaultSpaceEnvelope => ({
  v: 2,
  vault: { iv: `iv${n}`, wrapped: `w${n}` },
  nameSalt: `s${n}`,
});

let storage: MemoryStorage;
let reloads: number;

function register(...ids: string[]) {
  storage.setItem(
    "mivo:spaces",
    JSON.stringify(ids.map((id) => ({ id, name: id.toUpperCase(), added: "t" }))),
  );
}

beforeEach(() => {
  storage = freshLocalStorage();
  reloads = 0;
  setPageReloader(() => reloads++);
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe("space registry", () => {
  it("lists one made-up space on a new installation and asks for the first-run setup", () => {
    expect(needsFirstSpaceSetup()).toBe(true);
    expect(listSpaces()).toEqual([{ id: "default", name: "Space", added: NOW.toISOString() }]);
    expect(activeSpaceId()).toBe("default");
    expect(storage.writes).toEqual([]);
  });

  it.each([
    ["a blank name", "   ", "Space"],
    ["a padded name", "  Home  ", "Home"],
  ])("initialiseFirstSpace with %s registers `default` as active", (_, name, stored) => {
    expect(initialiseFirstSpace(name)).toEqual({
      id: "default",
      name: stored,
      added: NOW.toISOString(),
    });
    expect(needsFirstSpaceSetup()).toBe(false);
    expect(JSON.parse(storage.getItem("mivo:spaces")!)).toEqual([
      { id: "default", name: stored, added: NOW.toISOString() },
    ]);
    expect(storage.getItem("mivo:activeSpace")).toBe("default");
  });

  it("initialiseCloudSpace replaces the registry instead of appending to the made-up entry", () => {
    initialiseCloudSpace("01CLOUD", "Work");
    expect(listSpaces().map((s) => s.id)).toEqual(["01CLOUD"]);
    expect(activeSpaceId()).toBe("01CLOUD");
  });

  it.each([
    ["text that is not JSON", "[{"],
    ["an object", '{"id":"a"}'],
    ["an empty array", "[]"],
  ])("reads a registry holding %s as empty, without rewriting it", (_, text) => {
    storage.setItem("mivo:spaces", text);
    expect(needsFirstSpaceSetup()).toBe(false);
    expect(listSpaces().map((s) => s.id)).toEqual(["default"]);
    expect(storage.getItem("mivo:spaces")).toBe(text);
  });

  it("skips entries that are not objects with a text id", () => {
    storage.setItem(
      "mivo:spaces",
      JSON.stringify([null, 3, { id: 7 }, { name: "x" }, { id: "a", name: "A", added: "t" }]),
    );
    expect(listSpaces()).toEqual([{ id: "a", name: "A", added: "t" }]);
  });

  it.each([
    ["a registered id", "b", "b"],
    ["an id that is not registered", "gone", "a"],
    ["no stored id", null, "a"],
  ])("activeSpaceId with %s gives %s", (_, stored, expected) => {
    register("a", "b");
    if (stored !== null) storage.setItem("mivo:activeSpace", stored);
    expect(activeSpaceId()).toBe(expected);
    expect(activeSpace().id).toBe(expected);
  });

  it("switchSpace stores the id and reloads", async () => {
    register("a", "b");
    switchSpace("b");
    expect(storage.getItem("mivo:activeSpace")).toBe("b");
    await vi.waitFor(() => expect(reloads).toBe(1));
  });

  it("adoptSpace appends a known id once, naming a blank one Untitled", () => {
    register("a");
    expect(adoptSpace("k", "  Key space ")).toBe(true);
    expect(adoptSpace("k", "again")).toBe(false);
    expect(adoptSpace("u", "  ")).toBe(true);
    expect(listSpaces().map((s) => [s.id, s.name])).toEqual([
      ["a", "A"],
      ["k", "Key space"],
      ["u", "Untitled"],
    ]);
  });

  it("renameSpace trims and keeps the old name for a blank one", async () => {
    register("a", "b");
    await renameSpace("b", "  New ");
    await renameSpace("a", "   ");
    expect(listSpaces().map((s) => s.name)).toEqual(["A", "New"]);
  });

  it("forgetSpace leaves data and moves the active space to the first remaining one", () => {
    register("a", "b");
    storage.setItem("mivo:activeSpace", "a");
    writeSpaceEnvelope("a", envelope(1));
    expect(forgetSpace("a")).toBe(true);
    expect(listSpaces().map((s) => s.id)).toEqual(["b"]);
    expect(storage.getItem("mivo:activeSpace")).toBe("b");
    expect(spaceEnvelope("a")).toEqual(envelope(1));
    expect(forgetSpace("b")).toBe(false);
    expect(listSpaces().map((s) => s.id)).toEqual(["b"]);
  });

  it.each([
    [[], [], false],
    [["a"], [], false],
    [["a", "b"], ["a"], false],
    [["a", "b"], ["b", "a", "c"], true],
  ])("needsQuarantineReplacement(%j, %j) is %s", (local, removed, expected) => {
    expect(needsQuarantineReplacement(local, removed)).toBe(expected);
  });
});

describe("deleteSpace", () => {
  it("deletes the databases while envelope and entry still exist, then the envelope, then the entry", async () => {
    register("a", "b");
    storage.setItem("mivo:activeSpace", "a");
    writeSpaceEnvelope("b", envelope(2));
    const seen: unknown[] = [];
    setSpaceDatabaseDeleter(async (id, legacy) => {
      seen.push([id, legacy, isSpaceLocked(id), listSpaces().map((s) => s.id)]);
    });
    expect(await deleteSpace("b", "a")).toBe(true);
    expect(seen).toEqual([["b", false, true, ["a", "b"]]]);
    expect(isSpaceLocked("b")).toBe(false);
    expect(listSpaces().map((s) => s.id)).toEqual(["a"]);
    expect(reloads).toBe(0);
  });

  // The registry's active space is shared by every window; the page's own space is not.
  it.each([
    ["the page's own space", "default", "default", 1],
    ["the page's own space after another window switched", "c", "default", 1],
    ["the space another window switched to", "default", "c", 0],
  ])(
    "deleting %s reloads into the first remaining one only when it is this page's",
    async (_, active, deleted, reloaded) => {
      register("default", "b", "c");
      storage.setItem("mivo:activeSpace", active);
      const calls: unknown[] = [];
      setSpaceDatabaseDeleter(async (id, legacy) => void calls.push([id, legacy]));
      expect(await deleteSpace(deleted, "default")).toBe(true);
      expect(calls).toEqual([[deleted, deleted === "default"]]);
      await vi.waitFor(() => expect(reloads).toBe(reloaded));
      if (reloaded) expect(storage.getItem("mivo:activeSpace")).toBe("b");
      else expect(activeSpaceId()).not.toBe(deleted);
    },
  );

  it("raises a failed deletion and keeps envelope and registry", async () => {
    register("a", "b");
    writeSpaceEnvelope("b", envelope(2));
    setSpaceDatabaseDeleter(() =>
      Promise.reject(new Error("Close other Mivo tabs and press “Try again”.")),
    );
    await expect(deleteSpace("b", "a")).rejects.toThrow("Close other Mivo tabs");
    expect(spaceEnvelope("b")).toEqual(envelope(2));
    expect(listSpaces().map((s) => s.id)).toEqual(["a", "b"]);
    expect(reloads).toBe(0);
  });

  it("refuses the last space without touching anything", async () => {
    register("a");
    const deleter = vi.fn(async () => {});
    setSpaceDatabaseDeleter(deleter);
    expect(await deleteSpace("a", "a")).toBe(false);
    expect(deleter).not.toHaveBeenCalled();
    expect(listSpaces().map((s) => s.id)).toEqual(["a"]);
  });
});
