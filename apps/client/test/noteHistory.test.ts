import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { AUTO_VERSION_INTERVAL_MS, isUndoableEdit, Workspace } from "@mivo/core";
import { freshIndexedDB } from "./idbKit";
import { createLocalStore } from "../src/storage/localStore";
import { createNoteHistory } from "../src/storage/noteHistory";
import { createSearchIndex } from "../src/storage/searchIndex";
import { createNoteMetaSync } from "../src/notes/noteMeta";
import { tr } from "../src/i18n";
import { replaceBodyElsewhere } from "./spaceKit";

const SPACE = "01HV0000000000000000000000";

beforeEach(() => {
  freshIndexedDB();
});

afterEach(() => {
  vi.useRealTimers();
});

function setup() {
  // Read at each call, so that marks follow the tests' fake clock.
  const workspace = new Workspace(SPACE, { now: () => Date.now() });
  const store = createLocalStore({
    spaceId: SPACE,
    workspace,
    spaceKey: () => null,
    isSpaceLocked: () => false,
    sync: { stopSync: () => {}, attachNoteToSync: () => {}, detachNoteFromSync: () => {} },
  });
  const index = createSearchIndex({
    spaceId: SPACE,
    workspace,
    spaceKey: () => null,
    isSpaceLocked: () => false,
    withNoteBody: store.withNoteBody,
  });
  const { syncNoteMeta } = createNoteMetaSync({
    workspace,
    noteBodyLoaded: store.noteBodyLoaded,
    texts: index,
  });
  const history = createNoteHistory({ store, putText: index.putText, syncNoteMeta });
  return { workspace, store, index, history };
}

/** A note whose body holds `text` on disk. */
async function noteWith(ctx: ReturnType<typeof setup>, text: string): Promise<string> {
  const { id } = ctx.workspace.createNote({ title: "n" });
  await ctx.store.withNoteBody(id, (md) => md.insert(0, text));
  return id;
}

/** A note too long for the line table: changed at both ends here, in the middle elsewhere. */
function longNoteCase(): [string, string, Edit[], Edit[], string] {
  const marked = ["# Title", ...Array.from({ length: 2_999 }, (_, i) => `line ${i + 1}`)].join(
    "\n",
  );
  const middle = marked.indexOf("line 1500\n") + "line 1500".length;
  return [
    "in a 3,000-line note, in a line far from both changes",
    marked,
    [
      [8, 6, "LINE 1"],
      [marked.length - 9, 9, "LINE 2999"],
    ],
    [[middle, 0, " B-WORD"]],
    marked.slice(0, middle) + " B-WORD" + marked.slice(middle),
  ];
}

describe("automatic marks", () => {
  /** Opens the note with its body loaded, then hands the clock to the test. */
  async function watched(text = "start") {
    const ctx = setup();
    const id = await noteWith(ctx, text);
    const { md, loaded } = ctx.store.openNoteBody(id);
    await loaded;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const stop = ctx.history.watchNoteForVersions(id);
    await Promise.resolve();
    await Promise.resolve();
    const type = (s: string) => md.insert(md.length, s);
    const marks = () => ctx.workspace.noteVersions(id);
    return { ctx, id, md, stop, type, marks };
  }

  it("goes on marking a body that a merge replaced while it was watched", async () => {
    const { ctx, id, stop, marks } = await watched();
    const live = await replaceBodyElsewhere(ctx.workspace, ctx.store, id);
    live.insert(live.length, " more");
    stop();
    expect(marks()).toHaveLength(1);
    const text = await ctx.history.readNoteVersionText(id, marks()[0]!);
    expect(text).toBe("start more");
  });

  it("opening and closing without an edit makes no mark", async () => {
    const { stop, marks } = await watched();
    vi.advanceTimersByTime(5 * AUTO_VERSION_INTERVAL_MS);
    stop();
    expect(marks()).toEqual([]);
  });

  it("five minutes of typing make five marks at least a minute apart", async () => {
    const { stop, type, marks } = await watched();
    for (let second = 1; second < 300; second++) {
      vi.advanceTimersByTime(1000);
      type("a");
    }
    vi.advanceTimersByTime(1000);
    stop();
    const times = marks().map((mark) => Date.parse(mark.at));
    expect(times).toHaveLength(5);
    for (let i = 1; i < times.length; i++) {
      expect(times[i]! - times[i - 1]!).toBeGreaterThanOrEqual(AUTO_VERSION_INTERVAL_MS);
    }
    expect(marks().every((mark) => mark.label === undefined)).toBe(true);
  });

  it("typing a letter and deleting it within the minute makes no mark", async () => {
    const { md, stop, type, marks } = await watched();
    vi.advanceTimersByTime(5_000);
    type("x");
    vi.advanceTimersByTime(5_000);
    md.delete(md.length - 1, 1);
    vi.advanceTimersByTime(2 * AUTO_VERSION_INTERVAL_MS);
    stop();
    expect(marks()).toEqual([]);
  });

  it("a short visit with an edit is marked once, at the close", async () => {
    const { ctx, id, stop, type, marks } = await watched();
    for (let second = 0; second < 10; second++) {
      type("b");
      vi.advanceTimersByTime(1000);
    }
    vi.advanceTimersByTime(10_000);
    expect(marks()).toHaveLength(0);
    stop();
    expect(marks()).toHaveLength(1);
    vi.useRealTimers();
    expect(await ctx.history.readNoteVersionText(id, marks()[0]!)).toBe("start" + "b".repeat(10));
  });

  it("an edit after a quiet minute is marked at once", async () => {
    const { stop, type, marks } = await watched();
    vi.advanceTimersByTime(AUTO_VERSION_INTERVAL_MS);
    type("c");
    expect(marks()).toHaveLength(1);
    stop();
    expect(marks()).toHaveLength(1);
  });
});

