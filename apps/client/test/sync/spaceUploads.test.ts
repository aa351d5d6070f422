import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import type { SpaceKeyEnvelope } from "@mivo/core";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { tr } from "../../src/i18n";
import { openClosedSpace } from "../../src/storage/closedSpace";
import { noteDbNameIn } from "../../src/storage/databaseNames";
import { UPDATES_STORE } from "../../src/storage/EncryptedPersistence";
import { syncClockStorageKey } from "../../src/sync/cursors";
import { createSpaceUploads, type SpaceUploads } from "../../src/sync/spaceUploads";
import { OFFERED_AT_ONCE, OFFERED_KEY_PREFIX, readUnsentNotes } from "../../src/sync/syncSetup";
import type { SyncSocket } from "../../src/sync/SyncConnection";
import { Device, SPACE, eventually, randomWords } from "./devices";
import { SIGNED_OUT } from "./signedOut";

// A space closed on this device goes up without being opened: real stores in this device's
// databases, real sockets, the fake server, and another device that opens the space.

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

let tokens = 0;
const freshToken = () => `uploads-${++tokens}-${Math.random().toString(36).slice(2)}`;

async function spaceKey(): Promise<CryptoKey> {
  return crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
}
const envelope = {
  v: 2,
  vault: { iv: "", wrapped: "" },
  nameSalt: "salt",
} as unknown as SpaceKeyEnvelope;

/** Writes the notes on a device, each in an editor left open; answers their ids. */
async function writeNotes(device: Device, notes: [string, string][]): Promise<string[]> {
  const ids: string[] = [];
  for (const [title, text] of notes) ids.push(await device.createNote(title, text));
  return ids;
}

/**
 * Device A with the space written offline and closed, and the upload of its closed spaces, as
 * the page wires it; `others` are more spaces, closed too and listed after it. `uploaded` reads
 * the record the account section reads.
 */
async function closedOnA(
  token: string,
  key: CryptoKey,
  notes: [string, string][],
  others: [string, [string, string][]][] = [],
) {
  const options = { url: fake.syncUrl, token, key, envelope, noSync: true };
  const writer = await Device.start("A", options);
  const ids = await writeNotes(writer, notes);
  await writer.close();
  for (const [spaceId, theirs] of others) {
    const other = await Device.start("A", { ...options, from: writer, spaceId });
    await writeNotes(other, theirs);
    await other.close();
  }
  // The settings the page would hold: a target, and the space closed.
  writer.storage.setItem("mivo:sync", JSON.stringify({ url: fake.syncUrl, token, enabled: true }));
  const uploaded = (spaceId = SPACE) =>
    writer.storage.getItem(OFFERED_KEY_PREFIX + spaceId) ===
      syncClockStorageKey(fake.syncUrl, token) &&
    readUnsentNotes(writer.storage, spaceId).size === 0;
  const seen = { listed: 0, opened: 0 };
  // Each call is the uploads of another page on this device, after a reload.
  const page = (): SpaceUploads =>
    writer.run(() =>
      createSpaceUploads({
        waiting: async () => {
          seen.listed++;
          return [SPACE, ...others.map(([spaceId]) => spaceId)].filter((id) => !uploaded(id));
        },
        shownSomewhere: async () => false,
        spaceKey: async () => key,
        spaceEnvelope: () => envelope,
        openSpace: (...args) => {
          seen.opened++;
          return openClosedSpace(...args);
        },
        account: SIGNED_OUT,
        storage: writer.storage,
        env: { createSocket: (url) => new WebSocket(url) as unknown as SyncSocket },
        log: () => {},
      }),
    );
  return { writer, ids, uploads: page(), nextPage: page, uploaded, seen };
}

/** Adds a record to a note's database that no key opens; answers its bytes. */
async function damageRecord(device: Device, noteId: string): Promise<Uint8Array> {
  const garbage = crypto.getRandomValues(new Uint8Array(64));
  await withNoteDatabase(device, noteId, (store) => store.add(garbage));
  return garbage;
}

/** Every record of a note's database, as stored. */
async function noteRecords(device: Device, noteId: string): Promise<unknown[]> {
  let records: unknown[] = [];
  await withNoteDatabase(device, noteId, (store) => {
    const request = store.getAll();
    request.onsuccess = () => (records = request.result as unknown[]);
  });
  return records.map((value) => new Uint8Array(value as Uint8Array));
}

