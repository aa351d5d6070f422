import { describe, expect, it } from "vitest";
import {
  advancedClock,
  clockKeyHash,
  forgetOtherSyncTargets,
  heavyJournal,
  lowerDamageFloor,
  readClockRecord,
  rememberAcceptance,
  shouldFold,
  stateReceipt,
  syncClockStorageKey,
  wasAccepted,
  writeClockRecord,
} from "../../src/sync/cursors";
import { MemoryStorage } from "../fixtures/memoryStorage";

describe("cursors", () => {
  it("advances only over what the floor allows, never backwards", () => {
    const cases: [number, number, number | undefined, number][] = [
      [10, 7, undefined, 10],
      [10, 15, undefined, 15],
      [10, 15, 12, 11],
      [10, 15, 11, 10],
      [10, 15, 5, 10],
    ];
    for (const [current, proposed, floor, next] of cases) {
      expect(advancedClock(current, proposed, floor)).toBe(next);
    }
  });

  it("lowers the damage floor only", () => {
    expect(lowerDamageFloor(undefined, 8)).toBe(8);
    expect(lowerDamageFloor(8, 12)).toBe(8);
    expect(lowerDamageFloor(8, 3)).toBe(3);
  });

  it("keys records by a hash of address and token", () => {
    expect(clockKeyHash("abc")).toBe("1a47e90b823ec10f");
    expect(syncClockStorageKey("a", "b")).toBe(`mivo:syncClocks:v2:${clockKeyHash("a\u0000b")}`);
    expect(syncClockStorageKey("ws://h/sync", "t")).toMatch(/^mivo:syncClocks:v2:[0-9a-f]{16}$/);
    expect(syncClockStorageKey("a", "b")).not.toBe(syncClockStorageKey("a", "c"));
    expect(syncClockStorageKey("ab", "")).not.toBe(syncClockStorageKey("a", "b"));
  });

  it("reads an unreadable record as no cursors", () => {
    const store = new MemoryStorage();
    for (const text of ["not json", "[1]", "null", '"x"']) {
      store.setItem("k", text);
      expect(readClockRecord(store, "k")).toEqual({});
    }
    writeClockRecord(store, "k", { a: 3 });
    expect(readClockRecord(store, "k")).toEqual({ a: 3 });
    store.failWritesAfter(0);
    expect(() => writeClockRecord(store, "k", { a: 4 })).not.toThrow();
  });

  it("forgets other targets' records and then every receipt", async () => {
    const store = new MemoryStorage();
    const mine = syncClockStorageKey("ws://a/sync", "new");
    const receipt = (await stateReceipt("ws://a/sync", "old", "doc", new Uint8Array([1])))!;
    rememberAcceptance(store, receipt, 3);
    store.setItem(mine, "{}");
    store.setItem("mivo:other", "kept");
    forgetOtherSyncTargets(store, mine);
    expect(store.getItem(receipt.key)).not.toBeNull(); // no stale record: receipts stay
    store.setItem(syncClockStorageKey("ws://a/sync", "old"), "{}");
    forgetOtherSyncTargets(store, mine);
    expect(Object.keys(store.snapshot()).sort()).toEqual([mine, "mivo:other"].sort());
  });
});

describe("state receipts", () => {
  it("prove only the same state at a clock the server still has", async () => {
    const store = new MemoryStorage();
    const receipt = (await stateReceipt("ws://h/sync", "tok", "d", new Uint8Array([1, 2])))!;
    expect(receipt.key).toMatch(/^mivo:syncReceipt:[0-9a-f]{64}$/);
    expect(receipt.digest).toMatch(/^[0-9a-f]{64}$/);
    expect(JSON.stringify(store.snapshot())).not.toContain("tok");
    expect(wasAccepted(store, receipt, 5)).toBe(false);
    rememberAcceptance(store, receipt, 5);
    expect(store.getItem(receipt.key)).toBe(`{"digest":"${receipt.digest}","clock":5}`);
    expect(wasAccepted(store, receipt, 5)).toBe(true);
    expect(wasAccepted(store, receipt, 4)).toBe(false);
    const other = (await stateReceipt("ws://h/sync", "tok", "d", new Uint8Array([1, 3])))!;
    expect(other.key).toBe(receipt.key);
    expect(wasAccepted(store, other, 5)).toBe(false);
    expect(wasAccepted(store, null, 5)).toBe(false);
    for (const clock of [0, 12.5]) {
      store.setItem(receipt.key, JSON.stringify({ digest: receipt.digest, clock }));
      expect(wasAccepted(store, receipt, 20)).toBe(false);
    }
  });

  it("stores nothing for a clock of 0 or a fraction", async () => {
    const store = new MemoryStorage();
    const receipt = (await stateReceipt("u", "t", "d", new Uint8Array()))!;
    rememberAcceptance(store, receipt, 0);
    rememberAcceptance(store, receipt, 2.5);
    expect(store.length).toBe(0);
  });
});

describe("fold policy", () => {
  it("calls a journal heavy by count or bytes", () => {
    const cases: [{ count: number; bytes: number } | undefined, boolean][] = [
      [{ count: 1, bytes: 5_000_000 }, false],
      [{ count: 2, bytes: 1_048_576 }, true],
      [{ count: 64, bytes: 0 }, true],
      [{ count: 63, bytes: 1_048_575 }, false],
      [{ count: 70, bytes: -1 }, false],
      [{ count: 2.5, bytes: 2_000_000 }, false],
      [undefined, false],
    ];
    for (const [journal, heavy] of cases)
      expect(heavyJournal(journal), JSON.stringify(journal)).toBe(heavy);
  });

  it("folds loaded documents by count, or after a reconnect at most every five minutes", () => {
    const base: Parameters<typeof shouldFold>[0] = {
      loaded: true,
      sinceSnapshot: 0,
      reconnected: false,
      now: 1_000_000,
      lastFoldAt: 0,
    };
    const cases: [Partial<typeof base>, boolean][] = [
      [{ loaded: false, sinceSnapshot: 500, reconnected: true }, false],
      [{ sinceSnapshot: 200 }, true],
      [{ sinceSnapshot: 199, reconnected: true, lastFoldAt: 1_000_000 - 299_999 }, false],
      [{ sinceSnapshot: 199, reconnected: true, lastFoldAt: 1_000_000 - 300_000 }, true],
      [{ reconnected: true }, true],
      [{ sinceSnapshot: 199 }, false],
      // A journal of one entry or none gains nothing from a snapshot; the count still folds.
      [{ reconnected: true, journalCount: 1 }, false],
      [{ reconnected: true, journalCount: 0 }, false],
      [{ reconnected: true, journalCount: 2 }, true],
      [{ sinceSnapshot: 200, journalCount: 1 }, true],
    ];
    for (const [change, fold] of cases) {
      expect(shouldFold({ ...base, ...change }), JSON.stringify(change)).toBe(fold);
    }
  });
});
