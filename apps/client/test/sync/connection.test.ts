import { describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { encryptPayload, fromBase64, toBase64 } from "@mivo/core";
import {
  RECEIPT_KEY_PREFIX,
  readClockRecord,
  syncClockStorageKey,
  writeClockRecord,
} from "../../src/sync/cursors";
import { SyncConnection, type SyncStatus } from "../../src/sync/SyncConnection";
import { pack, unpack } from "../../src/sync/wire";
import { MemoryStorage } from "../fixtures/memoryStorage";
import { ManualClock, socketFactory } from "./scriptedSocket";

const URL = "ws://127.0.0.1:9/sync";
const TOKEN = "tok";
const CLOCKS = syncClockStorageKey(URL, TOKEN);

function newKey(): Promise<CryptoKey> {
  return crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
}

/** A payload as another device would send it. */
async function payload(update: Uint8Array, key: CryptoKey | null = null): Promise<string> {
  const frame = await pack(update);
  return toBase64(key ? await encryptPayload(key, frame) : frame);
}

/** The text of a document whose full state a (plain) payload carries. */
async function textIn(pushed: string): Promise<string> {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, await unpack(fromBase64(pushed)));
  return doc.getText("md").toString();
}

/** An update of another device writing `text`. */
function remoteEdit(text: string): Uint8Array {
  const doc = new Y.Doc();
  doc.getText("md").insert(0, text);
  return Y.encodeStateAsUpdate(doc);
}

function setup(options: { key?: CryptoKey | null; storage?: MemoryStorage; url?: string } = {}) {
  const storage = options.storage ?? new MemoryStorage();
  const sockets = socketFactory();
  const clock = new ManualClock();
  const fetch = vi.fn(async () => new Response("{}", { status: 200 }));
  let ids = 0;
  const conn = new SyncConnection(options.url ?? URL, TOKEN, options.key ?? null, {
    createSocket: sockets.create,
    storage,
    clock,
    fetch: fetch as unknown as typeof globalThis.fetch,
    randomId: () => `req-${++ids}`,
  });
  const statuses: SyncStatus[] = [];
  conn.subscribe((status) => statuses.push(status));
  return { conn, sockets, storage, clock, fetch, statuses };
}

/** A connection with one attached document, its socket open. */
function online(options: Parameters<typeof setup>[0] = {}) {
  const s = setup(options);
  const doc = new Y.Doc();
  doc.getText("md").insert(0, "local ");
  s.conn.attach(doc, "d");
  s.conn.connect();
  const socket = s.sockets.last();
  socket.open();
  return { ...s, doc, socket };
}

