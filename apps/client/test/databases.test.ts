import { beforeEach, describe, expect, it } from "vitest";
import { tr } from "../src/i18n";
import { deleteDatabase, deleteSpaceDatabases } from "../src/storage/databases";
import { deletionBlocked, freshIndexedDB, openRaw, writeRaw } from "./idbKit";

const SPACE = "01HV0000000000000000000000";
const names = async () => (await indexedDB.databases()).map((d) => d.name).sort();

beforeEach(() => {
  freshIndexedDB();
});

describe("deleting a space's databases while a page going away still holds one", () => {
  it("alone with the space, waits for the connection and deletes every database", async () => {
    await writeRaw(`mivo:${SPACE}`, [1]);
    await writeRaw(`mivo:${SPACE}:note:n1`, [1]);
    const held = await openRaw(`mivo:${SPACE}:note:n1`);
    const wasBlocked = deletionBlocked();
    const deleted = deleteSpaceDatabases(SPACE, false, true);
    await wasBlocked;
    held.close();
    await deleted;
    expect(await names()).toEqual([]);
  });

  it("not known to be alone, is refused as another window at once", async () => {
    await writeRaw(`mivo:${SPACE}`, [1]);
    const held = await openRaw(`mivo:${SPACE}`);
    await expect(deleteSpaceDatabases(SPACE, false)).rejects.toThrow(
      tr("close-other-mivo-tabs-and-press-try-again"),
    );
    held.close();
  });

  it("is refused as another window when the connection never lets go", async () => {
    await writeRaw("mivo:stuck", [1]);
    const held = await openRaw("mivo:stuck");
    await expect(deleteDatabase("mivo:stuck", true, 1)).rejects.toThrow(
      tr("close-other-mivo-tabs-and-press-try-again"),
    );
    held.close();
  });
});
