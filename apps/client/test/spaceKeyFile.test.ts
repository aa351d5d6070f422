import { beforeEach, describe, expect, it } from "vitest";
import { toBase64, type KeyEnvelope } from "@mivo/core";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { spaceEnvelope, writeSpaceEnvelope } from "../src/storage/keyStore";
import {
  adoptSpaceKey,
  createSpaceKeyPackage,
  parseSpaceKeyPackage,
  type SpaceKeyPackage,
} from "../src/storage/spaceKeyFile";

const text = (value: string) => toBase64(new TextEncoder().encode(value));
// Each value decodes to its length: a 16-byte salt, a 12-byte iv and a 48-byte wrapped key.
const door = (n: number) => ({
  salt: text(`saltsaltsaltsal${n}`),
  iterations: 600000,
  iv: text(`ivivivivivi${n}`),
  wrapped: text(`wrapped${n}`.repeat(6)),
});
const ENVELOPE: KeyEnvelope = {
  v: 1,
  password: door(1),
  recovery: door(2),
  nameSalt: "bmFtZXNhbHRuYW1lc2FsdA==",
};

const FILE_TEXT = `{
  "format": "mivo-space-key",
  "v": 1,
  "spaceId": "01HF7YAT00ABCDEFGHJKMNPQRS",
  "spaceName": "Home",
  "envelope": {
    "v": 1,
    "password": {
      "salt": "c2FsdHNhbHRzYWx0c2FsMQ==",
      "iterations": 600000,
      "iv": "aXZpdml2aXZpdmkx",
      "wrapped": "d3JhcHBlZDF3cmFwcGVkMXdyYXBwZWQxd3JhcHBlZDF3cmFwcGVkMXdyYXBwZWQx"
    },
    "recovery": {
      "salt": "c2FsdHNhbHRzYWx0c2FsMg==",
      "iterations": 600000,
      "iv": "aXZpdml2aXZpdmky",
      "wrapped": "d3JhcHBlZDJ3cmFwcGVkMndyYXBwZWQyd3JhcHBlZDJ3cmFwcGVkMndyYXBwZWQy"
    },
    "nameSalt": "bmFtZXNhbHRuYW1lc2FsdA=="
  }
}`;

beforeEach(() => {
  freshLocalStorage();
});

describe("space key file", () => {
  it("writes the key file exactly, indented by two spaces", () => {
    writeSpaceEnvelope("01HF7YAT00ABCDEFGHJKMNPQRS", ENVELOPE);
    expect(createSpaceKeyPackage("01HF7YAT00ABCDEFGHJKMNPQRS", "Home")).toBe(FILE_TEXT);
    expect(parseSpaceKeyPackage(FILE_TEXT)).toEqual(JSON.parse(FILE_TEXT));
  });

  it("exports only a version 1 space", () => {
    writeSpaceEnvelope("v", { v: 2, vault: { iv: "a", wrapped: "b" }, nameSalt: "n" });
    expect(createSpaceKeyPackage("v", "Vault space")).toBeNull();
    expect(createSpaceKeyPackage("none", "No key")).toBeNull();
  });

  it.each([
    [10_000_000, "01HF7YAT00ABCDEFGHJKMNPQRS"],
    [1, "default"],
    [600000, "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"],
  ])(
    "accepts an iteration count of %d, the space id %s and an empty space name",
    (iterations, spaceId) => {
      const file = JSON.parse(FILE_TEXT);
      file.spaceName = "";
      file.spaceId = spaceId;
      file.envelope.recovery.iterations = iterations;
      expect(parseSpaceKeyPackage(JSON.stringify(file))).not.toBeNull();
    },
  );

  type File = Record<string, any>;
  // Values that are not base64, or decode to the wrong number of bytes.
  const badDoorValues: Array<[string, string]> = [
    ["salt", "not base64!"],
    ["salt", text("fifteen bytes!!")],
    ["salt", text("seventeen bytes!!")],
    ["iv", "%%%%"],
    ["iv", text("eleven byte")],
    ["wrapped", text("wrapped")],
    ["wrapped", "d3JhcHBlZA1"],
  ];
  it.each<[string, (f: File) => unknown]>([
    ["text that is not JSON", () => "{"],
    ["an array", (f) => [f]],
    ["another format", (f) => ({ ...f, format: "mivo-local-vault" })],
    ["version 2", (f) => ({ ...f, v: 2 })],
    ["the version as text", (f) => ({ ...f, v: "1" })],
    ["no space id", (f) => ({ ...f, spaceId: undefined })],
    ["an empty space id", (f) => ({ ...f, spaceId: "" })],
    ["a numeric space id", (f) => ({ ...f, spaceId: 7 })],
    ["no space name", (f) => ({ ...f, spaceName: undefined })],
    ["no envelope", (f) => ({ ...f, envelope: undefined })],
    ["a version 2 envelope", (f) => ({ ...f, envelope: { ...f.envelope, v: 2 } })],
    ["no name salt", (f) => ({ ...f, envelope: { ...f.envelope, nameSalt: undefined } })],
    ["no password door", (f) => ({ ...f, envelope: { ...f.envelope, password: undefined } })],
    ["no recovery door", (f) => ({ ...f, envelope: { ...f.envelope, recovery: "door" } })],
    [
      "a numeric salt",
      (f) => ({ ...f, envelope: { ...f.envelope, password: { ...f.envelope.password, salt: 5 } } }),
    ],
    [
      "no iv",
      (f) => ({
        ...f,
        envelope: { ...f.envelope, recovery: { ...f.envelope.recovery, iv: undefined } },
      }),
    ],
    [
      "a null wrapped key",
      (f) => ({
        ...f,
        envelope: { ...f.envelope, password: { ...f.envelope.password, wrapped: null } },
      }),
    ],
    ...badDoorValues.map(([field, value]): [string, (f: File) => unknown] => [
      `a ${field} of ${JSON.stringify(value)}`,
      (f) => ({
        ...f,
        envelope: { ...f.envelope, recovery: { ...f.envelope.recovery, [field]: value } },
      }),
    ]),
    ...[
      "note",
      "search",
      "a:b",
      "",
      "01hf7yat00abcdefghjkmnpqrs",
      "81HF7YAT00ABCDEFGHJKMNPQRS",
    ].map((spaceId): [string, (f: File) => unknown] => [
      `the space id ${JSON.stringify(spaceId)}`,
      (f) => ({ ...f, spaceId }),
    ]),
    ...[["600000"], [0], [-5], [1.5], [2 ** 32 - 1], [10_000_001], [null]].map(
      ([iterations]): [string, (f: File) => unknown] => [
        `iterations ${JSON.stringify(iterations)}`,
        (f) => ({
          ...f,
          envelope: { ...f.envelope, password: { ...f.envelope.password, iterations } },
        }),
      ],
    ),
  ])("rejects a file with %s", (_, mutate) => {
    const mutated = mutate(JSON.parse(FILE_TEXT));
    const text = typeof mutated === "string" ? mutated : JSON.stringify(mutated);
    expect(parseSpaceKeyPackage(text)).toBeNull();
  });

  it("adopts a key only for a space that has none here", () => {
    const file = parseSpaceKeyPackage(FILE_TEXT)!;
    expect(adoptSpaceKey(file)).toBe(true);
    expect(spaceEnvelope(file.spaceId)).toEqual(ENVELOPE);
    const other: SpaceKeyPackage = { ...file, envelope: { ...ENVELOPE, nameSalt: "other" } };
    expect(adoptSpaceKey(other)).toBe(false);
    expect(spaceEnvelope(file.spaceId)).toEqual(ENVELOPE);
  });
});