describe("a server replaced behind a cursor", () => {
  it("resets, pushes, and moves no cursor nor folds until the answer to the sub from 0", async () => {
    const storage = new MemoryStorage();
    writeClockRecord(storage, CLOCKS, { d: 5 });
    const { conn, doc, socket, sockets, clock } = online({ storage });
    expect(socket.of("sub")).toEqual([{ t: "sub", doc: "d", since: 5 }]);
    socket.receive({ t: "sync", doc: "d", clock: 2, updates: [await payload(remoteEdit("one "))] });
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(1));
    expect(doc.getText("md").toString()).toContain("one");
    expect(socket.of("sub")[1]).toEqual({ t: "sub", doc: "d", since: 0 });
    // The push ignores receipts: they prove acceptance by the old server.
    expect(socket.of("push")[0]!.requestId).toBeUndefined();
    expect(readClockRecord(storage, CLOCKS)).toEqual({ d: 0 });
    // A live update and an ack before the answer move nothing either.
    socket.receive({ t: "update", doc: "d", clock: 3, payload: await payload(remoteEdit("two ")) });
    socket.receive({ t: "ack", doc: "d", clock: 4 });
    await vi.waitFor(() => expect(doc.getText("md").toString()).toContain("two"));
    expect(conn.cursor("d")).toBe(0);
    expect(socket.of("snap")).toEqual([]);

    // Cut before the answer: the next socket asks from 0 again.
    socket.close();
    clock.advance(1_000);
    const next = sockets.last();
    next.open();
    expect(next.of("sub")).toEqual([{ t: "sub", doc: "d", since: 0 }]);
    next.receive({ t: "sync", doc: "d", clock: 4, updates: [await payload(remoteEdit("three "))] });
    await vi.waitFor(() => expect(next.of("snap")).toHaveLength(1));
    expect(conn.cursor("d")).toBe(4);
    expect(next.of("snap")[0]!.clock).toBe(4);
    conn.close();
  });

  it("whose new clock has passed the cursor is told by the entry it holds there", async () => {
    const { conn, doc, socket, sockets, clock } = online();
    const old = await Promise.all(["o1 ", "o2 ", "o3 "].map((t) => payload(remoteEdit(t))));
    socket.receive({ t: "sync", doc: "d", clock: 3, updates: old });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(3));

    // The server forgets everything; other devices push five entries before this one is back.
    socket.close();
    clock.advance(1_000);
    const next = sockets.last();
    next.open();
    // One entry before the cursor: the answer starts with what the server holds at 3.
    expect(next.of("sub")).toEqual([{ t: "sub", doc: "d", since: 2 }]);
    const fresh = await Promise.all(
      ["n1 ", "n2 ", "n3 ", "n4 ", "n5 "].map((t) => payload(remoteEdit(t))),
    );
    const bytes = fresh.reduce((sum, p) => sum + p.length, 0);
    next.receive({
      t: "sync",
      doc: "d",
      clock: 5,
      updates: fresh.slice(2),
      journal: { count: 5, bytes },
    });
    await vi.waitFor(() => expect(next.of("sub")).toHaveLength(2));
    expect(next.of("sub")[1]).toEqual({ t: "sub", doc: "d", since: 0 });
    expect(conn.cursor("d")).toBe(0);
    expect(next.of("snap")).toEqual([]);
    next.receive({ t: "sync", doc: "d", clock: 5, updates: fresh, journal: { count: 5, bytes } });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(5));
    for (const text of ["n1", "n2", "n5"]) expect(doc.getText("md").toString()).toContain(text);
    conn.close();
  });

  it("whose clock passed a cursor moved by this device's own push is told by that entry", async () => {
    const { conn, doc, socket, sockets, clock } = online();
    socket.receive({ t: "sync", doc: "d", clock: 1, updates: [await payload(remoteEdit("o1 "))] });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(1));
    const pushes = socket.of("push").length;
    doc.getText("md").insert(0, "typed ");
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(pushes + 1));
    // Every push before it was acknowledged too; the last one lands at 2.
    for (let i = 0; i < pushes; i++) socket.receive({ t: "ack", doc: "d", clock: 1 });
    socket.receive({ t: "ack", doc: "d", clock: 2 });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(2));
    socket.close();
    clock.advance(1_000);
    const next = sockets.last();
    next.open();
    expect(next.of("sub")).toEqual([{ t: "sub", doc: "d", since: 1 }]);
    const fresh = await Promise.all(["n1 ", "n2 ", "n3 "].map((t) => payload(remoteEdit(t))));
    next.receive({ t: "sync", doc: "d", clock: 3, updates: fresh.slice(1) });
    await vi.waitFor(() => expect(next.of("sub")[1]).toEqual({ t: "sub", doc: "d", since: 0 }));
    expect(conn.cursor("d")).toBe(0);
    conn.close();
  });

  // After a first catch-up to 3 (folded there by this device) and maybe a live entry at 4, the
  // same server answers the sub one entry before the cursor.
  const sameServer: [
    string,
    boolean,
    (held: { fold: string; e4: string; other: string }) => string[],
    number,
  ][] = [
    ["the live entry at the cursor", true, ({ e4 }) => [e4], 1],
    ["this device's fold at the cursor", false, ({ fold, e4 }) => [fold, e4], 1],
    ["another device's later fold", false, ({ other }) => [other], 0],
  ];
  it.each(sameServer)(
    "that stayed hands back %s, and nothing starts over",
    async (_, live, answer, count) => {
      const { conn, doc, socket, sockets, clock } = online();
      const entries = await Promise.all(["e1 ", "e2 ", "e3 "].map((t) => payload(remoteEdit(t))));
      socket.receive({ t: "sync", doc: "d", clock: 3, updates: entries });
      await vi.waitFor(() => expect(socket.of("snap")).toHaveLength(1));
      const e4 = await payload(remoteEdit("e4 "));
      if (live) socket.receive({ t: "update", doc: "d", clock: 4, payload: e4 });
      await vi.waitFor(() => expect(conn.cursor("d")).toBe(live ? 4 : 3));
      socket.close();
      clock.advance(1_000);
      const next = sockets.last();
      next.open();
      const cursor = conn.cursor("d");
      expect(next.of("sub")).toEqual([{ t: "sub", doc: "d", since: cursor - 1 }]);
      const held = {
        fold: socket.of("snap")[0]!.payload,
        e4,
        other: await payload(Y.encodeStateAsUpdate(doc)),
      };
      const last = await payload(remoteEdit("last "));
      const updates = [...answer(held), last];
      next.receive({
        t: "sync",
        doc: "d",
        clock: 5,
        updates,
        journal: { count: count + 1, bytes: 1 },
      });
      await vi.waitFor(() => expect(conn.cursor("d")).toBe(5));
      expect(next.of("sub")).toHaveLength(1);
      expect(doc.getText("md").toString()).toContain("last");
      conn.close();
    },
  );

  it("trusts the answer to the sub from 0 on the same socket", async () => {
    const storage = new MemoryStorage();
    writeClockRecord(storage, CLOCKS, { d: 5 });
    const { conn, socket } = online({ storage });
    socket.receive({ t: "sync", doc: "d", clock: 1, updates: [await payload(remoteEdit("a"))] });
    socket.receive({ t: "sync", doc: "d", clock: 1, updates: [await payload(remoteEdit("a"))] });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(1));
    await vi.waitFor(() =>
      expect(socket.of("snap")).toEqual([expect.objectContaining({ clock: 1 })]),
    );
    conn.close();
  });
});