function withNoteDatabase(
  device: Device,
  noteId: string,
  work: (store: IDBObjectStore) => void,
): Promise<void> {
  return device.run(
    () =>
      new Promise<void>((resolve, reject) => {
        const open = indexedDB.open(noteDbNameIn(SPACE, noteId));
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(UPDATES_STORE, "readwrite");
          work(tx.objectStore(UPDATES_STORE));
          tx.oncomplete = () => {
            db.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
  );
}

describe("a closed space handed up", () => {
  it("reaches another device whole, and merges what that device wrote meanwhile", async () => {
    const token = freshToken();
    const key = await spaceKey();
    const notes: [string, string][] = [
      ["Plans", "work words"],
      ["Budget", "forty two"],
      ["Hiring", "three people"],
    ];
    const a = await closedOnA(token, key, notes);
    // B already has the space (from an earlier sync) and writes a note of its own.
    const b = await Device.start("B", { url: fake.syncUrl, token, key, envelope });
    const own = await b.createNote("From B", "b words");

    a.writer.run(() => a.uploads.start());
    await eventually(() => expect(a.uploaded()).toBe(true), 30_000);
    await eventually(async () => {
      const texts = Object.fromEntries(await b.contents());
      expect(texts).toEqual({
        [a.ids[0]!]: "work words",
        [a.ids[1]!]: "forty two",
        [a.ids[2]!]: "three people",
        [own]: "b words",
      });
    }, 30_000);
    // B's note came into A's closed space and its store, without A opening it.
    await eventually(() => expect(a.uploads.uploading()).toBeNull());
    const again = await Device.start("A", {
      url: fake.syncUrl,
      token,
      key,
      envelope,
      from: a.writer,
      noSync: true,
    });
    expect(await again.read(own)).toBe("b words");
    await again.close();
    await b.close();
  });

  // More notes than are offered at once: every place on offer is held by a refused body.
  it.each([
    ["one note", 1],
    ["more notes than are offered at once", OFFERED_AT_ONCE + 6],
  ])(
    "is not taken for uploaded while the server refuses it, and goes up once it accepts (%s)",
    async (_case, count) => {
      const token = freshToken();
      const key = await spaceKey();
      const notes = Array.from({ length: count }, (_, i): [string, string] => [
        `Plans ${i}`,
        `work words ${i}`,
      ]);
      const a = await closedOnA(token, key, notes);
      fake.refusePushes(token, "account-full");
      a.writer.run(() => a.uploads.start());
      // The root and the note's body both pushed, and both refused: the space closes, and says why.
      const ns = fake.namespaceOf(token);
      await eventually(() => expect(a.uploads.refusal(SPACE)).toEqual({ code: "account-full" }));
      expect(fake.hub.bytesReceived(ns)).toBeGreaterThan(1_000);
      await eventually(() => expect(a.uploads.uploading()).toBeNull());
      expect(a.uploaded()).toBe(false);

      // Stopped, then started again as the next page would: what is still unsent goes up then.
      await a.uploads.stop();
      expect(a.uploads.uploading()).toBeNull();
      expect(readUnsentNotes(a.writer.storage, SPACE).size).toBeGreaterThan(0);
      fake.refusePushes(token, null);
      a.writer.run(() => a.uploads.start());
      await eventually(() => expect(a.uploaded()).toBe(true), 30_000);
      expect(a.uploads.refusal(SPACE)).toBeNull();

      const b = await Device.start("B", { url: fake.syncUrl, token, key, envelope });
      await eventually(async () =>
        expect(Object.fromEntries(await b.contents())).toEqual(
          Object.fromEntries(a.ids.map((id, i) => [id, notes[i]![1]])),
        ),
      );
      await b.close();
    },
    60_000,
  );

  it("left alone while it goes up (shown elsewhere, or being deleted) closes and stays closed", async () => {
    const token = freshToken();
    const a = await closedOnA(token, await spaceKey(), [["Plans", "work words"]]);
    fake.refusePushes(token, "account-full");
    a.writer.run(() => a.uploads.start());
    await eventually(() =>
      expect(fake.hub.bytesReceived(fake.namespaceOf(token))).toBeGreaterThan(0),
    );
    await a.uploads.leaveAlone(SPACE);
    expect(a.uploads.uploading()).toBeNull();
    fake.refusePushes(token, null);
    // Started again, it lists what waits and leaves this space be.
    const listed = a.seen.listed;
    a.writer.run(() => a.uploads.start());
    await eventually(() => expect(a.seen.listed).toBeGreaterThan(listed));
    await eventually(() => expect(a.uploads.uploading()).toBeNull());
    expect(a.seen.opened).toBe(1);
    expect(a.uploaded()).toBe(false);
    await a.uploads.stop();
  });

  it("whose newest notes are each too large sends its other notes, and says why the rest wait", async () => {
    const token = freshToken();
    const key = await spaceKey();
    const essay = randomWords(3_000);
    // The small notes first: the large ones are newer, offered first, more than at once.
    const small = Array.from({ length: 3 }, (_, i): [string, string] => [`S${i}`, `small ${i}`]);
    const large = Array.from({ length: OFFERED_AT_ONCE + 2 }, (_, i): [string, string] => [
      `L${i}`,
      `${i} ${essay}`,
    ]);
    const a = await closedOnA(token, key, [...small, ...large]);
    fake.hub.maxPayloadChars = 8_000;
    try {
      a.writer.run(() => a.uploads.start());
      await eventually(() => expect(a.seen.opened).toBe(1));
      await eventually(() => expect(a.uploads.uploading()).toBeNull(), 60_000);
      expect([...readUnsentNotes(a.writer.storage, SPACE)].sort()).toEqual(
        a.ids.slice(small.length).sort(),
      );
      expect(a.uploads.refusal(SPACE)).toEqual({ code: "update-too-large" });
      const b = await Device.start("B", { url: fake.syncUrl, token, key, envelope });
      await eventually(async () => {
        for (const [i, [, text]] of small.entries()) expect(await b.read(a.ids[i]!)).toBe(text);
      });
      await b.close();
    } finally {
      fake.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    }
  }, 120_000);

  it("with a note that does not open here sends the rest and the spaces after it, and says which", async () => {
    const token = freshToken();
    const key = await spaceKey();
    const OTHER = "01HZSYNC00000000000000000B";
    // More notes than are offered at once; the newest, offered first, is the damaged one.
    const notes = Array.from({ length: OFFERED_AT_ONCE + 4 }, (_, i): [string, string] => [
      `N${i}`,
      `words ${i}`,
    ]);
    const a = await closedOnA(token, key, notes, [[OTHER, [["Budget", "forty two"]]]]);
    const damaged = a.ids[a.ids.length - 1]!;
    const garbage = await damageRecord(a.writer, damaged);

    a.writer.run(() => a.uploads.start());
    await eventually(() => expect(a.uploaded(OTHER)).toBe(true), 60_000);
    await eventually(() => expect(a.uploads.uploading()).toBeNull());
    expect([...readUnsentNotes(a.writer.storage, SPACE)]).toEqual([damaged]);
    expect(a.uploads.refusal(SPACE)).toEqual({
      code: null,
      unreadable: {
        noteId: damaged,
        title: `N${notes.length - 1}`,
        reason: tr("part-of-the-encrypted-data-is-damaged-or-written-with-another-key"),
      },
    });
    // What is stored stays as it was, the damaged record included.
    expect(await noteRecords(a.writer, damaged)).toContainEqual(garbage);
    // A page loaded next still says why before it tries again, without the note's title.
    expect(a.nextPage().refusal(SPACE)).toEqual({
      code: null,
      unreadable: {
        noteId: "",
        title: "",
        reason: tr("part-of-the-encrypted-data-is-damaged-or-written-with-another-key"),
      },
    });

    const b = await Device.start("B", { url: fake.syncUrl, token, key, envelope });
    await eventually(async () => {
      for (const [i, id] of a.ids.slice(0, -1).entries())
        expect(await b.read(id)).toBe(`words ${i}`);
    });
    await b.close();
  }, 120_000);

  it("refused for good holds back none of the spaces after it, and goes up at the next start", async () => {
    const token = freshToken();
    const key = await spaceKey();
    const OTHER = "01HZSYNC00000000000000000B";
    const essay = randomWords(3_000);
    const a = await closedOnA(
      token,
      key,
      [
        ["Essay", essay],
        ["Plans", "work words"],
      ],
      [[OTHER, [["Budget", "forty two"]]]],
    );
    // The essay's body alone is past the server's limit: "update-too-large", on every socket.
    fake.hub.maxPayloadChars = 8_000;
    try {
      a.writer.run(() => a.uploads.start());
      await eventually(() => expect(a.uploaded(OTHER)).toBe(true), 30_000);
      await eventually(() => expect(a.uploads.uploading()).toBeNull());
      expect(a.uploaded()).toBe(false);
      expect(a.uploads.refusal(SPACE)).toEqual({ code: "update-too-large" });
      // The rest of the refused space went up all the same: only the essay waits.
      expect([...readUnsentNotes(a.writer.storage, SPACE)]).toEqual([a.ids[0]]);
    } finally {
      fake.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    }
    // A page loaded next says why until it learns otherwise, while what was refused waits.
    const next = a.nextPage();
    expect(next.refusal(SPACE)).toEqual({ code: "update-too-large" });
    const unsentKey = `mivo:syncUnsent:${SPACE}`;
    const waiting = a.writer.storage.getItem(unsentKey)!;
    // Taken up meanwhile by a page that showed the space, the essay waits no more.
    a.writer.storage.setItem(unsentKey, JSON.stringify([a.ids[1]]));
    expect(a.nextPage().refusal(SPACE)).toBeNull();
    a.writer.storage.setItem(unsentKey, waiting);

    // The next start (or the page's next socket) tries it again.
    a.writer.run(() => a.uploads.start());
    await eventually(() => expect(a.uploaded()).toBe(true), 30_000);
    expect(a.uploads.refusal(SPACE)).toBeNull();
    expect(next.refusal(SPACE)).toBeNull();
    const b = await Device.start("B", { url: fake.syncUrl, token, key, envelope });
    await eventually(async () =>
      expect(Object.fromEntries(await b.contents())).toEqual({
        [a.ids[0]!]: essay,
        [a.ids[1]!]: "work words",
      }),
    );
    await b.close();
  }, 90_000);
});
