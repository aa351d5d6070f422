import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace } from "../src";
import { foldDoubledTicks, watchDoubledTicks } from "../src/doubledTicks";

const PEER = "peer";

/** A device holding the text the others hold, watching it as a note body is watched. */
function device(from?: Y.Doc): Y.Text {
  const doc = new Y.Doc({ gc: false });
  const md = doc.getText("md");
  watchDoubledTicks(md);
  if (from) Y.applyUpdate(doc, Y.encodeStateAsUpdate(from), PEER);
  return md;
}

function typed(text: string): Y.Text {
  const md = device();
  md.insert(0, text);
  return md;
}

/** Sends each device what the others lack until nothing moves, as a server would. */
function converge(...devices: Y.Text[]): void {
  for (let round = 0; round < 4; round++) {
    for (const from of devices) {
      for (const to of devices) {
        if (from === to) continue;
        const missing = Y.encodeStateAsUpdate(from.doc!, Y.encodeStateVector(to.doc!));
        Y.applyUpdate(to.doc!, missing, PEER);
      }
    }
  }
}

type Flip = (md: Y.Text, at: number, mark: string) => void;
// The reading view deletes then inserts; the editor's binding may insert first.
const replaceFlip: Flip = (md, at, mark) =>
  md.doc!.transact(() => {
    md.delete(at, 1);
    md.insert(at, mark);
  });
const insertFirstFlip: Flip = (md, at, mark) =>
  md.doc!.transact(() => {
    md.insert(at, mark);
    md.delete(at + 1, 1);
  });

describe("a box two devices flip apart", () => {
  it.each([
    ["both tick it", "- [ ] milk\n", "x", "x", replaceFlip, replaceFlip, "- [x] milk\n"],
    ["both untick it", "- [x] milk\n", " ", " ", replaceFlip, replaceFlip, "- [ ] milk\n"],
    ["one from the editor", "- [ ] milk\n", "x", "X", replaceFlip, insertFirstFlip, null],
    [
      "in a numbered list",
      "1. [ ] milk\n",
      "x",
      "x",
      insertFirstFlip,
      replaceFlip,
      "1. [x] milk\n",
    ],
    ["in a quote", "> - [ ] milk\n", "x", "x", replaceFlip, replaceFlip, "> - [x] milk\n"],
  ])("ends as one box when %s", (_name, start, markA, markB, flipA, flipB, expected) => {
    const origin = typed("# list\n" + start + "tail");
    const a = device(origin.doc!);
    const b = device(origin.doc!);
    const at = origin.toString().indexOf("[") + 1;
    flipA(a, at, markA);
    flipB(b, at, markB);
    converge(a, b, origin);
    const text = a.toString();
    expect(b.toString()).toBe(text);
    expect(origin.toString()).toBe(text);
    expect(text).toMatch(/^# list\n.*\[[xX ]\] milk\ntail$/);
    if (expected) expect(text).toBe("# list\n" + expected + "tail");
  });

  it("ends as one box when three devices tick it, whichever order their edits arrive in", () => {
    const origin = typed("- [ ] a\n- [ ] b\n");
    const devices = [device(origin.doc!), device(origin.doc!), device(origin.doc!)];
    for (const md of devices) replaceFlip(md, 3, "x");
    converge(devices[2]!, devices[0]!, devices[1]!, origin);
    for (const md of [...devices, origin]) expect(md.toString()).toBe("- [x] a\n- [ ] b\n");
  });

  it("sends the fold on: a device that never folds hears one box", () => {
    const origin = typed("- [ ] milk");
    const a = device(origin.doc!);
    const b = device(origin.doc!);
    replaceFlip(a, 3, "x");
    replaceFlip(b, 3, "x");
    // A server keeps what it is sent and folds nothing.
    const server = new Y.Doc({ gc: false });
    Y.applyUpdate(server, Y.encodeStateAsUpdate(a.doc!));
    Y.applyUpdate(b.doc!, Y.encodeStateAsUpdate(a.doc!), PEER);
    Y.applyUpdate(server, Y.encodeStateAsUpdate(b.doc!));
    expect(server.getText("md").toString()).toBe("- [x] milk");
  });

  it.each([
    ["a few pieces", 0],
    ["more pieces than are looked at apart", 100],
  ])("folds a doubled box stored before it was watched, in %s", (_name, pieces) => {
    const a = typed("- [ ] milk");
    for (let i = 0; i < pieces; i++) a.insert(a.length, i % 2 ? "\n" : "w");
    const b = device(a.doc!);
    replaceFlip(a, 3, "x");
    replaceFlip(b, 3, "x");
    const stored = new Y.Doc({ gc: false });
    Y.applyUpdate(stored, Y.encodeStateAsUpdate(a.doc!));
    Y.applyUpdate(stored, Y.encodeStateAsUpdate(b.doc!));
    expect(stored.getText("md").toString()).toMatch(/^- \[xx\] milk/);
    expect(device(stored).toString()).toBe(a.toString());
  });

  it("ends as one box behind a long run of deleted text on its line", () => {
    const origin = typed("- [ ] milk");
    for (let i = 0; i < 3_000; i++) origin.insert(2, "z");
    origin.delete(2, 3_000);
    const a = device(origin.doc!);
    const b = device(origin.doc!);
    replaceFlip(a, 3, "x");
    replaceFlip(b, 3, "x");
    converge(a, b);
    expect(a.toString()).toBe("- [x] milk");
    expect(b.toString()).toBe("- [x] milk");
  });

  it("is watched in every note body of a space", () => {
    const ws = new Workspace();
    const { id } = ws.createNote();
    const md = ws.noteText(id);
    md.insert(0, "- [ ] milk");
    const other = device(md.doc!);
    replaceFlip(md, 3, "x");
    replaceFlip(other, 3, "x");
    Y.applyUpdate(md.doc!, Y.encodeStateAsUpdate(other.doc!), PEER);
    expect(md.toString()).toBe("- [x] milk");
  });
});

describe("marks a person wrote side by side", () => {
  it("keeps marks typed at once on one device", () => {
    const md = typed("- [xx] typed so\n- [ x] and so");
    expect(foldDoubledTicks(md)).toBe(0);
    expect(md.toString()).toBe("- [xx] typed so\n- [ x] and so");
  });

  it.each([
    ["after", 4],
    ["before", 3],
  ])("keeps a mark another device typed %s one it had heard of", (_name, at) => {
    const a = typed("- [ ] milk");
    replaceFlip(a, 3, "x");
    const b = device(a.doc!);
    b.insert(at, "x");
    converge(a, b);
    expect(a.toString()).toBe("- [xx] milk");
    expect(b.toString()).toBe("- [xx] milk");
  });

  it("leaves doubled brackets that are no box alone", () => {
    const origin = typed("see [ ] here\n-[ ] no space");
    const a = device(origin.doc!);
    const b = device(origin.doc!);
    for (const md of [a, b]) {
      replaceFlip(md, 5, "x");
      replaceFlip(md, 15, "x");
    }
    converge(a, b);
    expect(a.toString()).toBe("see [xx] here\n-[xx] no space");
  });
});