describe("a server that forgot its journals", () => {
  it("is offered this device's state again, though a receipt from before covers it", async () => {
    const { conn, socket, sockets, clock } = online();
    socket.receive({ t: "sync", doc: "d", clock: 0, updates: [] });
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(1));
    socket.receive({ t: "ack", doc: "d", clock: 1, requestId: socket.of("push")[0]!.requestId });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(1));
    socket.close();
    clock.advance(1_000);
    const next = sockets.last();
    next.open();
    expect(next.of("sub")).toEqual([{ t: "sub", doc: "d", since: 0 }]);
    // Another device's fold of an empty body stands first: the answer says nothing of whose
    // server this is, and the state did not change by it.
    const fold = await payload(Y.encodeStateAsUpdate(new Y.Doc()));
    next.receive({
      t: "sync",
      doc: "d",
      clock: 2,
      updates: [fold],
      journal: { count: 0, bytes: 0 },
    });
    await vi.waitFor(() => expect(next.of("push")).toHaveLength(1));
    expect(await textIn(next.of("push")[0]!.payload)).toBe("local ");
    conn.close();
  });

  // What the server answers a `sub` from `since` after it forgot: nothing, or the empty bodies
  // other devices offered since, which change nothing here.
  const forgotten: [
    string,
    (since: number, empty: string) => { clock: number; updates: string[] },
  ][] = [
    ["and holds nothing", () => ({ clock: 0, updates: [] })],
    [
      "and was refilled past the cursor",
      (since, empty) => ({ clock: 2, updates: [empty, empty].slice(since) }),
    ],
  ];
  it.each(forgotten)(
    "gets a closed body back from the device that holds it, when it forgot %s",
    async (_, answer) => {
      const { conn, sockets, clock } = setup();
      const made = new Y.Doc();
      const create = vi.fn(() => ({ doc: made }));
      conn.attachLazy("n", create);
      conn.connect();
      const socket = sockets.last();
      socket.open();
      const journal = { count: 1, bytes: 100 };
      const entry = await payload(remoteEdit("from the server"));
      socket.receive({ t: "sync", doc: "n", clock: 1, updates: [entry], journal });
      await vi.waitFor(() => expect(conn.cursor("n")).toBe(1));
      // The body closes; the note stays followed.
      conn.detach("n");
      socket.close();
      clock.advance(1_000);
      const next = sockets.last();
      next.open();
      const { since } = next.of("sub")[0]!;
      const empty = await payload(Y.encodeStateAsUpdate(new Y.Doc()));
      next.receive({ t: "sync", doc: "n", ...answer(since, empty) });
      await vi.waitFor(() => expect(next.of("push")).toHaveLength(1));
      expect(create).toHaveBeenCalledTimes(2);
      expect(await textIn(next.of("push")[0]!.payload)).toBe("from the server");
      conn.close();
    },
  );
});

