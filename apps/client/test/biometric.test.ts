import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import {
  biometricAvailable,
  biometricDeclined,
  biometricStored,
  forgetBiometric,
  openWithBiometric,
  rememberWithBiometric,
  setBiometricDeclined,
  type MivoBiometricBridge,
} from "../src/storage/biometric";

// A stand-in for the mobile host's object: it records calls and answers when the test says so.
class FakeBridge implements MivoBiometricBridge {
  calls: unknown[][] = [];
  kept = new Set<string>();
  fail = false;
  available() {
    if (this.fail) throw new Error("bridge gone");
    return true;
  }
  has(slot: string) {
    if (this.fail) throw new Error("bridge gone");
    return this.kept.has(slot);
  }
  forget(slot: string) {
    if (this.fail) throw new Error("bridge gone");
    this.kept.delete(slot);
  }
  save(...args: string[]) {
    if (this.fail) throw new Error("bridge gone");
    this.calls.push(["save", ...args]);
  }
  open(...args: string[]) {
    if (this.fail) throw new Error("bridge gone");
    this.calls.push(["open", ...args]);
  }
  lastId(): string {
    const call = this.calls.at(-1)!;
    return call[0] === "save" ? (call[3] as string) : (call[2] as string);
  }
}

const answer = (message: unknown) => globalThis.__mivoBiometric!(message);
let storage: MemoryStorage;
let host: FakeBridge;

beforeEach(() => {
  storage = freshLocalStorage();
  host = new FakeBridge();
});
afterEach(() => {
  globalThis.MivoBiometric = undefined;
});

describe("without the mobile host", () => {
  it("answers every query with false and every request with none", async () => {
    expect(biometricAvailable()).toBe(false);
    expect(biometricStored("vault")).toBe(false);
    expect(() => forgetBiometric("vault")).not.toThrow();
    expect(await rememberWithBiometric("vault", "pw", "Confirm", "Use password")).toEqual({
      ok: false,
      value: "none",
    });
    expect(await openWithBiometric("vault", "Open Mivo", "Use password")).toEqual({
      ok: false,
      value: "none",
    });
  });
});

describe("with the mobile host", () => {
  beforeEach(() => {
    globalThis.MivoBiometric = host;
  });

  it("passes queries through and reads a raising bridge as nothing available", () => {
    host.kept.add("cloud:acc1");
    expect(biometricAvailable()).toBe(true);
    expect(biometricStored("cloud:acc1")).toBe(true);
    forgetBiometric("cloud:acc1");
    expect(biometricStored("cloud:acc1")).toBe(false);
    host.fail = true;
    expect(biometricAvailable()).toBe(false);
    expect(biometricStored("vault")).toBe(false);
    expect(() => forgetBiometric("vault")).not.toThrow();
  });

  it("sends requests with increasing decimal ids and settles each by its own answer", async () => {
    const saving = rememberWithBiometric(
      "vault",
      "secret pw",
      "Confirm with fingerprint",
      "Use password",
    );
    const saveId = host.lastId();
    const opening = openWithBiometric("vault", "Open Mivo", "Use password");
    const openId = host.lastId();
    expect(Number(openId)).toBe(Number(saveId) + 1);
    expect(host.calls).toEqual([
      ["save", "vault", "secret pw", saveId, "Confirm with fingerprint", "Use password"],
      ["open", "vault", openId, "Open Mivo", "Use password"],
    ]);
    answer({ id: "999", ok: true, value: "stray" });
    answer({ id: openId, ok: true, value: "secret pw" });
    answer({ id: saveId, ok: false, value: "cancel" });
    expect(await opening).toEqual({ ok: true, value: "secret pw" });
    expect(await saving).toEqual({ ok: false, value: "cancel" });
  });

  it.each([
    [
      { ok: false, value: "invalidated" },
      { ok: false, value: "invalidated" },
    ],
    [
      { ok: false, value: "none" },
      { ok: false, value: "none" },
    ],
    [
      { ok: false, value: "bogus" },
      { ok: false, value: "error" },
    ],
    [{ ok: true }, { ok: false, value: "error" }],
    [
      { ok: "yes", value: "pw" },
      { ok: false, value: "error" },
    ],
  ])("reads the answer %j as %j", async (message, result) => {
    const opening = openWithBiometric("vault", "Open Mivo", "Use password");
    answer({ id: host.lastId(), ...message });
    expect(await opening).toEqual(result);
  });

  it("ignores answers that name no pending request", async () => {
    const opening = openWithBiometric("vault", "Open Mivo", "Use password");
    const id = host.lastId();
    for (const message of [
      null,
      "text",
      { ok: true, value: "x" },
      { id: Number(id), ok: true, value: "x" },
    ]) {
      answer(message);
    }
    answer({ id, ok: true, value: "right" });
    answer({ id, ok: true, value: "twice" });
    expect(await opening).toEqual({ ok: true, value: "right" });
  });

  it("resolves with error at once when calling the bridge raises", async () => {
    host.fail = true;
    expect(await openWithBiometric("vault", "Open Mivo", "Use password")).toEqual({
      ok: false,
      value: "error",
    });
  });
});

describe("declined marks", () => {
  it("records and clears a refusal per slot", () => {
    expect(biometricDeclined("vault")).toBe(false);
    setBiometricDeclined("vault", true);
    expect(storage.getItem("mivo:biometricDeclined:vault")).toBe("1");
    expect(biometricDeclined("vault")).toBe(true);
    expect(biometricDeclined("cloud:a")).toBe(false);
    setBiometricDeclined("vault", false);
    expect(storage.getItem("mivo:biometricDeclined:vault")).toBeNull();
  });

  it("ignores a storage that refuses writes", () => {
    storage.failWritesAfter(0);
    expect(() => setBiometricDeclined("vault", true)).not.toThrow();
    expect(biometricDeclined("vault")).toBe(false);
  });
});
