import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace, type NoteMeta } from "@mivo/core";
import { listedChanges, listedNotes } from "../src/storage/listedNotes";

describe("listedNotes", () => {
  it("is read once between transactions and follows every change, inside a transaction too", () => {
    const ws = new Workspace("listed");
    const a = ws.createNote({ title: "a" });
    const titles = () => listedNotes(ws).map((n) => n.title);
    expect(titles()).toEqual(["a"]);
    expect(listedNotes(ws)).toBe(listedNotes(ws));
    const b = ws.createNote({ title: "b" });
    expect(titles()).toEqual(["b", "a"]);
    ws.updateNote(a.id, { title: "a2" });
    expect(titles()).toEqual(["b", "a2"]);
    ws.transact(() => {
      ws.purgeNote(b.id);
      expect(titles()).toEqual(["a2"]);
      ws.createNote({ title: "c" });
      expect(titles()).toHaveLength(2);
    });
    expect(titles()).toEqual(["c", "a2"]);
  });

  it("reads a damaged space whole, as listNotes does: entries without an id or of one id", () => {
    const ws = new Workspace("listed-damaged");
    const a = ws.createNote({ title: "a" });
    const b = ws.createNote({ title: "b" });
    ws.transact(() => {
      const twin = new Y.Map<unknown>();
      twin.set("id", a.id);
      twin.set("title", "twin of a");
      ws.notes.set("twin", twin as never);
      const bare = new Y.Map<unknown>();
      bare.set("title", "no id");
      ws.notes.set("bare", bare as never);
    });
    const steps = [
      () => ws.updateNote(b.id, { title: "b2" }),
      () => ws.createNote({ title: "c" }),
      () => ws.notes.get("twin")!.set("title", "twin again"),
      () => ws.purgeNote(a.id),
    ];
    for (const step of steps) {
      step();
      expect(listedNotes(ws)).toEqual(ws.listNotes());
    }
  });

  it("stays what listNotes reads through local and remote changes, reusing untouched notes", () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const pick = <T>(xs: readonly T[]) => xs[Math.floor(random() * xs.length)]!;
    const ws = new Workspace("listed-patch");
    // Another device of the same space, whose changes arrive as updates.
    const peer = new Workspace("listed-patch");
    ws.doc.on("update", (u: Uint8Array, origin: unknown) => {
      if (origin !== "peer") Y.applyUpdate(peer.doc, u, "ws");
    });
    peer.doc.on("update", (u: Uint8Array, origin: unknown) => {
      if (origin !== "ws") Y.applyUpdate(ws.doc, u, "peer");
    });
    for (let i = 0; i < 20; i++) ws.createNote({ title: `n${i}`, tags: [`t${i % 3}`] });
    const ids = () => ws.listNotes().map((n) => n.id);
    const steps: [string, () => void][] = [
      ["create", () => ws.createNote({ title: `new${random()}` })],
      ["rename", () => ws.updateNote(pick(ids()), { title: `r${random()}` })],
      ["retag", () => ws.updateNote(pick(ids()), { tags: [`x${random()}`] })],
      ["trash", () => ws.trashNote(pick(ids()))],
      ["restore", () => ws.restoreNote(pick(ids()))],
      ["purge", () => ws.purgeNote(pick(ids()))],
      ["remote create", () => peer.createNote({ title: `peer${random()}` })],
      ["remote rename", () => peer.updateNote(pick(ids()), { title: `p${random()}` })],
      ["remote purge", () => peer.purgeNote(pick(ids()))],
      ["nothing to do with notes", () => ws.createTask({ title: "t" })],
      [
        "several in one",
        () =>
          ws.transact(() => {
            const made = ws.createNote({ title: "tx" });
            ws.updateNote(made.id, { title: "tx2" });
            ws.updateNote(pick(ids()), { title: "tx3" });
            ws.purgeNote(pick(ids()));
          }),
      ],
      [
        "more than are placed one by one",
        () =>
          ws.transact(() => {
            for (let i = 0; i < 300; i++) ws.createNote({ title: `bulk${i}` });
          }),
      ],
    ];
    // What differs between two readings, by comparing every note.
    const differ = (a: readonly NoteMeta[], b: readonly NoteMeta[]) => {
      const inA = new Set(a);
      const inB = new Set(b);
      const ids = (xs: NoteMeta[]) => xs.map((n) => `${n.id}:${n.title}`).sort();
      return { gone: ids(a.filter((n) => !inB.has(n))), added: ids(b.filter((n) => !inA.has(n))) };
    };
    const recorded = (a: readonly NoteMeta[], b: readonly NoteMeta[]) => {
      const changes = listedChanges(a, b);
      if (!changes) return null;
      const ids = (xs: NoteMeta[]) => xs.map((n) => `${n.id}:${n.title}`).sort();
      return { gone: ids(changes.gone), added: ids(changes.added) };
    };
    const readings: (readonly NoteMeta[])[] = [];
    let before: readonly NoteMeta[] = listedNotes(ws);
    for (let round = 0; round < 400; round++) {
      const [name, step] = round === 200 ? steps.at(-1)! : pick(steps.slice(0, -1));
      const touched = new Set<string>();
      const record = (tr: Y.Transaction) => {
        for (const type of tr.changed.keys()) {
          const key = type._item?.parentSub;
          if (key) touched.add(key);
        }
        for (const keys of tr.changed.values()) for (const k of keys) if (k) touched.add(k);
      };
      ws.doc.on("afterTransaction", record);
      step();
      ws.doc.off("afterTransaction", record);
      const now = listedNotes(ws);
      expect(now, `${name} in round ${round}`).toEqual(ws.listNotes());
      expect(now).not.toBe(before);
      // A change of more notes than are placed one by one reads the list whole.
      if (touched.size <= 256) {
        const old = new Map(before.map((n) => [n.id, n]));
        for (const n of now)
          if (!touched.has(n.id) && old.has(n.id))
            expect(n, `${name} in round ${round}`).toBe(old.get(n.id));
      }
      // The record of each patch, and of up to a few patches in a row, says what differs.
      readings.push(before);
      const apart = 1 + Math.floor(random() * 4);
      const from = readings[readings.length - apart];
      if (from) {
        // Only the bulk change of round 200 reads the list whole, and leaves no record.
        const wholeBetween = round >= 200 && round - apart < 200;
        const changes = recorded(from, now);
        expect(changes === null, `${name} in round ${round}`).toBe(wholeBetween);
        if (changes) expect(changes, `${name} in round ${round}`).toEqual(differ(from, now));
      }
      before = now;
    }
    expect(recorded(before, before)).toEqual({ gone: [], added: [] });
    expect(listedChanges(before, readings[0]!)).toBeNull();
  });
});
