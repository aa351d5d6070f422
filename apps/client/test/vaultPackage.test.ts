import { beforeEach, describe, expect, it } from "vitest";
import { toBase64, type KeyEnvelope, type VaultSpaceEnvelope } from "@mivo/core";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import { writeSpaceEnvelope } from "../src/storage/keyStore";
import { writeLocalVault } from "../src/storage/localVault";
import { activeSpaceId } from "../src/storage/spaces";
import {
  completeStagedVaultPackage,
  createVaultPackage,
  installVaultPackage,
  parseVaultPackage,
  type VaultPackage,
} from "../src/storage/vaultPackage";

// Each value decodes to its length: a 16-byte salt, a 12-byte iv and a 48-byte wrapped key.
const filled = (n: number, length: number) => toBase64(new Uint8Array(length).fill(n));
const door = (n: number) => ({
  salt: filled(n, 16),
  iterations: 600000,
  iv: filled(n, 12),
  wrapped: filled(n, 48),
});
const VAULT: KeyEnvelope = { v: 1, password: door(1), recovery: door(2), nameSalt: "vaultSalt" };
const spaceEnv = (n: number): VaultSpaceEnvelope => ({
  v: 2,
  vault: { iv: filled(n + 10, 12), wrapped: filled(n + 10, 48) },
  nameSalt: `ns${n}`,
});
const SPACES = [
  { id: "default", name: "Space", added: "2026-01-01T00:00:00.000Z" },
  { id: "01HF7YAT00ABCDEFGHJKMNPQRS", name: "Work", added: "2026-02-01T00:00:00.000Z" },
];
const PACKAGE: VaultPackage = {
  format: "mivo-local-vault",
  v: 1,
  vault: VAULT,
  spaces: SPACES.map((space, i) => ({ space, envelope: spaceEnv(i) })),
};
const PACKAGE_TEXT = JSON.stringify(PACKAGE, null, 2);

let storage: MemoryStorage;
beforeEach(() => {
  storage = freshLocalStorage();
});

function installedState() {
  return {
    "mivo:localVault": JSON.stringify(VAULT),
    "mivo:spaceKeys": JSON.stringify({
      default: spaceEnv(0),
      "01HF7YAT00ABCDEFGHJKMNPQRS": spaceEnv(1),
    }),
    "mivo:spaces": JSON.stringify(SPACES),
    "mivo:activeSpace": "default",
  };
}

describe("creating a vault package", () => {
  it("packs the vault and every registered space in registry order", () => {
    writeLocalVault(VAULT);
    storage.setItem("mivo:spaces", JSON.stringify(SPACES));
    writeSpaceEnvelope(SPACES[1]!.id, spaceEnv(1));
    writeSpaceEnvelope("default", spaceEnv(0));
    const text = createVaultPackage();
    expect(text).toBe(PACKAGE_TEXT);
    expect(parseVaultPackage(text!)).toEqual(PACKAGE);
  });

  it.each([
    ["there is no vault", () => storage.removeItem("mivo:localVault")],
    [
      "a space has no envelope",
      () => storage.setItem("mivo:spaceKeys", JSON.stringify({ default: spaceEnv(0) })),
    ],
    ["a space has a password envelope", () => writeSpaceEnvelope("default", VAULT)],
  ])("gives null when %s", (_, spoil) => {
    writeLocalVault(VAULT);
    storage.setItem("mivo:spaces", JSON.stringify(SPACES));
    writeSpaceEnvelope("default", spaceEnv(0));
    writeSpaceEnvelope(SPACES[1]!.id, spaceEnv(1));
    spoil();
    expect(createVaultPackage()).toBeNull();
  });
});

