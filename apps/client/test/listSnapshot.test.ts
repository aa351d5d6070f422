import { beforeEach, describe, expect, it } from "vitest";
import { encryptPayload, search } from "@mivo/core";
import { searchDbName } from "../src/storage/databaseNames";
import {
  LIST_SNAPSHOT_KEY,
  SNAPSHOT_ROWS,
  createListSnapshots,
  type ListSnapshot,
} from "../src/storage/listSnapshot";
import { SEARCH_STORE } from "../src/storage/searchIndex";
import { asPromise, freshIndexedDB, newKey, openRaw, readRaw } from "./idbKit";
import { SPACE, openSpace } from "./spaceKit";

beforeEach(() => {
  freshIndexedDB();
});

const DB = searchDbName(SPACE);
const SNAPSHOT: ListSnapshot = {
  sort: "updated",
  rows: [
    { id: "n2", title: "Zebra plans", preview: "stripes and more", pinned: true, published: false },
    { id: "n1", title: "", preview: "", pinned: false, published: true },
  ],
};

function snapshots(key: CryptoKey | null, locked = key !== null) {
  return createListSnapshots({ spaceId: SPACE, spaceKey: () => key, isSpaceLocked: () => locked });
}

async function storedValue(): Promise<unknown> {
  const { keys, values } = await readRaw(DB, SEARCH_STORE);
  const at = keys.findIndex((k) => JSON.stringify(k) === JSON.stringify(LIST_SNAPSHOT_KEY));
  return at < 0 ? undefined : values[at];
}

async function putRaw(value: unknown): Promise<void> {
  const db = await openRaw(DB);
  try {
    const tx = db.transaction(SEARCH_STORE, "readwrite");
    await asPromise(tx.objectStore(SEARCH_STORE).put(value, LIST_SNAPSHOT_KEY));
  } finally {
    db.close();
  }
}

describe("the list snapshot", () => {
  it("reads back as written, in a plain space and sealed in a password space", async () => {
    const plain = snapshots(null);
    expect(await plain.readListSnapshot()).toBeNull();
    await plain.writeListSnapshot(SNAPSHOT);
    expect(await plain.readListSnapshot()).toEqual(SNAPSHOT);
    expect(typeof (await storedValue())).toBe("string");

    freshIndexedDB();
    const key = await newKey();
    const sealed = snapshots(key);
    await sealed.writeListSnapshot(SNAPSHOT);
    expect(await sealed.readListSnapshot()).toEqual(SNAPSHOT);
    // Nothing of the rows in the clear: neither a title, a preview nor an id.
    const stored = await storedValue();
    expect(ArrayBuffer.isView(stored)).toBe(true);
    const bytes = Buffer.from(stored as Uint8Array).toString("latin1");
    for (const word of ["Zebra", "stripes", "n2", "sort", "updated"])
      expect(bytes).not.toContain(word);
    // Another key, or the key not held, reads nothing; a write without the key stores nothing.
    expect(await snapshots(await newKey()).readListSnapshot()).toBeNull();
    expect(await snapshots(null, true).readListSnapshot()).toBeNull();
    await expect(snapshots(null, true).writeListSnapshot(SNAPSHOT)).rejects.toThrow(/key/);
  });

  it("keeps at most a window's worth of rows", async () => {
    const many = snapshots(null);
    const rows = Array.from({ length: SNAPSHOT_ROWS + 5 }, (_, i) => ({
      ...SNAPSHOT.rows[0]!,
      id: `n${i}`,
    }));
    await many.writeListSnapshot({ sort: "title", rows });
    expect((await many.readListSnapshot())?.rows).toEqual(rows.slice(0, SNAPSHOT_ROWS));
  });

  it("ignores a damaged or foreign record, and reads without making the database", async () => {
    const key = await newKey();
    expect(await snapshots(key).readListSnapshot()).toBeNull();
    expect((await indexedDB.databases()).map((d) => d.name)).not.toContain(DB);
    const { index } = openSpace({ key });
    await index.putText("n1", "alpha");
    await index.closeSearchIndex();

    const good = JSON.stringify({ v: 1, filter: "all", sort: "updated", rows: SNAPSHOT.rows });
    const seal = async (text: string) => encryptPayload(key, new TextEncoder().encode(text));
    const sealedGood = await seal(good);
    const flipped = sealedGood.slice();
    flipped[flipped.length - 1]! ^= 1;
    const cases: [string, unknown, CryptoKey | null][] = [
      ["not JSON", "{rows:", null],
      ["another format", good.replace('"v":1', '"v":2'), null],
      ["another filter", good.replace('"all"', '"trash"'), null],
      ["a row missing a field", good.replace('"preview":"","', '"'), null],
      [
        "too many rows",
        JSON.stringify({
          ...JSON.parse(good),
          rows: Array(SNAPSHOT_ROWS + 1).fill(SNAPSHOT.rows[1]),
        }),
        null,
      ],
      ["a number", 7, null],
      ["sealed bytes cut short", sealedGood.slice(0, 20), key],
      ["sealed bytes changed", flipped, key],
      ["sealed text that is not JSON", await seal("Zebra"), key],
      // A clear record in a password space is never shown, whatever it holds.
      ["a clear record in a password space", good, key],
    ];
    for (const [what, value, withKey] of cases) {
      await putRaw(value);
      expect(await snapshots(withKey).readListSnapshot(), what).toBeNull();
    }
    await putRaw(sealedGood);
    expect(await snapshots(key).readListSnapshot()).toEqual(SNAPSHOT);
  });

  it("leaves the search index's texts as they are, and the index leaves it", async () => {
    for (const key of [null, await newKey()]) {
      freshIndexedDB();
      const first = openSpace({ key });
      first.workspace.createNote({ id: "n1", title: "Alpha" });
      await first.index.putText("n1", "alpha text");
      await first.index.closeSearchIndex();
      await snapshots(key).writeListSnapshot(SNAPSHOT);

      const next = openSpace({ key, from: first.workspace });
      await next.index.loadSearchIndex();
      await next.index.removeOrphanTexts();
      expect(next.index.indexedText("n1")).toBe("alpha text");
      expect(search(next.index.searchDocs(), "zebra")).toEqual([]);
      await next.index.closeSearchIndex();
      expect(await snapshots(key).readListSnapshot()).toEqual(SNAPSHOT);
    }
  });
});
