import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { IDBDatabase } from "fake-indexeddb";
import { hideDocName, type SpaceKeyEnvelope } from "@mivo/core";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { createCheckboxTasks } from "../../src/notes/checkboxTasks";
import { RESTING_BODIES } from "../../src/storage/localStore";
import { readClockRecord, stateReceipt, syncClockStorageKey } from "../../src/sync/cursors";
import { OFFERED_AT_ONCE, SYNC_SETTINGS_KEY, readUnsentNotes } from "../../src/sync/syncSetup";
import { Device, SPACE, eventually, randomWords, type DeviceOptions } from "./devices";

// Real documents and stores on each device, real sockets, the fake server: whole conversations,
// with the server misbehaving the way real ones do.

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

let tokens = 0;
const freshToken = () => `devices-${++tokens}-${Math.random().toString(36).slice(2)}`;

async function agree(devices: Device[]): Promise<[string, string][]> {
  let result: [string, string][] = [];
  await eventually(async () => {
    const all = await Promise.all(devices.map((d) => d.contents()));
    result = all[0]!;
    for (const [i, contents] of all.entries()) expect(contents, devices[i]!.name).toEqual(result);
  }, 30_000);
  return result;
}

/**
 * Waits until nothing more of a document is on its way: every device has had the full-state push
 * of its first catch-up accepted (its receipt is stored) and holds every entry the server has.
 */
async function quiet(token: string, name: string, devices: Device[]): Promise<void> {
  const receipt = (await stateReceipt(fake.syncUrl, token, name, new Uint8Array()))!;
  await eventually(() => {
    const clock = fake.hub.documents(fake.namespaceOf(token)).get(name)?.clock;
    for (const d of devices) {
      expect(d.storage.getItem(receipt.key), d.name).not.toBeNull();
      expect(d.sync.connection()!.cursor(name), d.name).toBe(clock);
    }
  }, 30_000);
}

/** The device's checkbox actions over its own stores. */
function checkboxes(d: Device) {
  return d.run(() =>
    createCheckboxTasks({
      workspace: d.workspace,
      withNoteBody: d.local.withNoteBody,
      syncNoteMeta: () => {},
    }),
  );
}

/** Past the server's limit once sealed, when that limit is 8,000 characters. */
const ESSAY = randomWords(3_000);

async function closeAll(devices: Device[]): Promise<void> {
  await Promise.all(devices.map((d) => d.close()));
}

/** Two devices that both hold one note, then go offline. */
async function twoOffline(title: string, text: string) {
  const token = freshToken();
  const options = { url: fake.syncUrl, token };
  const [a, b] = await Promise.all(["A", "B"].map((n) => Device.start(n, options)));
  const id = await a!.createNote(title, text);
  await agree([a!, b!]);
  for (const d of [a!, b!]) d.goOffline();
  return { a: a!, b: b!, id, options };
}

/**
 * Closes the devices, starts each again from its own storage without sync, checks each with
 * `check`, and closes them again.
 */
async function afterRestart(
  devices: Device[],
  options: DeviceOptions,
  check: (device: Device) => unknown,
): Promise<void> {
  await closeAll(devices);
  const again = await Promise.all(
    devices.map((old) => Device.start(old.name, { ...options, from: old, noSync: true })),
  );
  try {
    for (const device of again) await check(device);
  } finally {
    await closeAll(again);
  }
}

type Fault = (token: string, devices: Device[]) => Promise<void>;

// Each fault strikes while the devices come back from editing offline.
const faults: [string, Fault][] = [
  [
    "the server restarts empty, B reconnecting after A pushed",
    async (token, [a, b, c]) => {
      fake.restartEmpty(token);
      a!.goOnline();
      await eventually(() => expect(a!.status()).toBe("online"));
      await new Promise((resolve) => setTimeout(resolve, 500));
      b!.goOnline();
      c!.goOnline();
    },
  ],
  [
    "sockets drop in the middle of the catch-up",
    async (token, devices) => {
      for (const d of devices) d.goOnline();
      for (const wait of [30, 120, 400]) {
        await new Promise((resolve) => setTimeout(resolve, wait));
        fake.dropSockets(token);
      }
    },
  ],
  [
    "the server delays and reorders its messages",
    async (token, devices) => {
      fake.delay(token, { maxMs: 60 });
      for (const d of devices) d.goOnline();
    },
  ],
  [
    "upgrades fail with 503 for a while",
    async (token, devices) => {
      fake.refuseUpgrades(token, 503);
      for (const d of devices) d.goOnline();
      await new Promise((resolve) => setTimeout(resolve, 1_500));
      fake.refuseUpgrades(token, null);
    },
  ],
];

