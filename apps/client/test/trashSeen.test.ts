import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { Workspace } from "@mivo/core";
import { trashNotYetDue, watchedNow } from "../src/storage/trashSeen";

const SPACE = "01HV0000000000000000000000";
const DAY = 86_400_000;
const NOW = Date.parse("2026-06-01T12:00:00Z");

/** A device of its own: its own clock and local storage. */
function device(offsetDays = 0) {
  let clock = NOW + offsetDays * DAY;
  const items = new Map<string, string>();
  const storage = {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
  const workspace = new Workspace(SPACE, { now: () => clock });
  return {
    workspace,
    items,
    storage,
    /**
     * Moves this device's clock on, watched at least once a day (a page open, or started, that
     * often); answers the ids a start now keeps.
     */
    startAfter(days: number): Set<string> {
      let left = days;
      for (; left > 1; left--) watchedNow(storage, (clock += DAY));
      clock += left * DAY;
      return trashNotYetDue(SPACE, workspace, storage, clock);
    },
    /** The system clock jumps while no page is open; answers the ids a start then keeps. */
    jumpThenStart(days: number): Set<string> {
      clock += days * DAY;
      return trashNotYetDue(SPACE, workspace, storage, clock);
    },
  };
}

describe("a purge waits until this device has seen an item in the trash for 30 days", () => {
  it.each([
    ["the trashing device's clock runs 40 days behind", -40, 0],
    ["this device's clock runs 40 days ahead", 0, 40],
    ["both clocks are right", 0, 0],
  ])("%s", (_case, trashingOffset, ownOffset) => {
    const trashing = device(trashingOffset);
    const here = device(ownOffset);
    // Every change of the device that trashes reaches this one as it is made.
    trashing.workspace.doc.on("update", (update: Uint8Array) =>
      Y.applyUpdate(here.workspace.doc, update),
    );
    const note = trashing.workspace.createNote({ title: "note" }).id;
    const task = trashing.workspace.createTask({ title: "task" }).id;
    trashing.workspace.trashNote(note);
    trashing.workspace.trashTask(task);

    expect(here.startAfter(0)).toEqual(new Set([note, task]));
    expect(here.startAfter(29)).toEqual(new Set([note, task]));
    // Through the real purges: nothing goes until the 30 days have passed here.
    here.workspace.purgeExpiredNotes(undefined, here.startAfter(0.5));
    here.workspace.purgeExpiredTasks(undefined, here.startAfter(0));
    expect(here.workspace.getNote(note)).toBeDefined();
    expect(here.workspace.getTask(task)).toBeDefined();
    const due = here.startAfter(1);
    expect(due).toEqual(new Set());
    expect(here.workspace.purgeExpiredNotes(undefined, due)).toEqual([note]);
    expect(here.workspace.purgeExpiredTasks(undefined, due)).toEqual([task]);
  });

  it("counts anew a note trashed again after a restore, and forgets what left the trash", () => {
    const here = device();
    const kept = here.workspace.createNote({ title: "kept" }).id;
    const back = here.workspace.createNote({ title: "back" }).id;
    here.workspace.trashNote(kept);
    here.workspace.trashNote(back);
    here.startAfter(0);
    here.workspace.restoreNote(back);
    expect(here.startAfter(20)).toEqual(new Set([kept]));
    expect(Object.keys(JSON.parse(here.items.get(`mivo:trashSeen:${SPACE}`)!))).toEqual([kept]);
    here.workspace.trashNote(back);
    expect(here.startAfter(11)).toEqual(new Set([back]));
  });

  it.each([
    ["a damaged record", "not json"],
    ["a time ahead of this device's clock (the clock was set back)", "ahead"],
  ])("counts from now after %s", (_case, stored) => {
    const here = device();
    const note = here.workspace.createNote({ title: "n" }).id;
    here.workspace.trashNote(note);
    const deletedAt = here.workspace.getNote(note)!.deletedAt!;
    here.items.set(
      `mivo:trashSeen:${SPACE}`,
      stored === "ahead" ? JSON.stringify({ [note]: [deletedAt, NOW + 400 * DAY] }) : stored,
    );
    expect(here.startAfter(31)).toEqual(new Set([note]));
    expect(here.startAfter(31)).toEqual(new Set());
  });

  it.each([
    ["a year ahead", [365]],
    ["31 days ahead, past the whole term", [31]],
    ["a year back, then put right", [-365, 365]],
    ["ahead by a day and a half, twice", [1.5, 1.5]],
  ])("a system clock that jumps %s counts a day at most for each jump", (_case, jumps) => {
    const here = device();
    const note = here.workspace.createNote({ title: "note" }).id;
    const task = here.workspace.createTask({ title: "task" }).id;
    here.workspace.trashNote(note);
    here.workspace.trashTask(task);
    expect(here.startAfter(0)).toEqual(new Set([note, task]));
    // Trashed minutes ago by a clock that then moved on: kept, though expired by its trash time.
    for (const days of jumps) expect(here.jumpThenStart(days)).toEqual(new Set([note, task]));
    here.workspace.purgeExpiredNotes(undefined, here.startAfter(0));
    expect(here.workspace.getNote(note)).toBeDefined();
    const counted = jumps.filter((days) => days > 0).length;
    expect(here.startAfter(30 - counted)).toEqual(new Set([note, task]));
    const due = here.startAfter(2);
    expect(due).toEqual(new Set());
    expect(here.workspace.purgeExpiredNotes(undefined, due)).toEqual([note]);
    expect(here.workspace.purgeExpiredTasks(undefined, due)).toEqual([task]);
  });

  it("keeps everything in the trash when it cannot record what it saw", () => {
    const here = device();
    const note = here.workspace.createNote({ title: "n" }).id;
    here.workspace.trashNote(note);
    here.storage.setItem = () => {
      throw new Error("quota");
    };
    expect(here.startAfter(40)).toEqual(new Set([note]));
    expect(here.startAfter(40)).toEqual(new Set([note]));
  });
});
