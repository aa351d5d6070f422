import { describe, expect, it } from "vitest";
import { createUlidGenerator, derivedId, isUlid, ulid, ULID_ALPHABET } from "@mivo/core";

const fixedBytes = (fill: number) => () => new Uint8Array(16).fill(fill);

describe("ulid", () => {
  it.each([
    [0, "0000000000"],
    [32, "0000000010"],
    [1_700_000_000_000, "01HF7YAT00"],
  ])("encodes time %d as %s", (now, time) => {
    expect(createUlidGenerator()(now).slice(0, 10)).toBe(time);
  });

  it("draws a fresh random part on the first call, even at time 0", () => {
    const id = createUlidGenerator(fixedBytes(3))(0);
    expect(id).toBe("0000000000" + "3".repeat(16));
  });

  it("increments within one millisecond and carries Z into the digit before", () => {
    const bytes = new Uint8Array(16).fill(0);
    bytes[15] = 31;
    const gen = createUlidGenerator(() => bytes);
    const a = gen(5);
    const b = gen(5);
    expect(a.slice(0, 10)).toBe(b.slice(0, 10));
    expect(a.endsWith("0Z")).toBe(true);
    expect(b.endsWith("10")).toBe(true);
    expect(a < b).toBe(true);
  });

  it("draws a fresh part for an earlier time", () => {
    let n = 0;
    const gen = createUlidGenerator(() => new Uint8Array(16).fill(n++));
    gen(100);
    expect(gen(50).slice(10)).toBe("1".repeat(16));
  });

  it("gives sortable 26-character ids over the alphabet", () => {
    const ids = Array.from({ length: 2000 }, () => ulid(1234));
    for (const id of ids) {
      expect(id).toHaveLength(26);
      expect([...id].every((c) => ULID_ALPHABET.includes(c))).toBe(true);
      expect(id).not.toMatch(/[ILOU]/);
    }
    expect([...ids].sort()).toEqual(ids);
  });
});

describe("isUlid", () => {
  it("accepts every id the generator makes, at the lowest and highest times", () => {
    for (const now of [0, Date.now(), 2 ** 48 - 1]) expect(isUlid(ulid(now))).toBe(true);
  });

  it.each([
    ["lower case", "01hf7yat00abcdefghjkmnpqrs"],
    ["25 characters", "01HF7YAT00ABCDEFGHJKMNPQR"],
    ["27 characters", "01HF7YAT00ABCDEFGHJKMNPQRST"],
    ["a letter outside the alphabet", "01HF7YAT00ABCDEFGHIKMNPQRS"],
    ["a time past 48 bits", "81HF7YAT00ABCDEFGHJKMNPQRS"],
    ["a name of another database", "note"],
    ["a number", 1],
  ])("refuses %s", (_, value) => {
    expect(isUlid(value)).toBe(false);
  });
});

describe("derivedId", () => {
  const note = "01JN5Q2R8S0000000000000000";
  it("is an id with the given id's time, the same for one key and apart for another", () => {
    const id = derivedId(note, "checkbox:1:7");
    expect(isUlid(id)).toBe(true);
    expect(id.slice(0, 10)).toBe(note.slice(0, 10));
    expect(derivedId(note, "checkbox:1:7")).toBe(id);
    const others = ["checkbox:1:8", "checkbox:2:7", "checkbox:17:", ""].map((k) =>
      derivedId(note, k),
    );
    expect(new Set([id, ...others]).size).toBe(5);
  });

  it("refuses a time taken from what is no id", () => {
    expect(() => derivedId("note-1", "k")).toThrow("Not an id: note-1");
  });
});
