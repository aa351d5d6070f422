import { afterAll, beforeAll, expect, it } from "vitest";
import type * as Y from "yjs";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { seeded } from "../../../../packages/core/test/fixtures";
import { Device, eventually } from "./devices";

// Three devices of one account in one process, driven by a seeded schedule: notes made (some as
// older data holds them, their body recorded only when first opened), bodies opened and typed
// into by editors that stay open, devices going offline and back, sockets dropped, the server
// forgetting every journal, devices started again from their own disk. At the end every word
// typed is on every device, once. A failing seed is replayed by its number.

const SEEDS = Array.from({ length: 16 }, (_, i) => i + 1);
const STEPS = 80;
const NAMES = ["A", "B", "C"];

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

/** One turn of the event loop: sockets and stores get to answer between steps. */
const turn = () => new Promise((resolve) => setImmediate(resolve));

/** Where a word can go without splitting another: the start, or just after a space. */
function wordStarts(text: string): number[] {
  const out = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === " ") out.push(i + 1);
  return out;
}

/**
 * The text an editor opening the note types into: a body replaced by a merge before it loaded is
 * opened again, as the editor does; one replaced later is typed into as it is.
 */
async function openEditor(d: Device, id: string): Promise<Y.Text> {
  for (;;) {
    const body = d.run(() => d.local.openNoteBody(id));
    let replaced = false;
    void body.replaced.then(() => (replaced = true));
    // A replacement closes the store that was loading, and that load then fails.
    const loaded = await Promise.race([
      body.loaded.then(
        () => true,
        (error: unknown) => {
          if (!replaced) throw error;
          return false;
        },
      ),
      body.replaced.then(() => false),
    ]);
    if (loaded) return body.md;
  }
}

it.each(SEEDS)(
  "seed %i: every word typed on any device is on every device",
  async (seed) => {
    const random = seeded(seed);
    const index = (length: number) => Math.floor(random() * length);
    const device = () => devices[index(devices.length)]!;
    const options = {
      url: fake.syncUrl,
      token: `soak-${seed}-${Math.random().toString(36).slice(2)}`,
    };
    const devices = await Promise.all(NAMES.map((n) => Device.start(n, options)));
    const online = new Set(NAMES);
    // Per device, the editors it holds open; an editor is never opened again while it lives.
    const editors = new Map(NAMES.map((n) => [n, new Map<string, Y.Text>()]));
    const typed = new Map<string, string[]>();
    let words = 0;

    const actions: [number, () => Promise<void>][] = [
      [
        2,
        async () => {
          const d = device();
          const older = random() < 0.5;
          // One transaction: no other device ever sees the entry that older data lacks.
          const id = d.run(() =>
            d.workspace.transact(() => {
              const note = d.workspace.createNote({ title: `n${typed.size}` });
              if (older) d.workspace.bodies.delete(note.id);
              return note.id;
            }),
          );
          typed.set(id, []);
        },
      ],
      [
        10,
        async () => {
          const d = device();
          // The newest notes: where devices meet on the same body.
          const ids = [...typed.keys()].slice(-3);
          const id = ids[index(ids.length)];
          const where = random();
          // A note that has not reached this device yet is not there to type into.
          if (id === undefined || !d.workspace.getNote(id)) return;
          const open = editors.get(d.name)!;
          let md = open.get(id);
          if (!md) {
            md = await openEditor(d, id);
            open.set(id, md);
          }
          const word = `s${seed}w${++words}`;
          const starts = wordStarts(md.toString());
          md.insert(starts[Math.floor(where * starts.length)]!, `${word} `);
          typed.get(id)!.push(word);
        },
      ],
      [
        4,
        async () => {
          const d = device();
          if (online.delete(d.name)) d.goOffline();
          else (online.add(d.name), d.goOnline());
        },
      ],
      [1, async () => fake.dropSockets(options.token)],
      [2, async () => fake.restartEmpty(options.token)],
      [
        1,
        async () => {
          const i = index(devices.length);
          const d = devices[i]!;
          await d.close();
          editors.get(d.name)!.clear();
          devices[i] = await Device.start(d.name, {
            ...options,
            from: d,
            noSync: !online.has(d.name),
          });
        },
      ],
    ];
    const total = actions.reduce((sum, [weight]) => sum + weight, 0);

    for (let step = 0; step < STEPS; step++) {
      let roll = random() * total;
      const [, act] = actions.find(([weight]) => (roll -= weight) < 0)!;
      await act();
      await turn();
    }
    for (const d of devices) if (!online.has(d.name)) d.goOnline();

    await eventually(async () => {
      for (const d of devices) {
        for (const [id, list] of typed) {
          // Read without opening the body for sync: a read that offered it would mend a device
          // that never offered it by itself.
          const text = d.workspace.getNote(id) ? await d.read(id) : "";
          const found = text.split(/\s+/).filter((w) => w !== "");
          for (const word of list) {
            expect(
              found.filter((w) => w === word),
              `${d.name} ${id} ${word}`,
            ).toHaveLength(1);
          }
        }
      }
    }, 25_000);
    await Promise.all(devices.map((d) => d.close()));
  },
  60_000,
);