describe("devices agree through the fake server", () => {
  it.each(faults)("after offline edits when %s", async (_name, fault) => {
    const token = freshToken();
    const options = { url: fake.syncUrl, token };
    const [a, b, c] = await Promise.all(["A", "B", "C"].map((n) => Device.start(n, options)));
    const devices = [a!, b!, c!];
    const shared = await a!.createNote("Shared", "base");
    // A history long enough that cursors stand above what a restarted server reaches again.
    for (let i = 0; i < 6; i++) await a!.edit(shared, `${i} `);
    await agree(devices);

    for (const d of devices) d.goOffline();
    for (const d of devices) {
      await d.edit(shared, `${d.name}-offline `);
      await d.createNote(`Only ${d.name}`, `written on ${d.name}`);
    }
    await fault(token, devices);
    const result = await agree(devices);
    fake.delay(token, null);
    const text = result.find(([id]) => id === shared)![1];
    for (const name of ["A", "B", "C"]) expect(text).toContain(`${name}-offline`);
    expect(result).toHaveLength(4);

    // A fresh device gets everything; every device still agrees after starting from its storage.
    const d = await Device.start("D", options);
    expect(await agree([...devices, d])).toEqual(result);
    await afterRestart([...devices, d], options, async (device) =>
      expect(await device.contents()).toEqual(result),
    );
    expect(fake.breaches(token)).toBe(0);
  });
});