describe("parsing a vault package", () => {
  type P = Record<string, any>;
  const item = (p: P, i: number, change: (it: P) => P) => ({
    ...p,
    spaces: p.spaces.map((it: P, j: number) => (j === i ? change(it) : it)),
  });
  it.each<[string, (p: P) => unknown]>([
    ["text that is not JSON", () => "not json"],
    ["another format", (p) => ({ ...p, format: "mivo-space-key" })],
    ["version 2", (p) => ({ ...p, v: 2 })],
    ["no vault", (p) => ({ ...p, vault: undefined })],
    ["a version 2 vault", (p) => ({ ...p, vault: { ...p.vault, v: 2 } })],
    [
      "a vault without a recovery door",
      (p) => ({ ...p, vault: { ...p.vault, recovery: undefined } }),
    ],
    [
      "a vault door without a salt",
      (p) => ({ ...p, vault: { ...p.vault, password: { ...p.vault.password, salt: 1 } } }),
    ],
    [
      "vault iterations of 2^32-1",
      (p) => ({
        ...p,
        vault: { ...p.vault, recovery: { ...p.vault.recovery, iterations: 2 ** 32 - 1 } },
      }),
    ],
    [
      "vault iterations of 0",
      (p) => ({ ...p, vault: { ...p.vault, password: { ...p.vault.password, iterations: 0 } } }),
    ],
    ["spaces that are not an array", (p) => ({ ...p, spaces: {} })],
    ["no spaces", (p) => ({ ...p, spaces: [] })],
    ["an item that is not an object", (p) => ({ ...p, spaces: [...p.spaces, "x"] })],
    ["an empty space id", (p) => item(p, 1, (it) => ({ ...it, space: { ...it.space, id: "" } }))],
    [
      "a numeric space name",
      (p) => item(p, 0, (it) => ({ ...it, space: { ...it.space, name: 3 } })),
    ],
    [
      "no added time",
      (p) => item(p, 0, (it) => ({ ...it, space: { ...it.space, added: undefined } })),
    ],
    [
      "a repeated space id",
      (p) => item(p, 1, (it) => ({ ...it, space: { ...it.space, id: "default" } })),
    ],
    ["a version 1 space envelope", (p) => item(p, 0, (it) => ({ ...it, envelope: VAULT }))],
    [
      "a space envelope without a name salt",
      (p) => item(p, 1, (it) => ({ ...it, envelope: { ...it.envelope, nameSalt: null } })),
    ],
    [
      "a space envelope without an iv",
      (p) => item(p, 1, (it) => ({ ...it, envelope: { ...it.envelope, vault: { wrapped: "w" } } })),
    ],
    ...(
      [
        ["salt", "not base64!"],
        ["salt", filled(1, 15)],
        ["iv", filled(1, 16)],
        ["wrapped", filled(1, 32)],
        ["wrapped", "%%%%"],
      ] as const
    ).map(([field, value]): [string, (p: P) => unknown] => [
      `a vault door ${field} of ${JSON.stringify(value)}`,
      (p) => ({ ...p, vault: { ...p.vault, recovery: { ...p.vault.recovery, [field]: value } } }),
    ]),
    ...(
      [
        ["iv", filled(1, 11)],
        ["wrapped", filled(1, 49)],
        ["wrapped", "not base64"],
      ] as const
    ).map(([field, value]): [string, (p: P) => unknown] => [
      `a space door ${field} of ${JSON.stringify(value)}`,
      (p) =>
        item(p, 1, (it) => ({
          ...it,
          envelope: { ...it.envelope, vault: { ...it.envelope.vault, [field]: value } },
        })),
    ]),
    // A database belongs to space S when its name starts with "mivo:S:": a space named "note" would
    // own the default space's note bodies.
    ...[
      "note",
      "search",
      "a:b",
      "",
      "restore",
      "01hf7yat00abcdefghjkmnpqrs",
      "01HF7YAT00ABCDEFGHJKMNPQR",
    ].map((id): [string, (p: P) => unknown] => [
      `the space id ${JSON.stringify(id)}`,
      (p) => item(p, 1, (it) => ({ ...it, space: { ...it.space, id } })),
    ]),
  ])("rejects a package with %s", (_, mutate) => {
    const mutated = mutate(JSON.parse(PACKAGE_TEXT));
    expect(
      parseVaultPackage(typeof mutated === "string" ? mutated : JSON.stringify(mutated)),
    ).toBeNull();
  });
});

