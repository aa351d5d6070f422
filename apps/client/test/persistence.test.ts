import { beforeAll, beforeEach, expect, it } from "vitest";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { freshIndexedDB, newKey, readRaw, writeRaw } from "./idbKit";

const SPACE = "01HV0000000000000000000000";
const OTHER = "01HW0000000000000000000000";

type Modules = {
  page: typeof import("../src/storage/persistence");
  keys: typeof import("../src/storage/keyStore");
  spaces: typeof import("../src/storage/spaces");
};
let m: Modules;

// The binding reads the registry once, when the module loads: the registry comes first.
beforeAll(async () => {
  const storage = freshLocalStorage();
  storage.setItem(
    "mivo:spaces",
    JSON.stringify([
      { id: OTHER, name: "Other", added: "2026-01-01T00:00:00.000Z" },
      { id: SPACE, name: "Work", added: "2026-01-01T00:00:00.000Z" },
    ]),
  );
  storage.setItem("mivo:activeSpace", SPACE);
  m = {
    page: await import("../src/storage/persistence"),
    keys: await import("../src/storage/keyStore"),
    spaces: await import("../src/storage/spaces"),
  };
}, 30_000);

beforeEach(() => {
  freshIndexedDB();
});

it("binds the page to the active space and writes encrypted once its key is in memory", async () => {
  const { page, keys } = m;
  expect(page.SPACE_ID).toBe(SPACE);
  expect(page.ROOT_DB).toBe(`mivo:${SPACE}`);
  expect(page.noteDbName("n1")).toBe(`mivo:${SPACE}:note:n1`);
  keys.rememberKey(SPACE, await newKey());
  await page.initRootPersistence();
  page.workspace.createNote({ title: "secret title" });
  await page.rootPersistenceBarrier();
  const { values } = await readRaw(page.ROOT_DB);
  expect(values.length).toBeGreaterThan(0);
  const bytes = Buffer.concat(values.map((v) => Buffer.from(v as Uint8Array)));
  expect(bytes.includes("secret title")).toBe(false);
  await page.closeAllPersistence();
});

it("connects strict deletion of a space's databases to deleting the space", async () => {
  const { spaces } = m;
  spaces.setPageReloader(() => {});
  await writeRaw(`mivo:${OTHER}`, ["x"]);
  await writeRaw(`mivo:${OTHER}:note:n1`, ["x"]);
  expect(await spaces.deleteSpace(OTHER, SPACE)).toBe(true);
  const names = (await indexedDB.databases()).map((d) => d.name!);
  expect(names.filter((name) => name.startsWith(`mivo:${OTHER}`))).toEqual([]);
});