describe("one device's damage", () => {
  it("a foreign payload: the rest applies, refused, cursor stays, the offline edit arrives", async () => {
    const token = freshToken();
    const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
    ]);
    const envelope = {
      v: 2,
      vault: { iv: "", wrapped: "" },
      nameSalt: "salt",
    } as unknown as SpaceKeyEnvelope;
    const options = { url: fake.syncUrl, token, key, envelope };
    const a = await Device.start("A", options);
    const b = await Device.start("B", options);
    const note = await a.createNote("N", "first");
    await agree([a, b]);
    b.goOffline();
    await b.edit(note, "from-B ");
    const name = await hideDocName("salt", `${SPACE}/note:${note}`);
    const foreignClock = fake.injectForeignPayload(token, name);
    await a.edit(note, "after-foreign ");
    const serverClock = () => fake.hub.documents(fake.namespaceOf(token)).get(name)!.clock;
    await eventually(() => expect(serverClock()).toBeGreaterThan(foreignClock));
    b.goOnline();
    await eventually(async () => expect(await b.text(note)).toContain("after-foreign"));
    await eventually(() => expect(b.statuses).toContain("refused"));
    await eventually(async () => expect(await a.text(note)).toContain("from-B"));
    const clocks = readClockRecord(b.storage, syncClockStorageKey(fake.syncUrl, token));
    expect(clocks[name] ?? 0).toBeLessThan(foreignClock);
    await closeAll([a, b]);
    expect(fake.breaches(token)).toBe(0);
  });

  it.each([
    {
      leaving: "closed",
      make: (a: Device) => a.createNote("N", "first"),
      leave: async (b: Device, note: string) => {
        await b.edit(note, "");
        await b.closeNote(note);
      },
    },
    {
      // A note made on B, whose view leaves it.
      leaving: "left by its view, then others viewed",
      make: async (_a: Device, b: Device) => {
        const note = b.run(() => b.workspace.createNote({ title: "N" }).id);
        await b.view(note, "first");
        return note;
      },
      leave: async (b: Device) => {
        for (let i = 0; i < RESTING_BODIES; i++)
          await b.view(b.run(() => b.workspace.createNote({ title: `O${i}` }).id));
      },
    },
  ])(
    "a body $leaving, a remote update, a reload: the update is on disk",
    async ({ make, leave }) => {
      const token = freshToken();
      const options = { url: fake.syncUrl, token };
      const a = await Device.start("A", options);
      const b = await Device.start("B", options);
      const note = await make(a, b);
      const name = `${SPACE}/note:${note}`;
      await agree([a, b]);
      // A holds the note open, as it will to edit it: a body only lent for a read may let go before
      // its first push is answered, and then keeps no receipt for `quiet` to see.
      await a.edit(note, "");
      // Data still on its way would open the body again, rightly: leave it once the note is quiet.
      await quiet(token, name, [a, b]);
      // B's view leaves the note: the body closes.
      await leave(b, note);
      // Once sync has handled what it held the body for, nothing holds it.
      await eventually(() => expect(b.local.noteBodyLoaded(note)).toBe(false));
      // Its closed store can prove nothing: the document leaves the connection, the note stays followed.
      await eventually(() => expect(b.sync.connection()!.attachedDoc(name)).toBeUndefined());
      const serverClock = () => fake.hub.documents(fake.namespaceOf(token)).get(name)!.clock;
      const before = serverClock();
      await a.edit(note, "remote ");
      await eventually(() => expect(serverClock()).toBeGreaterThan(before));
      await eventually(() => {
        const clocks = readClockRecord(b.storage, syncClockStorageKey(fake.syncUrl, token));
        expect(clocks[name]).toBe(serverClock());
      });
      await b.close();
      const reloaded = await Device.start("B", { ...options, from: b, noSync: true });
      expect(await reloaded.text(note)).toBe("remote first");
      await closeAll([a, reloaded]);
    },
    // Beyond its waits' own limits (`quiet` alone may take 30 s), so a slow step under load fails
    // with the wait that ran out and the device it waited for, not as a bare time-out.
    90_000,
  );

  it("the server forgets every journal: notes closed everywhere come back without being opened", async () => {
    const token = freshToken();
    const options = { url: fake.syncUrl, token };
    const a = await Device.start("A", options);
    const b = await Device.start("B", options);
    const note = await a.createNote("N", "typed on A");
    const name = `${SPACE}/note:${note}`;
    await agree([a, b]);
    await quiet(token, name, [a, b]);
    // Both start again from their own disk, every body closed, and find the server empty.
    await closeAll([a, b]);
    fake.restartEmpty(token);
    const again = await Promise.all(
      [a, b].map((old) => Device.start(old.name, { ...options, from: old })),
    );
    // A fresh device that only follows the note offers nothing for it, and gets it.
    const c = await Device.start("C", options);
    await eventually(() => expect(c.texts.get(note)).toBe("typed on A"));
    await closeAll([...again, c]);
    expect(fake.breaches(token)).toBe(0);
  });

  // How a body typed into with no socket open is closed before one opens.
  const closings: [string, (d: Device, note: string, options: DeviceOptions) => Promise<Device>][] =
    [
      ["the editor leaves the note", async (d, note) => (await d.closeNote(note), d)],
      [
        "the page starts again",
        async (d, _, options) => (
          await d.close(),
          Device.start(d.name, { ...options, from: d, noSync: true })
        ),
      ],
    ];
  it.each(closings)(
    "a body typed into offline reaches the other device unopened when %s",
    async (_, closeBody) => {
      const token = freshToken();
      const options = { url: fake.syncUrl, token };
      const a = await Device.start("A", options);
      const b = await Device.start("B", options);
      const note = await a.createNote("N", "first ");
      await agree([a, b]);
      // Nothing more on its way that would open the body again.
      await quiet(token, `${SPACE}/note:${note}`, [a, b]);
      a.goOffline();
      await a.edit(note, "offline ");
      const again = await closeBody(a, note, options);
      again.goOnline();
      await eventually(async () => expect(await b.read(note)).toBe("offline first "));
      // Once the server holds the whole body, the record of it goes, and so does the hold on it.
      await eventually(() => expect(readUnsentNotes(again.storage, SPACE).size).toBe(0));
      await quiet(token, `${SPACE}/note:${note}`, [again, b]);
      // Notes shown after it let it close; data still on its way for it opens it again a while.
      await eventually(async () => {
        await again.view(again.run(() => again.workspace.createNote({ title: "Other" }).id));
        expect(again.local.noteBodyLoaded(note)).toBe(false);
      });
      await closeAll([again, b]);
    },
  );

  it("a note made through a lent body reaches the other device", async () => {
    const token = freshToken();
    const options = { url: fake.syncUrl, token };
    const a = await Device.start("A", options);
    const b = await Device.start("B", options);
    await eventually(() => expect(a.status()).toBe("online"));
    const id = a.run(() => a.workspace.createNote({ title: "From a template" }).id);
    await a.editLent(id, "template text");
    await eventually(async () => expect(await b.text(id)).toBe("template text"));
    await closeAll([a, b]);
  });
});