describe("space ids of a vault package", () => {
  it.each(["default", "01HF7YAT00ABCDEFGHJKMNPQRS", "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"])(
    "accepts %s",
    (id) => {
      const pack = JSON.parse(PACKAGE_TEXT);
      pack.spaces = [{ ...pack.spaces[1], space: { ...pack.spaces[1].space, id } }];
      expect(parseVaultPackage(JSON.stringify(pack))?.spaces[0]!.space.id).toBe(id);
    },
  );
});

describe("installing a vault package", () => {
  it("installs on a clean device: vault, envelopes, registry last, then clears the staged record", () => {
    expect(installVaultPackage(parseVaultPackage(PACKAGE_TEXT)!)).toBe(true);
    expect(storage.snapshot()).toEqual(installedState());
    expect(storage.writes).toEqual([
      "set mivo:vaultInstall",
      "set mivo:localVault",
      "set mivo:spaceKeys",
      "set mivo:spaceKeys",
      "set mivo:spaces",
      "set mivo:activeSpace",
      "remove mivo:vaultInstall",
    ]);
  });

  it("refuses a device with a registry and writes nothing", () => {
    storage.setItem("mivo:spaces", "[]");
    storage.writes = [];
    expect(installVaultPackage(PACKAGE)).toBe(false);
    expect(storage.writes).toEqual([]);
  });

  it("refuses a device with a vault of its own unless an install was left staged", () => {
    storage.setItem("mivo:localVault", JSON.stringify(VAULT));
    expect(installVaultPackage(PACKAGE)).toBe(false);
    storage.setItem("mivo:vaultInstall", PACKAGE_TEXT);
    expect(installVaultPackage(PACKAGE)).toBe(true);
    expect(storage.snapshot()).toEqual(installedState());
  });

  it.each([1, 2, 3, 4, 5, 6])(
    "completes at the next start an install interrupted after %d writes",
    (writes) => {
      storage.failWritesAfter(writes);
      expect(() => installVaultPackage(PACKAGE)).toThrow(/interrupted/);
      storage.failWritesAfter(Infinity);
      completeStagedVaultPackage();
      // Cut off after the registry, the active id was never stored; it falls back to the first anyway.
      const { "mivo:activeSpace": _, ...rest } = installedState();
      expect(storage.snapshot()).toEqual(writes === 5 ? rest : installedState());
      expect(activeSpaceId()).toBe("default");
      expect(storage.getItem("mivo:vaultInstall")).toBeNull();
      expect(completeStagedVaultPackage()).toBe(false);
    },
  );

  it("leaves nothing behind when interrupted before staging", () => {
    storage.failWritesAfter(0);
    expect(() => installVaultPackage(PACKAGE)).toThrow(/interrupted/);
    storage.failWritesAfter(Infinity);
    expect(completeStagedVaultPackage()).toBe(false);
    expect(storage.snapshot()).toEqual({});
  });

  it("clears a staged record left behind after the registry was written", () => {
    const installed = installedState();
    for (const [key, value] of Object.entries(installed)) storage.setItem(key, value);
    storage.setItem("mivo:vaultInstall", PACKAGE_TEXT);
    expect(completeStagedVaultPackage()).toBe(false);
    expect(storage.snapshot()).toEqual(installed);
  });

  it("keeps a staged record that does not parse while there is no registry", () => {
    storage.setItem("mivo:vaultInstall", "{broken");
    expect(completeStagedVaultPackage()).toBe(false);
    expect(storage.getItem("mivo:vaultInstall")).toBe("{broken");
    expect(storage.getItem("mivo:spaces")).toBeNull();
  });
});