type Edit = [number, number, string];

function applyEdits(md: Y.Text, edits: Edit[]): void {
  for (const [at, deleted, inserted] of edits) {
    md.delete(at, deleted);
    md.insert(at, inserted);
  }
}

describe("named marks, reading and restoring", () => {
  it("names are trimmed, blank names make unnamed marks, and the list is newest first", async () => {
    const ctx = setup();
    const id = await noteWith(ctx, "text");
    const named = await ctx.history.saveNoteVersion(id, "  Draft  ");
    const blank = await ctx.history.saveNoteVersion(id, "   ");
    expect(named.label).toBe("Draft");
    expect(blank.label).toBeUndefined();
    expect(ctx.history.listNoteVersions(id).map((mark) => mark.id)).toEqual([blank.id, named.id]);
    await expect(ctx.history.saveNoteVersion("missing")).rejects.toThrow();
    expect(ctx.workspace.bodies.has("missing")).toBe(false);
  });

  it("restores a mark, marks the state before it, and restoring that brings the text back", async () => {
    const ctx = setup();
    const id = await noteWith(ctx, "# First\nalpha");
    const first = await ctx.history.saveNoteVersion(id, "v1");
    await ctx.store.withNoteBody(id, (md) => {
      md.delete(0, md.length);
      md.insert(0, "# Second\nbeta");
    });

    // An editor open on the note undoes the restore as the person's own step.
    const { md: open } = ctx.store.openNoteBody(id);
    const edits: boolean[] = [];
    open.observe((_event, t) => edits.push(isUndoableEdit(t)));
    await ctx.history.restoreNoteVersion(id, first);
    expect(edits).toEqual([true]);
    const text = () => ctx.store.withNoteBody(id, (md) => md.toString());
    expect(await text()).toBe("# First\nalpha");
    const [before] = ctx.history.listNoteVersions(id);
    expect(before!.label).toBe(tr("before-restore"));
    expect(ctx.workspace.getNote(id)?.title).toBe("First");
    expect(ctx.index.indexedText(id)).toBe("# First\nalpha");

    await ctx.history.restoreNoteVersion(id, before!);
    expect(await text()).toBe("# Second\nbeta");
    expect(ctx.workspace.getNote(id)?.title).toBe("Second");
  });

  // Edits as [position, characters deleted, text inserted], applied in order.
  it.each([
    [
      "in the text before and after the change",
      "# Title\nalpha\nend",
      [[8, 5, "beta"]],
      [
        [7, 0, "!"],
        [0, 0, "Z"],
      ],
      "Z# Title!\nalpha\nend",
    ],
    [
      "in a line between two changes",
      "# Title\nalpha\nkeep me\nomega",
      [
        [8, 5, "ALPHA"],
        [22, 5, "OMEGA"],
      ],
      [[19, 0, "really "]],
      "# Title\nalpha\nkeep really me\nomega",
    ],
    longNoteCase(),
  ] as [string, string, Edit[], Edit[], string][])(
    "a restore keeps what another device typed meanwhile %s",
    async (_case, marked, edits, theirs, merged) => {
      const ctx = setup();
      const id = await noteWith(ctx, marked);
      const mark = await ctx.history.saveNoteVersion(id);
      const body = ctx.workspace.noteBody(id);
      await ctx.store.withNoteBody(id, (md) => applyEdits(md, edits));
      // Another device holds the current body and edits it while this one restores.
      const other = new Y.Doc({ gc: false });
      Y.applyUpdate(other, Y.encodeStateAsUpdate(body));
      applyEdits(other.getText("md"), theirs);

      const { md } = ctx.store.openNoteBody(id);
      await ctx.history.restoreNoteVersion(id, mark);
      Y.applyUpdate(other, Y.encodeStateAsUpdate(body));
      Y.applyUpdate(body, Y.encodeStateAsUpdate(other));
      expect(md.toString()).toBe(merged);
      expect(other.getText("md").toString()).toBe(merged);
    },
  );

  it("a mark of a text with CR LF and CR breaks reads and restores with LF ones", async () => {
    const ctx = setup();
    const id = await noteWith(ctx, "# One\r\ntwo\rthree\r\n");
    const mark = await ctx.history.saveNoteVersion(id);
    // The editor evened the breaks as the note opened, then the text was edited.
    await ctx.store.withNoteBody(id, (md) => {
      md.delete(0, md.length);
      md.insert(0, "# One\ntwo\nfour\n");
    });
    expect(await ctx.history.readNoteVersionText(id, mark)).toBe("# One\ntwo\nthree\n");
    await ctx.history.restoreNoteVersion(id, mark);
    expect(await ctx.store.withNoteBody(id, (md) => md.toString())).toBe("# One\ntwo\nthree\n");
  });

  it("a mark that cannot be rebuilt changes nothing", async () => {
    const ctx = setup();
    const id = await noteWith(ctx, "kept");
    const mark = await ctx.history.saveNoteVersion(id);
    const damaged = { ...mark, snapshot: "not base64!" };
    await expect(ctx.history.readNoteVersionText(id, damaged)).rejects.toThrow();
    await expect(ctx.history.restoreNoteVersion(id, damaged)).rejects.toThrow();
    expect(ctx.history.listNoteVersions(id)).toHaveLength(1);
    expect(await ctx.store.withNoteBody(id, (md) => md.toString())).toBe("kept");
    expect(ctx.index.indexedText(id)).toBe("");
  });
});