describe("a device back after a restore elsewhere", () => {
  // Its copy holds the note as long in the trash: purged before it hears of the restore, the
  // purge would merge in and take the note, and the words typed since, from every device.
  it("has heard of it once its space has caught up, so a purge then keeps the note", async () => {
    const token = freshToken();
    const options = { url: fake.syncUrl, token };
    const a = await Device.start("A", options);
    const b = await Device.start("B", options);
    const id = await a.createNote("Garden plan", "plant tomatoes");
    a.run(() => a.workspace.trashNote(id));
    await agree([a, b]);
    await eventually(() => expect(b.workspace.getNote(id)?.deletedAt).toBeDefined());
    await b.close();
    a.run(() => a.workspace.restoreNote(id));
    await a.edit(id, "and basil, ");
    // The server holds the restore and the words: a device that starts now reads them.
    const c = await Device.start("C", options);
    await eventually(async () => expect(await c.read(id)).toBe("and basil, plant tomatoes"));
    expect(c.workspace.getNote(id)?.deletedAt).toBeUndefined();
    await c.close();

    const back = await Device.start("B", { ...options, from: b });
    await back.sync.whenSpaceCaughtUp();
    expect(back.run(() => back.workspace.purgeExpiredNotes(0))).toEqual([]);
    expect(back.workspace.getNote(id)?.deletedAt).toBeUndefined();
    await eventually(async () => expect(await back.read(id)).toBe("and basil, plant tomatoes"));
    await closeAll([a, back]);
  });
});

describe("a space that reaches another server", () => {
  it("offers it every note it held, written before that server was known", async () => {
    const first = { url: fake.syncUrl, token: freshToken() };
    const a = await Device.start("A", first);
    const ids: string[] = [];
    // More notes than are offered at once.
    for (let i = 0; i < 60; i++) {
      ids.push(await a.createNote(`N${i}`, `words ${i}`));
      await a.closeNote(ids[i]!);
    }
    // The first server holds them all: nothing is left on the record of what waits.
    await eventually(() => expect([...readUnsentNotes(a.storage, SPACE)]).toEqual([]), 20_000);
    expect(a.sync.spaceUploaded(SPACE)).toBe(true);
    await a.close();

    const second = { url: fake.syncUrl, token: freshToken() };
    const moved = await Device.start("A", { ...second, from: a, noSync: true });
    moved.storage.setItem(SYNC_SETTINGS_KEY, JSON.stringify({ ...second, enabled: true }));
    expect(moved.sync.spaceUploaded(SPACE)).toBe(false);
    moved.goOnline();
    const b = await Device.start("B", second);
    const contents = await agree([moved, b]);
    expect(contents.map(([, text]) => text).sort()).toEqual(ids.map((_, i) => `words ${i}`).sort());

    // An edit made offline waits again until it is up.
    moved.goOffline();
    await moved.edit(ids[0]!, "later ");
    expect(moved.sync.spaceUploaded(SPACE)).toBe(false);
    moved.goOnline();
    await eventually(async () => expect(await b.read(ids[0]!)).toBe("later words 0"));
    await eventually(() => expect(moved.sync.spaceUploaded(SPACE)).toBe(true), 30_000);
    await closeAll([moved, b]);
  }, 120_000);
});

describe("a space whose newest notes are each too large for the server", () => {
  it("sends its other notes all the same; the large ones wait, refused, on the record", async () => {
    const token = freshToken();
    const a = await Device.start("A", { url: fake.syncUrl, token, noSync: true });
    const small: string[] = [];
    for (let i = 0; i < 3; i++) {
      small.push(await a.createNote(`S${i}`, `small ${i}`));
      await a.closeNote(small[i]!);
    }
    // Newer than the small ones, so offered first, and more of them than are offered at once.
    const large: string[] = [];
    for (let i = 0; i < OFFERED_AT_ONCE + 2; i++) {
      large.push(await a.createNote(`L${i}`, `${i} ${ESSAY}`));
      await a.closeNote(large[i]!);
    }
    await a.close();
    fake.hub.maxPayloadChars = 8_000;
    try {
      const back = await Device.start("A", { url: fake.syncUrl, token, from: a });
      const b = await Device.start("B", { url: fake.syncUrl, token });
      // Read without opening for sync: an opening on B would send A an update that takes up
      // A's note by itself.
      await eventually(async () => {
        for (const [i, id] of small.entries()) expect(await b.read(id)).toBe(`small ${i}`);
      }, 60_000);
      await eventually(() =>
        expect([...readUnsentNotes(back.storage, SPACE)].sort()).toEqual([...large].sort()),
      );
      expect(back.status()).toBe("refused");
      expect(back.sync.uploadRefusal()?.code).toBe("update-too-large");
      await closeAll([back, b]);
    } finally {
      fake.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    }
  }, 120_000);
});

