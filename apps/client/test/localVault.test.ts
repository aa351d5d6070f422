import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  sealSpaceWithVault,
  unlockWithPassword,
  unlockWithRecovery,
  type KeyEnvelope,
} from "@mivo/core";
import { freshLocalStorage, type MemoryStorage } from "./fixtures/memoryStorage";
import { handmadeEnvelope, PHRASE } from "../../../packages/core/test/fixtures/handmadeEnvelope";

const VAULT_PASSWORD = "local vault password";
type Vault = typeof import("../src/storage/localVault");
type Keys = typeof import("../src/storage/keyStore");

let storage: MemoryStorage;
let vault: Vault;
let keys: Keys;
let vaultEnvelope: KeyEnvelope;

// Each test starts with a fresh page: nothing opened in memory.
beforeEach(async () => {
  storage = freshLocalStorage();
  vi.resetModules();
  vault = await import("../src/storage/localVault");
  keys = await import("../src/storage/keyStore");
  const made = await handmadeEnvelope(VAULT_PASSWORD, PHRASE);
  vaultEnvelope = made.envelope;
  vault.writeLocalVault(vaultEnvelope);
  const vaultKey = (await unlockWithPassword(vaultEnvelope, VAULT_PASSWORD))!;
  keys.writeSpaceEnvelope("default", (await sealSpaceWithVault(vaultKey)).envelope);
});

describe("local vault", () => {
  it.each([
    ["missing", null],
    ["not JSON", "{"],
    ["version 2", JSON.stringify({ v: 2, vault: {}, nameSalt: "n" })],
    ["without a recovery door", JSON.stringify({ v: 1, password: {}, nameSalt: "n" })],
  ])("reads a vault record that is %s as no vault", (_, text) => {
    if (text === null) storage.removeItem("mivo:localVault");
    else storage.setItem("mivo:localVault", text);
    expect(vault.readLocalVault()).toBeNull();
    expect(vault.hasLocalVault()).toBe(false);
  });

  it("opens the vault and the space with the password and remembers both keys", async () => {
    expect(vault.hasLocalVault()).toBe(true);
    expect(await vault.unlockLocalVaultWithPassword(VAULT_PASSWORD, "default")).toBe(true);
    expect(vault.localVaultKey()).not.toBeNull();
    expect(keys.spaceKey("default")).not.toBeNull();
  });

  it("opens with the recovery phrase as typed", async () => {
    const typed = PHRASE.toUpperCase().replace(" ", "—");
    expect(await vault.unlockLocalVaultWithRecovery(typed, "default")).toBe(true);
    expect(keys.spaceKey("default")).not.toBeNull();
  });

  it.each([
    ["a wrong password", () => vault.unlockLocalVaultWithPassword("wrong", "default")],
    [
      "a wrong phrase",
      () => vault.unlockLocalVaultWithRecovery(PHRASE.replace("lock", "loaf"), "default"),
    ],
    [
      "a space without an envelope",
      () => vault.unlockLocalVaultWithPassword(VAULT_PASSWORD, "other"),
    ],
  ])("remembers nothing for %s", async (_, unlock) => {
    expect(await unlock()).toBe(false);
    expect(vault.localVaultKey()).toBeNull();
    expect(keys.spaceKey("default")).toBeNull();
  });

  it("remembers nothing when the space is a password space", async () => {
    const own = await handmadeEnvelope("space password", PHRASE);
    keys.writeSpaceEnvelope("default", own.envelope);
    expect(await vault.unlockLocalVaultWithPassword(VAULT_PASSWORD, "default")).toBe(false);
    expect(vault.localVaultKey()).toBeNull();
  });

  it("remembers nothing when the space was wrapped by another key", async () => {
    const other = await handmadeEnvelope("another vault", PHRASE);
    const otherKey = (await unlockWithPassword(other.envelope, "another vault"))!;
    keys.writeSpaceEnvelope("default", (await sealSpaceWithVault(otherKey)).envelope);
    expect(await vault.unlockLocalVaultWithPassword(VAULT_PASSWORD, "default")).toBe(false);
    expect(vault.localVaultKey()).toBeNull();
  });

  it("fails without a vault", async () => {
    storage.removeItem("mivo:localVault");
    expect(await vault.unlockLocalVaultWithPassword(VAULT_PASSWORD, "default")).toBe(false);
    expect(await vault.changeLocalVaultPassword(VAULT_PASSWORD, "next vault password")).toBe(false);
    expect(await vault.resetLocalVaultPassword(PHRASE, "next vault password")).toBe(false);
  });

  it("changes only the vault's password door", async () => {
    const spaceKeys = storage.getItem("mivo:spaceKeys");
    expect(await vault.changeLocalVaultPassword("wrong", "next vault password")).toBe(false);
    expect(vault.readLocalVault()).toEqual(vaultEnvelope);
    expect(await vault.changeLocalVaultPassword(VAULT_PASSWORD, "next vault password")).toBe(true);
    const next = vault.readLocalVault()!;
    expect(next.recovery).toEqual(vaultEnvelope.recovery);
    expect(next.nameSalt).toBe(vaultEnvelope.nameSalt);
    expect(storage.getItem("mivo:spaceKeys")).toBe(spaceKeys);
    expect(await vault.unlockLocalVaultWithPassword("next vault password", "default")).toBe(true);
  });

  it("resets the vault password through the recovery door", async () => {
    expect(await vault.resetLocalVaultPassword(PHRASE.replace("able", "acid"), "x")).toBe(false);
    expect(await vault.resetLocalVaultPassword(PHRASE, "reset vault password")).toBe(true);
    const next = vault.readLocalVault()!;
    expect(next.recovery).toEqual(vaultEnvelope.recovery);
    expect(await unlockWithPassword(next, "reset vault password")).not.toBeNull();
    expect(await unlockWithRecovery(next, PHRASE)).not.toBeNull();
  });
});
