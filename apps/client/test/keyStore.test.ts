import { beforeEach, describe, expect, it } from "vitest";
import type { KeyEnvelope, VaultSpaceEnvelope } from "@mivo/core";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import {
  isPasswordSpaceEnvelope,
  isSpaceLocked,
  isVaultSpaceEnvelope,
  rememberKey,
  removeSpaceEnvelope,
  spaceEnvelope,
  spaceKey,
  writeSpaceEnvelope,
} from "../src/storage/keyStore";

const door = { salt: "c2FsdA==", iterations: 1000, iv: "aXY=", wrapped: "dw==" };
const v1: KeyEnvelope = { v: 1, password: door, recovery: door, nameSalt: "n1" };
const v2: VaultSpaceEnvelope = { v: 2, vault: { iv: "aXY=", wrapped: "dw==" }, nameSalt: "n2" };

let storage: MemoryStorage;
beforeEach(() => {
  storage = freshLocalStorage();
});

describe("key envelopes", () => {
  it("keeps one envelope per space in one map and tells the versions apart", () => {
    writeSpaceEnvelope("a", v1);
    writeSpaceEnvelope("b", v2);
    expect(JSON.parse(storage.getItem("mivo:spaceKeys")!)).toEqual({ a: v1, b: v2 });
    expect(isPasswordSpaceEnvelope(spaceEnvelope("a"))).toBe(true);
    expect(isVaultSpaceEnvelope(spaceEnvelope("b"))).toBe(true);
    expect(isVaultSpaceEnvelope(spaceEnvelope("a"))).toBe(false);
    expect([isSpaceLocked("a"), isSpaceLocked("b"), isSpaceLocked("c")]).toEqual([
      true,
      true,
      false,
    ]);
    removeSpaceEnvelope("a");
    expect(spaceEnvelope("a")).toBeNull();
    expect(spaceEnvelope("b")).toEqual(v2);
  });

  it("counts a space with a damaged entry as locked, so no plain store opens over its data", () => {
    storage.setItem("mivo:spaceKeys", JSON.stringify({ a: { v: 9 }, b: "junk" }));
    expect(spaceEnvelope("a")).toBeNull();
    expect(isSpaceLocked("a")).toBe(true);
    expect(isSpaceLocked("b")).toBe(true);
    expect(isSpaceLocked("toString")).toBe(false);
  });

  it("reads an unreadable map as empty but never writes over it", () => {
    storage.setItem("mivo:spaceKeys", '{"a": {"v": 1');
    expect(spaceEnvelope("a")).toBeNull();
    expect(isSpaceLocked("a")).toBe(false);
    expect(() => writeSpaceEnvelope("b", v2)).toThrow("Could not write the changes");
    removeSpaceEnvelope("a");
    expect(storage.getItem("mivo:spaceKeys")).toBe('{"a": {"v": 1');
  });

  it("keeps opened keys in memory only", async () => {
    const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
    ]);
    expect(spaceKey("s")).toBeNull();
    rememberKey("s", key);
    expect(spaceKey("s")).toBe(key);
    expect(storage.length).toBe(0);
  });
});
