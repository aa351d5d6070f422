import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { sealSpace, type KeyEnvelope, type SpaceKeyEnvelope } from "@mivo/core";
import { freshLocalStorage, MemoryStorage } from "./fixtures/memoryStorage";
import { connectSpaceFromKeyFile } from "../src/panels/spaces/connectSpace";
import { enrolSpace } from "../src/panels/spaces/enrolSpace";
import { spaceEnvelope, writeSpaceEnvelope } from "../src/storage/keyStore";
import { createSpaceKeyPackage } from "../src/storage/spaceKeyFile";
import { activeSpaceId, listSpaces, setPageReloader } from "../src/storage/spaces";
import { tr, type TranslationKey } from "../src/i18n";

const HOME = "01HV0000000000000000000000";
const REMOTE = "01HV00000000000000000000RM";

let storage: MemoryStorage;
let reloads: number;
let envelope: KeyEnvelope;

beforeAll(async () => {
  envelope = (await sealSpace("correct horse battery")).envelope;
});

beforeEach(() => {
  storage = freshLocalStorage();
  storage.setItem("mivo:spaces", JSON.stringify([{ id: HOME, name: "Home", added: "t" }]));
  storage.setItem("mivo:activeSpace", HOME);
  reloads = 0;
  setPageReloader(() => reloads++);
});

/** A storage that refuses every write of the registry, as a full quota would. */
class RegistryRefusingStorage extends MemoryStorage {
  override setItem(key: string, value: string): void {
    if (key === "mivo:spaces") throw new Error("quota exceeded");
    super.setItem(key, value);
  }
}

describe("enrolSpace", () => {
  const write = (id: string) => () => {
    writeSpaceEnvelope(id, envelope);
    return true;
  };

  it("writes the envelope before the entry that needs it", () => {
    expect(enrolSpace(REMOTE, " Remote ", write(REMOTE))).toBe("enrolled");
    const writes = storage.writes.slice(-2);
    expect(writes).toEqual(["set mivo:spaceKeys", "set mivo:spaces"]);
    expect(spaceEnvelope(REMOTE)).toEqual(envelope);
    expect(listSpaces().map((s) => s.name)).toEqual(["Home", "Remote"]);
  });

  it("removes the envelope again when the entry is refused or its write throws", () => {
    expect(enrolSpace(HOME, "Again", write(HOME))).toBe("id-taken");
    expect(spaceEnvelope(HOME)).toBeNull();

    const refusing = new RegistryRefusingStorage();
    refusing.setItem("mivo:activeSpace", HOME);
    Object.defineProperty(globalThis, "localStorage", { value: refusing, configurable: true });
    expect(() => enrolSpace(REMOTE, "Remote", write(REMOTE))).toThrow("quota exceeded");
    expect(refusing.getItem("mivo:spaceKeys")).toBe("{}");
  });

  it("leaves an envelope that was already there when the writer declines", () => {
    writeSpaceEnvelope(REMOTE, envelope);
    expect(enrolSpace(REMOTE, "Remote", () => false)).toBe("key-present");
    expect(spaceEnvelope(REMOTE)).toEqual(envelope);
  });
});

describe("connecting a space from a key file", () => {
  /** The key file another device exports for its space. */
  function keyFile(spaceId = REMOTE, name = "Remote"): string {
    const other = new MemoryStorage();
    const here = globalThis.localStorage;
    Object.defineProperty(globalThis, "localStorage", { value: other, configurable: true });
    writeSpaceEnvelope(spaceId, envelope);
    const text = createSpaceKeyPackage(spaceId, name)!;
    Object.defineProperty(globalThis, "localStorage", { value: here, configurable: true });
    return text;
  }

  it("registers the space under its own id with its envelope, then switches to it", async () => {
    expect(connectSpaceFromKeyFile(keyFile())).toBeNull();
    expect(spaceEnvelope(REMOTE)).toEqual(envelope);
    expect(listSpaces().map((s) => [s.id, s.name])).toEqual([
      [HOME, "Home"],
      [REMOTE, "Remote"],
    ]);
    expect(activeSpaceId()).toBe(REMOTE);
    await vi.waitFor(() => expect(reloads).toBe(1));
  });

  it.each<[string, () => string, TranslationKey]>([
    ["text that is not JSON", () => "mivo", "this-is-not-a-mivo-key-file"],
    [
      "JSON of another format",
      () => JSON.stringify({ format: "mivo-local-vault", v: 1, spaceId: REMOTE, envelope }),
      "this-is-not-a-mivo-key-file",
    ],
    ["an id registered here already", () => keyFile(HOME, "Home"), "that-space-is-already-here"],
  ])("refuses %s and leaves no envelope", (_case, text, message) => {
    const before = storage.snapshot();
    expect(connectSpaceFromKeyFile(text())).toBe(tr(message));
    expect([spaceEnvelope(HOME), spaceEnvelope(REMOTE)]).toEqual([null, null]);
    expect(storage.getItem("mivo:spaces")).toBe(before["mivo:spaces"]);
    expect(reloads).toBe(0);
  });

  describe("a key of a first space, whose id every installation's first space shares", () => {
    const firstSpaceHere = (own: SpaceKeyEnvelope | null) => {
      storage.setItem("mivo:spaces", JSON.stringify([{ id: "default", name: "Mine", added: "t" }]));
      storage.setItem("mivo:activeSpace", "default");
      if (own) writeSpaceEnvelope("default", own);
    };
    const vaultHere: SpaceKeyEnvelope = { v: 2, vault: { iv: "i", wrapped: "w" }, nameSalt: "own" };

    it.each<[string, SpaceKeyEnvelope | null]>([
      ["an installation whose first space has a key of its own", vaultHere],
      ["an installation whose first space has no key", null],
    ])("from another installation, on %s: the true reason, nothing changed", (_case, own) => {
      firstSpaceHere(own);
      const before = storage.snapshot();
      expect(connectSpaceFromKeyFile(keyFile("default", "Theirs"))).toBe(
        tr("this-key-is-for-the-first-space-of-another-installation"),
      );
      expect(storage.snapshot()).toEqual(before);
      expect(reloads).toBe(0);
    });

    it("of this installation's own first space: its key is already here", () => {
      firstSpaceHere(envelope);
      expect(connectSpaceFromKeyFile(keyFile("default", "Mine"))).toBe(
        tr("a-key-for-this-space-is-already-here"),
      );
    });
  });

  it("the same file twice: the second reports the key already here and changes nothing", () => {
    const text = keyFile();
    expect(connectSpaceFromKeyFile(text)).toBeNull();
    const after = storage.snapshot();
    expect(connectSpaceFromKeyFile(text)).toBe(tr("a-key-for-this-space-is-already-here"));
    expect(storage.snapshot()).toEqual(after);
  });
});
