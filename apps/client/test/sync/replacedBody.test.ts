import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { Workspace } from "@mivo/core";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { Device, eventually } from "./devices";

// Two devices open a note's body while neither has heard of the other's: for a note whose body
// was not recorded with it (older data), each records one, and the merge keeps one of the two.
// Editors stay open through the merge and go on typing; every word must be kept, in memory and
// on each device's own disk. Which device's body is kept is the library's coin toss: every check
// holds for both devices, so it holds whichever way the toss falls.

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

let tokens = 0;
const freshToken = () => `bodies-${++tokens}-${Math.random().toString(36).slice(2)}`;

const notes: [string, (ws: Workspace) => string][] = [
  ["a new note", (ws) => ws.createNote({ title: "N" }).id],
  [
    "a note whose body is recorded when first opened",
    // One transaction: no other device ever sees the entry that older data lacks.
    (ws) =>
      ws.transact(() => {
        const { id } = ws.createNote({ title: "N" });
        ws.bodies.delete(id);
        return id;
      }),
  ],
];

async function sameRoot(a: Device, b: Device): Promise<void> {
  await eventually(() =>
    expect(Y.encodeStateVector(a.workspace.doc)).toEqual(Y.encodeStateVector(b.workspace.doc)),
  );
}

/**
 * Both devices go offline, open the note's body and type a word into it, then come back until
 * their space documents agree. Returns the texts the editors hold, never opened again.
 */
async function openOfflineThenMeet(devices: Device[], id: string): Promise<Y.Text[]> {
  for (const d of devices) d.goOffline();
  const editors = await Promise.all(
    devices.map((d) =>
      d.run(async () => {
        const body = d.local.openNoteBody(id);
        await body.loaded;
        body.md.insert(0, `offline-${d.name} `);
        return body.md;
      }),
    ),
  );
  for (const d of devices) d.goOnline();
  await sameRoot(devices[0]!, devices[1]!);
  return editors;
}

async function holdsAll(devices: Device[], id: string, words: string[]): Promise<void> {
  await eventually(async () => {
    for (const d of devices) {
      const text = await d.text(id);
      for (const word of words) expect(text, d.name).toContain(word);
    }
  });
}

describe("a note's body opened on two devices before they meet", () => {
  it.each(notes)("%s: both still-open editors keep every word, on disk too", async (_, make) => {
    const options = { url: fake.syncUrl, token: freshToken() };
    const devices = await Promise.all(["A", "B"].map((n) => Device.start(n, options)));
    const [a, b] = devices as [Device, Device];
    const id = a.run(() => make(a.workspace));
    await eventually(() => expect(b.workspace.getNote(id)).toBeDefined());

    const editors = await openOfflineThenMeet(devices, id);
    editors.forEach((md, i) => md.insert(md.length, ` typed-on-${devices[i]!.name}`));
    const words = ["offline-A", "offline-B", "typed-on-A", "typed-on-B"];
    await holdsAll(devices, id, words);

    // Each device starts again from its own disk, without the server.
    await Promise.all(devices.map((d) => d.close()));
    const again = await Promise.all(
      devices.map((d) => Device.start(d.name, { ...options, from: d, noSync: true })),
    );
    await holdsAll(again, id, words);
    await Promise.all(again.map((d) => d.close()));
  });

  it("a still-open editor's typing after the merge reaches the disk with no server at all", async () => {
    const options = { url: fake.syncUrl, token: freshToken() };
    const devices = await Promise.all(["A", "B"].map((n) => Device.start(n, options)));
    const [a, b] = devices as [Device, Device];
    const id = a.run(() => notes[1]![1](a.workspace));
    await eventually(() => expect(b.workspace.getNote(id)).toBeDefined());
    const editors = await openOfflineThenMeet(devices, id);
    // Offline again: only each device's own store can keep what is typed now.
    for (const d of devices) d.goOffline();
    editors.forEach((md, i) => md.insert(0, `alone-${devices[i]!.name} `));
    await Promise.all(devices.map((d) => d.close()));
    for (const d of devices) {
      const again = await Device.start(d.name, { ...options, from: d, noSync: true });
      expect(await again.text(id), d.name).toContain(`alone-${d.name}`);
      await again.close();
    }
  });
});