describe("damage", () => {
  it("applies the rest of a batch with a foreign payload, keeps the cursor and still pushes", async () => {
    const key = await newKey();
    const { conn, doc, socket, statuses } = online({ key });
    const foreign = await payload(remoteEdit("foreign"), await newKey());
    socket.receive({
      t: "sync",
      doc: "d",
      clock: 3,
      updates: [
        await payload(remoteEdit("first "), key),
        foreign,
        await payload(remoteEdit("last "), key),
      ],
    });
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(1));
    const text = doc.getText("md").toString();
    expect(text).toContain("first");
    expect(text).toContain("last");
    expect(text).not.toContain("foreign");
    expect(conn.cursor("d")).toBe(0);
    expect(conn.status).toBe("refused");
    expect(socket.of("push")[0]!.requestId).toBeUndefined();
    expect(socket.of("snap")).toEqual([]);
    // Even this device's own acknowledged push cannot carry the cursor over the damage.
    socket.receive({ t: "ack", doc: "d", clock: 4 });
    await vi.waitFor(() => expect(statuses.at(-1)).toBe("online"));
    expect(conn.cursor("d")).toBe(0);
    // A later whole replay clears the floor.
    socket.receive({
      t: "sync",
      doc: "d",
      clock: 4,
      updates: [await payload(remoteEdit("again "), key)],
    });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(4));
    conn.close();
  });

  it("floors the cursor below a live update that is not this space's, and keeps the status", async () => {
    const key = await newKey();
    const { conn, socket } = online({ key });
    socket.receive({
      t: "update",
      doc: "d",
      clock: 6,
      payload: await payload(remoteEdit("x"), await newKey()),
    });
    socket.receive({ t: "ack", doc: "d", clock: 9 });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(5));
    expect(conn.status).toBe("online");
    conn.close();
  });

  it("counts text that is no protocol message as a refusal and ignores binary frames", async () => {
    const { conn, socket } = online();
    socket.receiveRaw(new Uint8Array([1, 2]));
    expect(conn.status).toBe("online");
    socket.receiveRaw("not json");
    expect(conn.status).toBe("refused");
    conn.close();
  });
});

describe("refusals and receipts", () => {
  it("clears a named refusal only by an acknowledgement of the same document", async () => {
    const { conn, socket, doc } = online();
    conn.attach(new Y.Doc(), "e");
    socket.receive({ t: "error", message: "account-full", doc: "d" });
    socket.receive({ t: "ack", doc: "e", clock: 1 });
    await vi.waitFor(() => expect(conn.cursor("e")).toBe(1));
    expect(conn.status).toBe("refused");
    socket.receive({ t: "ack", doc: "d", clock: 1 });
    await vi.waitFor(() => expect(conn.status).toBe("online"));
    socket.receive({ t: "error", message: "update-too-large" });
    await vi.waitFor(() => expect(conn.status).toBe("refused"));
    socket.receive({ t: "ack", doc: "e", clock: 2 });
    await vi.waitFor(() => expect(conn.status).toBe("online"));
    void doc;
    conn.close();
  });

  it("skips the full-state push only when a receipt proves the same state accepted", async () => {
    const { conn, socket, storage } = online();
    socket.receive({ t: "sync", doc: "d", clock: 0, updates: [] });
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(1));
    const push = socket.of("push")[0]!;
    expect(push.requestId).toBe("req-1");
    // Acknowledged without the request id: nothing is proved, the next sync pushes again.
    socket.receive({ t: "ack", doc: "d", clock: 1 });
    socket.receive({ t: "sync", doc: "d", clock: 1, updates: [] });
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(2));
    expect(Object.keys(storage.snapshot()).some((k) => k.startsWith(RECEIPT_KEY_PREFIX))).toBe(
      false,
    );
    socket.receive({ t: "ack", doc: "d", clock: 2, requestId: socket.of("push")[1]!.requestId });
    await vi.waitFor(() =>
      expect(Object.keys(storage.snapshot()).some((k) => k.startsWith(RECEIPT_KEY_PREFIX))).toBe(
        true,
      ),
    );
    socket.receive({ t: "sync", doc: "d", clock: 2, updates: [] });
    // A server restored to before the acceptance has not got it.
    socket.receive({ t: "sync", doc: "d", clock: 2, updates: [] });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(socket.of("push")).toHaveLength(2);
    conn.close();
  });
});

