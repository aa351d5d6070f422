import { describe, expect, it } from "vitest";
import { Workspace } from "@mivo/core";
import { listedNotes } from "../src/storage/listedNotes";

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
});
