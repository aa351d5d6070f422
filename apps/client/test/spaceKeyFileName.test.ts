import { describe, expect, it } from "vitest";
import { spaceKeyFileName } from "../src/panels/settings/spaceKeyFileName";

describe("spaceKeyFileName", () => {
  it.each([
    ["a / b!", "mivo-key-a-b-.mivokey"],
    ["Заметки 2026", "mivo-key-Заметки-2026.mivokey"],
    ["日記・メモ", "mivo-key-日記-メモ.mivokey"],
    ["x".repeat(45), `mivo-key-${"x".repeat(40)}.mivokey`],
    [`${"я".repeat(39)}!!z`, `mivo-key-${"я".repeat(39)}-.mivokey`],
    ["!!! ///", "mivo-key-space.mivokey"],
    ["", "mivo-key-space.mivokey"],
  ])("%j → %s", (name, file) => {
    expect(spaceKeyFileName(name)).toBe(file);
  });
});