describe("caught up", () => {
  it("is told once the whole state and every later edit are acknowledged, across a detach", async () => {
    const { conn, socket, doc } = online();
    const caught: string[] = [];
    conn.onCaughtUp((name) => caught.push(name));
    socket.receive({ t: "sync", doc: "d", clock: 0, updates: [] });
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(1));
    doc.getText("md").insert(0, "more ");
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(2));
    // The whole state is held, the edit after it not yet: only the second acknowledgement tells.
    socket.receive({ t: "ack", doc: "d", clock: 1 });
    socket.receive({ t: "ack", doc: "d", clock: 2 });
    await vi.waitFor(() => expect(conn.cursor("d")).toBe(2));
    expect(caught).toEqual(["d"]);

    // An edit pushed just before the document leaves: its acknowledgement, arriving after the
    // document came back, is not taken for the next push's.
    doc.getText("md").insert(0, "again ");
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(3));
    conn.detach("d");
    conn.attach(doc, "d");
    socket.receive({ t: "ack", doc: "d", clock: 3 });
    socket.receive({ t: "sync", doc: "d", clock: 3, updates: [] });
    // Handled in order: the push of the whole state follows the acknowledgement and the answer.
    await vi.waitFor(() => expect(socket.of("push")).toHaveLength(4));
    expect(caught).toEqual(["d"]);
    socket.receive({ t: "ack", doc: "d", clock: 4, requestId: socket.of("push")[3]!.requestId });
    await vi.waitFor(() => expect(caught).toEqual(["d", "d"]));
    conn.close();
  });
});

