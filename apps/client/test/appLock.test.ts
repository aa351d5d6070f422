import { beforeEach, describe, expect, it } from "vitest";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import { freshIndexedDB } from "./idbKit";
import { recordsKept, restoreLostRecords } from "../src/storage/durableRecords";
import {
  appPinMatches,
  appPinSet,
  clearAppPin,
  DEFAULT_IDLE_MS,
  idleTimeout,
  setAppPin,
  setIdleTimeout,
  subscribeAppLock,
} from "../src/storage/appLock";
import {
  idleLockDecision,
  noteActivity,
  noteVisibility,
  startIdleLock,
} from "../src/storage/idleLock";

let storage: MemoryStorage;
beforeEach(() => {
  storage = freshLocalStorage();
});

describe("app PIN", () => {
  // Local storage reaches the disk seconds after the page writes it; a crash in between keeps only
  // what was there before.
  it("set, changed or removed, is still so after a crash that local storage lost", async () => {
    freshIndexedDB();
    // The copies commit within milliseconds of the write, long before local storage does.
    const crash = async (disk: Record<string, string>) => {
      await recordsKept();
      storage = freshLocalStorage();
      for (const [key, value] of Object.entries(disk)) storage.setItem(key, value);
      await restoreLostRecords();
    };
    let disk = storage.snapshot();
    await setAppPin("4821");
    setIdleTimeout(60_000);
    await crash(disk);
    expect(await appPinMatches("4821")).toBe(true);
    expect(idleTimeout()).toBe(60_000);
    disk = storage.snapshot();
    clearAppPin();
    await setAppPin("1357");
    await crash(disk);
    expect(await appPinMatches("1357")).toBe(true);
    disk = storage.snapshot();
    clearAppPin();
    await setAppPin("2468").then(clearAppPin);
    await crash(disk);
    expect(appPinSet()).toBe(false);
  });

  it.each(["", "0000", "1234", "anything"])(
    "matches nothing while no PIN is set: %j",
    async (pin) => {
      expect(appPinSet()).toBe(false);
      expect(await appPinMatches(pin)).toBe(false);
    },
  );

  it("stores salt and hash, never the PIN, and matches only that PIN", async () => {
    await setAppPin("4821");
    const record = JSON.parse(storage.getItem("mivo:appPin")!);
    expect(Object.keys(record).sort()).toEqual(["hash", "salt"]);
    expect(record.salt).toMatch(/^[0-9a-f]{16}$/);
    expect(record.hash).toMatch(/^[0-9a-f]{64}$/);
    expect(storage.getItem("mivo:appPin")).not.toContain("4821");
    expect(appPinSet()).toBe(true);
    expect(await appPinMatches("4821")).toBe(true);
    expect(await appPinMatches("4822")).toBe(false);
    expect(await appPinMatches("")).toBe(false);
  });

  it("reads a record written in the stored format", async () => {
    // SHA-256 of "00112233aabbccdd:1234".
    const hash = Buffer.from(
      await crypto.subtle.digest("SHA-256", new TextEncoder().encode("00112233aabbccdd:1234")),
    ).toString("hex");
    storage.setItem("mivo:appPin", JSON.stringify({ salt: "00112233aabbccdd", hash }));
    expect(await appPinMatches("1234")).toBe(true);
  });

  it("draws a fresh salt each time the same PIN is set", async () => {
    await setAppPin("1234");
    const first = storage.getItem("mivo:appPin");
    await setAppPin("1234");
    const second = storage.getItem("mivo:appPin");
    expect(second).not.toBe(first);
    expect(await appPinMatches("1234")).toBe(true);
  });

  it.each([
    ["not JSON", "{salt"],
    ["an array", "[]"],
    ["without a hash", JSON.stringify({ salt: "00112233aabbccdd" })],
    ["with a numeric salt", JSON.stringify({ salt: 1, hash: "a".repeat(64) })],
    ["with a short hash", JSON.stringify({ salt: "00112233aabbccdd", hash: "abc" })],
    ["with an upper-case hash", JSON.stringify({ salt: "00112233aabbccdd", hash: "A".repeat(64) })],
  ])(
    "counts a record that is %s as no PIN, so the lock never arms without a way out",
    async (_, text) => {
      storage.setItem("mivo:appPin", text);
      expect(appPinSet()).toBe(false);
      expect(await appPinMatches("1234")).toBe(false);
    },
  );

  it("clears the PIN and tells every listener of each change until it unsubscribes", async () => {
    let calls = 0;
    const stop = subscribeAppLock(() => calls++);
    await setAppPin("1234");
    setIdleTimeout(60_000);
    clearAppPin();
    expect(calls).toBe(3);
    expect(appPinSet()).toBe(false);
    stop();
    await setAppPin("5555");
    expect(calls).toBe(3);
  });
});

describe("idle time-out", () => {
  it.each([
    [null, DEFAULT_IDLE_MS],
    ["60000", 60_000],
    ["120000", 120_000],
    ["300000", 300_000],
    ["1800000", 1_800_000],
    ["90000", 120_000],
    ["", 120_000],
    ["soon", 120_000],
    ["-60000", 120_000],
  ])("stored %j reads as %d", (text, expected) => {
    if (text !== null) storage.setItem("mivo:appLockIdle", text);
    expect(idleTimeout()).toBe(expected);
  });

  it("stores the choice as decimal text", () => {
    setIdleTimeout(300_000);
    expect(storage.getItem("mivo:appLockIdle")).toBe("300000");
    expect(idleTimeout()).toBe(300_000);
  });
});

describe("idle-lock rule", () => {
  const T = 120_000;
  const MIN = 60_000;

  it.each([
    ["just active", 0, { kind: "wait", ms: T }],
    ["a minute idle", MIN, { kind: "wait", ms: MIN }],
    ["exactly one time-out idle", T, { kind: "lock" }],
    ["one millisecond short of it", T - 1, { kind: "wait", ms: 1 }],
    ["long idle", 10 * T, { kind: "lock" }],
  ])("%s decides %j", (_, idle, decision) => {
    const state = startIdleLock(1_000_000, false);
    expect(idleLockDecision(state, 1_000_000 + idle, T)).toEqual(decision);
  });

  it("sleeps in the background without pausing the count", () => {
    let state = startIdleLock(0, false);
    state = noteVisibility(state, true);
    expect(idleLockDecision(state, 3 * MIN, T)).toEqual({ kind: "sleep" });
    state = noteVisibility(state, false);
    expect(state.lastActive).toBe(0);
    expect(idleLockDecision(state, 3 * MIN, T)).toEqual({ kind: "lock" });
  });

  it("waits for the rest of the time-out after coming back early", () => {
    const hidden = noteVisibility(startIdleLock(0, false), true);
    const back = noteVisibility(hidden, false);
    expect(idleLockDecision(back, MIN, T)).toEqual({ kind: "wait", ms: MIN });
  });

  it("starts hidden when the page is hidden, and counts from the last action", () => {
    expect(idleLockDecision(startIdleLock(0, true), 10 * T, T)).toEqual({ kind: "sleep" });
    const state = noteActivity(startIdleLock(0, false), 100_000);
    expect(idleLockDecision(state, 200_000, T)).toEqual({ kind: "wait", ms: 20_000 });
  });
});
