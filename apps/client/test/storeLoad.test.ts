import { beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { EncryptedPersistence } from "../src/storage/EncryptedPersistence";
import { PlainPersistence } from "../src/storage/PlainPersistence";
import { freshIndexedDB, newKey } from "./idbKit";

const DB = "mivo:note:01HZZZZZZZZZZZZZZZZZZZZZZZ";

beforeEach(() => {
  freshIndexedDB();
});

interface Store {
  destroy(): Promise<void>;
}

const kinds: { kind: string; open: (doc: Y.Doc, key: CryptoKey) => Promise<Store> }[] = [
  {
    kind: "plain",
    open: async (doc) => {
      const store = new PlainPersistence(DB, doc);
      await new Promise<void>((resolve) => store.once("synced", resolve));
      if (store.failure) throw store.failure;
      return store;
    },
  },
  {
    kind: "encrypted",
    open: async (doc, key) => {
      const store = new EncryptedPersistence(DB, doc, key);
      await store.ready;
      return store;
    },
  },
];

describe.each(kinds)("a $kind store's load", ({ open }) => {
  it("writes what an observer changes in answer to the load, and every edit after it", async () => {
    const key = await newKey();
    const first = new Y.Doc();
    const writer = await open(first, key);
    first.getText("md").insert(0, "stored");
    await writer.destroy();

    const doc = new Y.Doc();
    const seen = doc.getMap<boolean>("seen");
    doc.getText("md").observe(() => {
      if (!seen.has("load")) seen.set("load", true);
    });
    const store = await open(doc, key);
    expect(seen.get("load")).toBe(true);
    doc.getText("md").insert(0, "later ");
    await store.destroy();

    const next = new Y.Doc();
    await (await open(next, key)).destroy();
    expect(next.getText("md").toString()).toBe("later stored");
    expect(next.getMap("seen").get("load")).toBe(true);
  });
});