describe("lazy notes", () => {
  it("creates no document for an empty answer, and one for data", async () => {
    const { conn, sockets } = setup();
    const created = new Y.Doc();
    const create = vi.fn(() => ({ doc: created }));
    conn.attachLazy("n", create);
    conn.connect();
    const socket = sockets.last();
    socket.open();
    expect(socket.of("sub")).toEqual([{ t: "sub", doc: "n", since: 0 }]);
    socket.receive({ t: "sync", doc: "n", clock: 0, updates: [] });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(create).not.toHaveBeenCalled();
    socket.receive({
      t: "update",
      doc: "n",
      clock: 1,
      payload: await payload(remoteEdit("hello")),
    });
    await vi.waitFor(() => expect(created.getText("md").toString()).toBe("hello"));
    expect(conn.attachedDoc("n")).toBe(created);
    // Detaching keeps the note followed: the next data reopens it.
    conn.detach("n");
    socket.receive({
      t: "update",
      doc: "n",
      clock: 2,
      payload: await payload(remoteEdit("again")),
    });
    await vi.waitFor(() => expect(create).toHaveBeenCalledTimes(2));
    conn.close();
  });

  it("replays at most four heavy journals per socket and folds at the replay's clock", async () => {
    const { conn, sockets } = setup();
    const docs = new Map<string, Y.Doc>();
    for (const name of ["n1", "n2", "n3", "n4", "n5"]) {
      conn.attachLazy(name, () => {
        const doc = docs.get(name) ?? new Y.Doc();
        docs.set(name, doc);
        return { doc };
      });
    }
    conn.connect();
    const socket = sockets.last();
    socket.open();
    const heavy = { count: 70, bytes: 7_000 };
    for (const name of ["n1", "n2", "n3", "n4", "n5"]) {
      socket.receive({ t: "sync", doc: name, clock: 70, updates: [], journal: heavy });
    }
    await vi.waitFor(() => expect(socket.of("sub").filter((m) => m.requestId)).toHaveLength(4));
    expect(docs.has("n5")).toBe(false);
    const replay = socket.of("sub").find((m) => m.doc === "n1" && m.requestId)!;
    // Anything else for a note under replay waits for the replay's answer.
    socket.receive({
      t: "update",
      doc: "n1",
      clock: 71,
      payload: await payload(remoteEdit("late")),
    });
    socket.receive({
      t: "sync",
      doc: "n1",
      clock: 70,
      updates: [await payload(remoteEdit("all"))],
      requestId: replay.requestId!,
      journal: heavy,
    });
    await vi.waitFor(() =>
      expect(socket.of("snap")).toEqual([expect.objectContaining({ doc: "n1", clock: 70 })]),
    );
    expect(docs.get("n1")!.getText("md").toString()).toBe("all");
    conn.close();
  });
  it("asks again for a replay whose note is closed while the answer is handled", async () => {
    const { conn, sockets } = setup();
    const doc = new Y.Doc();
    let release!: () => void;
    const ready = new Promise<void>((resolve) => (release = resolve));
    conn.attachLazy("n", () => ({ doc, ready }));
    conn.connect();
    const socket = sockets.last();
    socket.open();
    const heavy = { count: 70, bytes: 7_000 };
    socket.receive({ t: "sync", doc: "n", clock: 70, updates: [], journal: heavy });
    await vi.waitFor(() => expect(socket.of("sub").filter((m) => m.requestId)).toHaveLength(1));
    const all = await payload(remoteEdit("all"));
    const { requestId } = socket.of("sub").find((m) => m.requestId)!;
    socket.receive({ t: "sync", doc: "n", clock: 70, updates: [all], requestId, journal: heavy });
    // The answer opened the note; it closes before its store has loaded.
    await vi.waitFor(() => expect(conn.attachedDoc("n")).toBe(doc));
    conn.detach("n");
    release();
    await vi.waitFor(() =>
      expect(socket.of("sub").at(-1)).toEqual({ t: "sub", doc: "n", since: 0 }),
    );
    // The journal is still heavy: a second replay, and its answer lands.
    socket.receive({ t: "sync", doc: "n", clock: 70, updates: [all], journal: heavy });
    await vi.waitFor(() => expect(socket.of("sub").filter((m) => m.requestId)).toHaveLength(2));
    const again = socket.of("sub").filter((m) => m.requestId)[1]!.requestId;
    socket.receive({ t: "sync", doc: "n", clock: 70, updates: [all], requestId: again });
    await vi.waitFor(() => expect(doc.getText("md").toString()).toBe("all"));
    conn.close();
  });
});

