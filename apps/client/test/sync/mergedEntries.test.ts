import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { Workspace } from "@mivo/core";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { SAME_KEY_CASES } from "../../../../packages/core/test/fixtures/sameKeyEntries";
import { Device, eventually } from "./devices";

// Two devices go offline, each writes, both come back: every write made on either device before
// the merge is on both after it, and nothing that means one thing is there twice. The cases are
// the places where both devices create a list, a map or a record under a key both know; for the
// lists and maps, each device migrates at start, as the page does before sync connects.

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

let tokens = 0;
const freshToken = () => `entries-${++tokens}-${Math.random().toString(36).slice(2)}`;

async function pair(): Promise<[Device, Device]> {
  const options = { url: fake.syncUrl, token: freshToken() };
  return (await Promise.all(["A", "B"].map((n) => Device.start(n, options)))) as [Device, Device];
}

async function converge(a: Device, b: Device): Promise<void> {
  await eventually(() =>
    expect(Y.encodeStateVector(a.workspace.doc)).toEqual(Y.encodeStateVector(b.workspace.doc)),
  );
}

describe("writes made on two devices offline", () => {
  it.each(SAME_KEY_CASES)("%s: every write is on both devices", async (_name, c) => {
    const [a, b] = await pair();
    const at = a.run(() => c.prepare(a.workspace));
    await converge(a, b);

    for (const d of [a, b]) d.goOffline();
    for (const d of [a, b]) {
      // As the start-up does, before sync connects.
      d.run(() => d.workspace.runMigrations());
      d.run(() => c.write(d.workspace, at, `${d.name}-offline`));
    }
    for (const d of [a, b]) d.goOnline();
    await converge(a, b);
    // Writes after the merge go to whichever entry it kept.
    for (const d of [a, b]) d.run(() => c.write(d.workspace, at, `${d.name}-online`));

    const all = ["A-offline", "A-online", "B-offline", "B-online"].map(c.shown);
    await eventually(() => {
      for (const d of [a, b]) expect(c.read(d.workspace, at).sort(), d.name).toEqual(all);
    });
    await Promise.all([a, b].map((d) => d.close()));
  });

  it("renames of the two reserved tags, one on each device, both stand", async () => {
    const [a, b] = await pair();
    const deck = a.run(() => a.workspace.createNote({ title: "D", tags: ["cards"] }).id);
    const template = a.run(() => a.workspace.createNote({ title: "T", tags: ["templates"] }).id);
    await converge(a, b);

    for (const d of [a, b]) d.goOffline();
    a.run(() => a.workspace.renameReservedTag("cards", "flash"));
    b.run(() => b.workspace.renameReservedTag("templates", "patterns"));
    for (const d of [a, b]) d.goOnline();
    await converge(a, b);

    for (const d of [a, b]) {
      const ws = d.workspace;
      expect([ws.reservedTag("cards"), ws.reservedTag("templates")], d.name).toEqual([
        "flash",
        "patterns",
      ]);
      expect([ws.deckNotes(), ws.templateNotes()].map((l) => l.map((n) => n.id))).toEqual([
        [deck],
        [template],
      ]);
    }
    await Promise.all([a, b].map((d) => d.close()));
  });

  it("a cycle's count raised on both devices gives each number once, with what was done", async () => {
    const [a, b] = await pair();
    const cycle = a.run(() => {
      const { id } = a.workspace.createTask({ title: "W" });
      a.workspace.convertToCycle(id, { label: "W", count: 2 });
      return id;
    });
    await converge(a, b);

    for (const d of [a, b]) d.goOffline();
    const third = (ws: Workspace) => ws.childTasks(cycle).find((t) => t.title === "W 3")!.id;
    for (const d of [a, b]) d.run(() => d.workspace.updateCycle(cycle, { label: "W", count: 3 }));
    a.run(() => a.workspace.setTaskStatus(third(a.workspace), "done"));
    b.run(() => b.workspace.updateTask(third(b.workspace), { due: "2026-03-05" }));
    for (const d of [a, b]) d.goOnline();
    await converge(a, b);

    for (const d of [a, b]) {
      const iterations = d.workspace.childTasks(cycle);
      expect(
        iterations.map((t) => t.title),
        d.name,
      ).toEqual(["W 1", "W 2", "W 3"]);
      expect(iterations[2]).toMatchObject({ status: "done", due: "2026-03-05" });
    }
    await Promise.all([a, b].map((d) => d.close()));
  });
});