describe("one box ticked on two devices offline", () => {
  it("is one ticked box on every device, a fresh one and after a restart", async () => {
    const { a, b, id, options } = await twoOffline("Shopping", "- [ ] milk\n- [ ] bread");
    for (const d of [a, b]) {
      const { toggleMarkdownTask } = checkboxes(d);
      expect(await d.run(() => toggleMarkdownTask(id, 0))).toBe(true);
    }
    for (const d of [a, b]) d.goOnline();
    const result = await agree([a, b]);
    expect(result).toEqual([[id, "- [x] milk\n- [ ] bread"]]);
    const c = await Device.start("C", options);
    expect(await agree([a, b, c])).toEqual(result);
    await afterRestart([a, b, c], options, async (device) =>
      expect(await device.contents()).toEqual(result),
    );
  });
});

describe("the same checkbox lines moved into the tree on two devices offline", () => {
  it("make one task each, with the edits made after the move, on every device", async () => {
    const { a, b, id, options } = await twoOffline(
      "Trip",
      "Trip\n- [ ] tickets\n  - [x] passport\n- [ ] hotel",
    );
    for (const d of [a, b]) {
      const { moveMarkdownTasksToTree } = checkboxes(d);
      expect(await d.run(() => moveMarkdownTasksToTree(id))).toBe(3);
    }
    // Renamed after both moves, so that the rename is the later edit whichever record is kept.
    const movedAt = Date.now();
    await eventually(() => expect(Date.now()).toBeGreaterThan(movedAt));
    const hotel = a.workspace.listTasks().find((t) => t.title === "hotel")!;
    a.run(() => a.workspace.updateTask(hotel.id, { title: "hotel by the sea" }));
    // An edit on each side: whichever device's records are kept, one of them is carried over.
    const tickets = b.workspace.listTasks().find((t) => t.title === "tickets")!;
    b.run(() => b.workspace.setTaskStatus(tickets.id, "done"));
    for (const d of [a, b]) d.goOnline();
    expect(await agree([a, b])).toEqual([[id, "Trip"]]);
    const tree = (d: Device) =>
      d.workspace
        .listTasks()
        .map((t) => [t.title, t.status, t.parentId && d.workspace.getTask(t.parentId)?.title])
        .sort();
    const want = [
      ["hotel by the sea", "todo", undefined],
      ["passport", "done", "tickets"],
      ["tickets", "done", undefined],
    ];
    await eventually(() => {
      for (const d of [a, b]) expect(tree(d), d.name).toEqual(want);
    });
    await closeAll([a, b]);
  });
});

describe("a branch trashed on one device while another adds a step to it offline", () => {
  it("is one branch in the trash on every device, and after a restart", async () => {
    const token = freshToken();
    const options = { url: fake.syncUrl, token };
    const [a, b] = await Promise.all(["A", "B"].map((n) => Device.start(n, options)));
    const root = a!.run(() => a!.workspace.createTask({ title: "Move out" })).id;
    await eventually(() => expect(b!.workspace.getTask(root)).toBeDefined());
    for (const d of [a!, b!]) d.goOffline();
    a!.run(() => a!.workspace.trashTask(root));
    const step = b!.run(() => b!.workspace.createTask({ title: "boxes", parentId: root })).id;
    for (const d of [a!, b!]) d.goOnline();
    const shelf = (d: Device) => {
      const task = d.workspace.getTask(step);
      return [
        task?.deletedAt,
        d.workspace.getTask(root)?.deletedAt,
        d.workspace.trashRoots().length,
      ];
    };
    await eventually(() => {
      const [at, rootAt, roots] = shelf(a!);
      expect([at, roots]).toEqual([rootAt, 1]);
      expect(shelf(b!)).toEqual(shelf(a!));
    });
    const want = shelf(a!);
    await afterRestart([a!, b!], options, (device) => expect(shelf(device)).toEqual(want));
  });
});

describe("one note tagged on two devices offline", () => {
  it("keeps both tags on every device, and after a restart", async () => {
    const { a, b, id, options } = await twoOffline("Trip", "Trip");
    a.run(() => a.workspace.updateNote(id, { tags: ["travel"] }));
    b.run(() => b.workspace.updateNote(id, { tags: ["family"] }));
    for (const d of [a, b]) d.goOnline();
    const tags = (d: Device) => [...(d.workspace.getNote(id)?.tags ?? [])].sort();
    await eventually(() => {
      for (const d of [a, b]) expect(tags(d), d.name).toEqual(["family", "travel"]);
    });
    await afterRestart([a, b], options, (device) =>
      expect(tags(device)).toEqual(["family", "travel"]),
    );
  });
});