describe("a body made for the server's answer", () => {
  it("is neither offered back nor folded when it holds only what the server sent", async () => {
    const { conn, sockets, storage } = setup();
    const made = new Y.Doc();
    conn.attachLazy("n", () => ({ doc: made }));
    conn.connect();
    const socket = sockets.last();
    socket.open();
    const journal = { count: 1, bytes: 100 };
    const answer = await payload(remoteEdit("from the server"));
    socket.receive({ t: "sync", doc: "n", clock: 1, updates: [answer], journal });
    await vi.waitFor(() => expect(conn.cursor("n")).toBe(1));
    await vi.waitFor(() =>
      expect(Object.keys(storage.snapshot()).some((k) => k.startsWith(RECEIPT_KEY_PREFIX))).toBe(
        true,
      ),
    );
    // The answer was the catch-up: no second `sub`, no push, no fold.
    expect(socket.sent.map((m) => m.t)).toEqual(["sub"]);
    // The receipt proves the state held: the next catch-up offers nothing either.
    socket.close();
    conn.connect();
    const again = sockets.last();
    again.open();
    // Asked from one entry before the cursor, the server hands that entry back first.
    expect(again.of("sub")[0]!.since).toBe(0);
    again.receive({ t: "sync", doc: "n", clock: 1, updates: [answer], journal });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(again.sent.map((m) => m.t)).toEqual(["sub"]);
    conn.close();
  });

  it("offers its whole state when a key went in while the answer was opened", async () => {
    const key = await newKey();
    const { conn, sockets } = setup({ key });
    const made = new Y.Doc();
    conn.attachLazy("n", () => ({ doc: made }));
    conn.connect();
    const socket = sockets.last();
    socket.open();
    const answer = await payload(remoteEdit("from the server"), key);
    // The person types into the body, open by now, while its payload is being decrypted.
    const decrypt = crypto.subtle.decrypt.bind(crypto.subtle);
    vi.spyOn(crypto.subtle, "decrypt").mockImplementationOnce((...args) => {
      made.getText("md").insert(0, "typed ");
      return decrypt(...args);
    });
    socket.receive({
      t: "sync",
      doc: "n",
      clock: 1,
      updates: [answer],
      journal: { count: 1, bytes: 100 },
    });
    await vi.waitFor(() => expect(socket.of("push").filter((m) => m.requestId)).toHaveLength(1));
    expect(made.getText("md").toString()).toContain("typed ");
    expect(made.getText("md").toString()).toContain("from the server");
    vi.restoreAllMocks();
    conn.close();
  });

  it("still catches up when it is made for a live update", async () => {
    const { conn, sockets } = setup();
    conn.attachLazy("n", () => ({ doc: new Y.Doc() }));
    conn.connect();
    const socket = sockets.last();
    socket.open();
    socket.receive({ t: "update", doc: "n", clock: 1, payload: await payload(remoteEdit("x")) });
    await vi.waitFor(() => expect(socket.of("sub")).toHaveLength(2));
    conn.close();
  });
});

describe("loading", () => {
  it("never folds nor pushes a body whose store never loads; the root folds at once", async () => {
    const { conn, sockets } = setup();
    const root = new Y.Doc();
    const body = new Y.Doc();
    conn.attach(root, "root");
    conn.attach(body, "body", new Promise<void>(() => {}));
    conn.connect();
    const socket = sockets.last();
    socket.open();
    body.getText("md").insert(0, "typed before the load");
    socket.receive({ t: "sync", doc: "root", clock: 3, updates: [await payload(remoteEdit("r"))] });
    socket.receive({ t: "sync", doc: "body", clock: 3, updates: [await payload(remoteEdit("b"))] });
    await vi.waitFor(() => expect(socket.of("snap").map((m) => m.doc)).toEqual(["root"]));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(socket.sent.filter((m) => m.doc === "body").map((m) => m.t)).toEqual(["sub"]);
    conn.close();
  });
});

