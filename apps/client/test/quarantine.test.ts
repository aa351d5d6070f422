import { beforeEach, describe, expect, it } from "vitest";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import {
  dropQuarantineRecord,
  quarantineDaysLeft,
  quarantinedSpaces,
  quarantineHasExpired,
  quarantineSpace,
  restoreQuarantinedSpace,
} from "../src/storage/quarantine";
import { activeSpaceId, listSpaces } from "../src/storage/spaces";

const DAY = 86_400_000;
const NOW = Date.parse("2026-03-31T12:00:00.000Z");
const removedAgo = (ms: number) => ({
  id: "a",
  name: "A",
  removedAt: new Date(NOW - ms).toISOString(),
});

let storage: MemoryStorage;
beforeEach(() => {
  storage = freshLocalStorage();
  storage.setItem(
    "mivo:spaces",
    JSON.stringify([
      { id: "a", name: "A", added: "t" },
      { id: "b", name: "B", added: "t" },
    ]),
  );
  storage.setItem("mivo:activeSpace", "a");
});

describe("quarantine terms", () => {
  it.each([
    ["just removed", removedAgo(0), false, 30],
    ["removed 29.5 days ago", removedAgo(29.5 * DAY), false, 1],
    ["removed exactly 30 days ago", removedAgo(30 * DAY), true, 0],
    ["removed 45 days ago", removedAgo(45 * DAY), true, 0],
    ["removed 1 ms ago", removedAgo(1), false, 30],
    ["removed 1 day and 1 ms ago", removedAgo(DAY + 1), false, 29],
    ["removed in the future", removedAgo(-DAY), false, 30],
    ["with a damaged time", { id: "a", name: "A", removedAt: "yesterday-ish" }, false, 30],
  ])("a record %s: expired %s, %d days left", (_, record, expired, days) => {
    expect(quarantineHasExpired(record, NOW)).toBe(expired);
    expect(quarantineDaysLeft(record, NOW)).toBe(days);
  });
});

describe("quarantine records", () => {
  it("skips records lacking a field and reads unreadable text as none", () => {
    storage.setItem(
      "mivo:spaceQuarantine",
      JSON.stringify([
        { id: "", name: "x", removedAt: "t" },
        { id: "x", removedAt: "t" },
        { id: "y", name: "Y" },
        "z",
        { id: "k", name: "K", removedAt: "t" },
      ]),
    );
    expect(quarantinedSpaces()).toEqual([{ id: "k", name: "K", removedAt: "t" }]);
    storage.setItem("mivo:spaceQuarantine", "{oops");
    expect(quarantinedSpaces()).toEqual([]);
  });

  it("quarantines a listed space, replacing an older record, and moves the active space", () => {
    storage.setItem(
      "mivo:spaceQuarantine",
      JSON.stringify([{ id: "a", name: "Old", removedAt: "t" }]),
    );
    expect(quarantineSpace("a")).toBe(true);
    expect(listSpaces().map((s) => s.id)).toEqual(["b"]);
    expect(activeSpaceId()).toBe("b");
    const records = quarantinedSpaces();
    expect(records).toHaveLength(1);
    expect(records[0]).toMatchObject({ id: "a", name: "A" });
    expect(Date.parse(records[0]!.removedAt)).not.toBeNaN();
  });

  it.each([
    ["an unlisted space", "zzz"],
    ["the last space", "b"],
  ])("refuses %s", (_, id) => {
    quarantineSpace("a");
    const before = storage.snapshot();
    expect(quarantineSpace(id)).toBe(false);
    expect(storage.snapshot()).toEqual(before);
  });

  it("restores a space under its recorded name and drops the record", () => {
    quarantineSpace("a");
    expect(restoreQuarantinedSpace("a")).toBe(true);
    expect(listSpaces().map((s) => [s.id, s.name])).toEqual([
      ["b", "B"],
      ["a", "A"],
    ]);
    expect(quarantinedSpaces()).toEqual([]);
    expect(restoreQuarantinedSpace("a")).toBe(false);
  });

  it("restoring a space that is listed again only drops the record", () => {
    storage.setItem(
      "mivo:spaceQuarantine",
      JSON.stringify([{ id: "b", name: "Elsewhere", removedAt: "t" }]),
    );
    expect(restoreQuarantinedSpace("b")).toBe(true);
    expect(listSpaces().map((s) => [s.id, s.name])).toEqual([
      ["a", "A"],
      ["b", "B"],
    ]);
    expect(quarantinedSpaces()).toEqual([]);
  });

  it("dropQuarantineRecord removes only that record", () => {
    storage.setItem(
      "mivo:spaceQuarantine",
      JSON.stringify([
        { id: "x", name: "X", removedAt: "t" },
        { id: "y", name: "Y", removedAt: "t" },
      ]),
    );
    dropQuarantineRecord("x");
    expect(quarantinedSpaces().map((r) => r.id)).toEqual(["y"]);
  });
});