describe("lazy notes on a fresh device", () => {
  it("takes every note without sending one back", async () => {
    const token = freshToken();
    const options = { url: fake.syncUrl, token };
    const a = await Device.start("A", options);
    const texts = new Map<string, string>();
    for (let i = 0; i < 3; i++) texts.set(await a.createNote(`N${i}`, `text ${i}`), `text ${i}`);
    const name = (id: string) => `${SPACE}/note:${id}`;
    for (const id of texts.keys()) await quiet(token, name(id), [a]);
    const clocks = () =>
      [...fake.hub.documents(fake.namespaceOf(token))]
        .filter(([doc]) => doc.includes("/note:"))
        .map(([doc, { clock }]) => [doc, clock]);
    const before = clocks();

    const b = await Device.start("B", options);
    await eventually(() => {
      for (const [id, text] of texts) expect(b.texts.get(id)).toBe(text);
    });
    for (const id of texts.keys()) await quiet(token, name(id), [a, b]);
    // No copy of what it was sent went back into any journal.
    expect(clocks()).toEqual(before);
    await closeAll([a, b]);
  });

  it("writes each encrypted note as its body's database is made, and sends none back", async () => {
    const token = freshToken();
    const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
    ]);
    const envelope = { v: 2, vault: { iv: "", wrapped: "" }, nameSalt: "salt" };
    const options = { url: fake.syncUrl, token, key, envelope: envelope as SpaceKeyEnvelope };
    const a = await Device.start("A", options);
    const texts = new Map<string, string>();
    for (let i = 0; i < 3; i++) texts.set(await a.createNote(`N${i}`, `text ${i}`), `text ${i}`);
    const names = await Promise.all(
      [...texts.keys()].map((id) => hideDocName("salt", `${SPACE}/note:${id}`)),
    );
    for (const name of names) await quiet(token, name, [a]);
    const ns = fake.namespaceOf(token);
    const clocks = () => names.map((name) => fake.hub.documents(ns).get(name)?.clock);
    const before = clocks();

    const transactions = vi.spyOn(IDBDatabase.prototype, "transaction");
    const b = await Device.start("B", options);
    for (const name of names) await quiet(token, name, [a, b]);
    const bodyWrites = transactions.mock.calls.filter(
      ([, mode], i) =>
        mode === "readwrite" &&
        (transactions.mock.contexts[i] as IDBDatabase).name.includes(":note:"),
    );
    transactions.mockRestore();
    for (const [id, text] of texts) expect(await b.read(id)).toBe(text);
    expect(bodyWrites).toEqual([]);
    expect(clocks()).toEqual(before);
    await closeAll([a, b]);
  });

  it("replays four heavy journals, and an empty answer opens no database", async () => {
    const token = freshToken();
    const options = { url: fake.syncUrl, token };
    const a = await Device.start("A", options);
    const heavy: string[] = [];
    for (let i = 0; i < 5; i++) heavy.push(await a.createNote(`Heavy ${i}`, `heavy ${i}`));
    const empty = a.run(() => a.workspace.createNote({ title: "Never opened" }).id);
    const ns = fake.namespaceOf(token);
    await eventually(() => {
      for (const id of heavy)
        expect(fake.hub.documents(ns).get(`${SPACE}/note:${id}`)?.count ?? 0).toBeGreaterThan(0);
    });
    for (const id of heavy) fake.makeHeavy(token, `${SPACE}/note:${id}`, 70);
    await a.close();

    const b = await Device.start("B", options);
    await eventually(async () => {
      for (const id of heavy) expect(await b.text(id)).toBe(`heavy ${heavy.indexOf(id)}`);
    });
    // Four replays fold their notes at the replay's clock; the fifth note is opened by its data.
    await eventually(() => {
      const folded = heavy.filter(
        (id) => fake.hub.documents(ns).get(`${SPACE}/note:${id}`)!.snapshotClock >= 70,
      );
      expect(folded.length).toBeGreaterThanOrEqual(4);
    });
    const databases = (await b.run(() => b.engine.databases())).map((d) => d.name);
    expect(databases.some((n) => n?.includes(empty))).toBe(false);
    await b.close();
    expect(fake.breaches(token)).toBe(0);
  });
});