describe("back-off and probe", () => {
  it("waits 1, 2, 4, 8, 16, then 30 s, and probes from the third attempt", async () => {
    const { conn, sockets, clock, fetch, statuses } = setup();
    conn.connect();
    const delays: number[] = [];
    for (let attempt = 1; attempt <= 7; attempt++) {
      sockets.last().fail();
      // Let the probe answer, so that only the reconnect timer is left.
      await new Promise((resolve) => setTimeout(resolve, 0));
      delays.push(...clock.pending());
      expect(fetch).toHaveBeenCalledTimes(Math.max(0, attempt - 2));
      expect(conn.status).toBe(attempt >= 3 ? "denied" : "offline");
      clock.advance(clock.pending()[0]!);
    }
    expect(delays).toEqual([1_000, 2_000, 4_000, 8_000, 16_000, 30_000, 30_000]);
    expect(statuses.slice(0, 6)).toEqual([
      "connecting",
      "offline",
      "connecting",
      "offline",
      "connecting",
      "offline",
    ]);
    // A successful open starts the back-off again.
    sockets.last().open();
    expect(conn.status).toBe("online");
    sockets.last().close();
    expect(clock.pending()).toEqual([1_000]);
    conn.close();
    expect(conn.status).toBe("off");
    expect(clock.pending()).toEqual([]);
  });

  it("is unreachable when the probe gets no answer", async () => {
    const { conn, sockets, clock, fetch } = setup();
    fetch.mockImplementation(async () => {
      throw new TypeError("network");
    });
    conn.connect();
    for (let attempt = 0; attempt < 3; attempt++) {
      sockets.last().fail();
      if (attempt < 2) clock.advance(clock.pending()[0]!);
    }
    await vi.waitFor(() => expect(conn.status).toBe("unreachable"));
    conn.close();
  });

  it("opens no plain-text socket to another machine", () => {
    const cases: [string, SyncStatus, number][] = [
      ["ws://192.168.1.20:8787/sync", "denied", 0],
      ["ws://sync.example/sync", "denied", 0],
      ["wss://sync.example/sync", "connecting", 1],
      ["ws://localhost:8787/sync", "connecting", 1],
      ["ws://127.0.0.2:8787/sync", "connecting", 1],
      ["ws://[::1]:8787/sync", "connecting", 1],
    ];
    for (const [url, status, sockets] of cases) {
      const s = setup({ url });
      s.conn.connect();
      expect([s.conn.status, s.sockets.sockets.length], url).toEqual([status, sockets]);
      // A refused plain-text address is never retried: it cannot work.
      expect(s.clock.pending(), url).toEqual([]);
      s.conn.close();
    }
  });

  it("counts an address no socket can be made for as a failed attempt", async () => {
    const s = setup({ url: "no address" });
    s.conn.connect();
    expect(s.conn.status).toBe("offline");
    s.clock.advance(1_000);
    expect(s.conn.status).toBe("offline");
    s.clock.advance(2_000);
    await vi.waitFor(() => expect(s.conn.status).toBe("unreachable"));
    expect(s.clock.pending()).toEqual([4_000]);
    s.conn.close();
  });

  it("puts the token in the query, replacing one already there", () => {
    const s = setup({ url: "ws://127.0.0.1:9/sync?token=old&x=1" });
    s.conn.connect();
    const url = new globalThis.URL(s.sockets.last().url);
    expect(url.searchParams.getAll("token")).toEqual([TOKEN]);
    expect(url.searchParams.get("x")).toBe("1");
    s.conn.close();
  });
});

describe("stored cursors", () => {
  it("a new address or token removes the other pairs' records and every receipt", () => {
    const storage = new MemoryStorage();
    writeClockRecord(storage, syncClockStorageKey(URL, "old-token"), { d: 3 });
    storage.setItem(`${RECEIPT_KEY_PREFIX}abc`, "{}");
    storage.setItem("mivo:sync", "kept");
    writeClockRecord(storage, CLOCKS, { d: 7 });
    const { conn } = setup({ storage });
    expect(Object.keys(storage.snapshot()).sort()).toEqual([CLOCKS, "mivo:sync"].sort());
    expect(conn.cursor("d")).toBe(7);
  });
});

describe("one cursor record, two connections to the same target", () => {
  // A closed space is handed up on a connection of its own beside the open space's; both keep
  // their cursors in the target's one record.
  it("keeps the other's cursors and marks when each writes its own", async () => {
    const storage = new MemoryStorage();
    const first = online({ storage });
    const second = setup({ storage });
    second.conn.attach(new Y.Doc(), "e");
    second.conn.connect();
    const other = second.sockets.last();
    other.open();
    first.socket.receive({
      t: "sync",
      doc: "d",
      clock: 3,
      updates: [await payload(remoteEdit("a "))],
    });
    other.receive({ t: "sync", doc: "e", clock: 5, updates: [await payload(remoteEdit("b "))] });
    await vi.waitFor(() =>
      expect([first.conn.cursor("d"), second.conn.cursor("e")]).toEqual([3, 5]),
    );
    first.clock.advance(1_000);
    second.clock.advance(1_000);
    expect(readClockRecord(storage, CLOCKS)).toEqual({ d: 3, e: 5 });
    // A cursor reset by one connection is not brought back by the other's stale copy.
    first.socket.receive({ t: "sync", doc: "d", clock: 1, updates: [] });
    await vi.waitFor(() => expect(readClockRecord(storage, CLOCKS)).toEqual({ d: 0, e: 5 }));
    other.receive({ t: "ack", doc: "e", clock: 6 });
    await vi.waitFor(() => expect(second.conn.cursor("e")).toBe(6));
    second.clock.advance(1_000);
    expect(readClockRecord(storage, CLOCKS)).toEqual({ d: 0, e: 6 });
    first.conn.close();
    second.conn.close();
  });
});
