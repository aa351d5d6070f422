import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { Workspace, type NoteFilter } from "@mivo/core";
import { freshIndexedDB } from "./idbKit";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { createSearchIndex } from "../src/storage/searchIndex";
import type { NotesServices } from "../src/panels/notes/notesServices";
import { renderWith } from "./servicesKit";
import { NotesPanel, REST_BEFORE_READ_AHEAD_MS } from "../src/panels/notes/NotesPanel";
import { TagBar } from "../src/panels/notes/TagBar";
import { PREVIEW_ATTR } from "../src/panels/notes/RowPreview";
import {
  dropNoteOnZone,
  dropPinnedNote,
  emptyListKey,
  listEntries,
} from "../src/panels/notes/noteList";
import { sortNotes } from "../src/panels/notes/noteSort";
import { readNoteSort } from "../src/panels/notes/noteSort";

let ws: Workspace;
let index: ReturnType<typeof createSearchIndex>;

let notes: Partial<NotesServices> = {};
const render = (ui: ReactElement) => renderWith({ notes }, ui);
/** The previews the rows draw, in order. */
const previews = (container: HTMLElement) =>
  [...container.querySelectorAll(".note-row-preview")].map((p) => p.getAttribute(PREVIEW_ATTR));

beforeEach(() => {
  freshIndexedDB();
  localStorage.clear();
  ws = new Workspace("notes-list");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
  openIndex();
});
/** The space's search index, as the list reads it; the list opens no note body. */
function openIndex(): void {
  index = createSearchIndex({
    spaceId: "notes-list",
    workspace: ws,
    spaceKey: () => null,
    isSpaceLocked: () => false,
    withNoteBody: async () => {
      throw new Error("the list opens no note body");
    },
  });
  notes = {
    indexedText: index.indexedText,
    hasIndexedText: index.hasIndexedText,
    indexedTextVersion: index.indexedTextVersion,
    searchDocs: index.searchDocs,
    subscribeIndexedText: index.subscribeIndexedText,
  };
}

afterEach(async () => {
  cleanup();
  await index.closeSearchIndex();
});

async function noteWith(
  title: string,
  text: string,
  fields: Parameters<Workspace["createNote"]>[0] = {},
) {
  const note = ws.createNote({ title, ...fields });
  await index.putText(note.id, text);
  return note;
}

describe("list contents", () => {
  it("applies the 100-hit limit before the filter", async () => {
    for (let i = 0; i < 100; i++) {
      const n = await noteWith(`apple ${i}`, `apple ${i}`);
      ws.archiveNote(n.id);
    }
    const weak = await noteWith("other", "other\nan apple inside");
    expect(listEntries(ws, index, { kind: "all" }, "apple", "updated")).toEqual([]);
    expect(listEntries(ws, index, { kind: "archive" }, "apple", "updated")).toHaveLength(100);
    ws.purgeNote(ws.listNotes().find((n) => n.archived)!.id);
    const hits = listEntries(ws, index, { kind: "all" }, "apple", "updated");
    expect(hits.map((h) => h.note.id)).toEqual([weak.id]);
  });

  it("ranks hits by relevance, pinned or not, and takes the title off their snippets", async () => {
    const pinned = await noteWith("Pinned", "Pinned\nmentions plum once");
    ws.pinNote(pinned.id);
    const strong = await noteWith("plum pie", "plum pie\nplum and more");
    const hits = listEntries(ws, index, { kind: "all" }, "plum", "title");
    expect(hits.map((h) => h.note.id)).toEqual([strong.id, pinned.id]);
    expect(hits[0]!.snippet).toBe("plum and more");
  });

  it("shows the sorted list for a query of spaces", async () => {
    const a = await noteWith("b", "b");
    const b = await noteWith("a", "a");
    expect(listEntries(ws, index, { kind: "all" }, "   ", "title").map((e) => e.note.id)).toEqual([
      b.id,
      a.id,
    ]);
  });

  it.each<[NoteFilter, string, string]>([
    [{ kind: "trash" }, "x", "nothing-found"],
    // Spaces only list every note; when even that list is empty, nothing was found.
    [{ kind: "trash" }, "  ", "nothing-found"],
    [{ kind: "trash" }, "", "trash-is-empty"],
    [{ kind: "archive" }, "", "archive-is-empty"],
    [{ kind: "published" }, "", "no-published-notes-yet"],
    [{ kind: "tag", path: "t" }, "", "no-notes-with-this-tag"],
    [{ kind: "untagged" }, "", "nothing-here-yet-create-your-first-note"],
  ])("an empty list under %j with query %j says %s", (filter, query, key) => {
    expect(emptyListKey(filter, query)).toBe(key);
  });

  it("draws previews from the index and the empty message", async () => {
    await noteWith("Plan", "# Plan\n\n- [ ] **buy** [[Milk|milk]]");
    const onSelect = vi.fn();
    const view = render(
      <NotesPanel
        selectedId={null}
        onSelect={onSelect}
        filter={{ kind: "all" }}
        onOpenGlobalSearch={() => {}}
      />,
    );
    expect(previews(view.container)).toEqual(["buy milk"]);
    fireEvent.click(view.getByText("Plan"));
    expect(onSelect).toHaveBeenCalledWith(ws.listNotes()[0]!.id);
    fireEvent.change(view.getByRole("searchbox"), { target: { value: "zzz" } });
    expect(view.getByText("Nothing found")).toBeTruthy();
  });

  it("a shown row's preview follows its note's text, a change of letter case too", async () => {
    const note = await noteWith("Plan", "# Plan\n\nbuy milk");
    const other = await noteWith("Other", "# Other\n\nkeep");
    const list = (selectedId: string | null) => (
      <NotesPanel
        selectedId={selectedId}
        onSelect={() => {}}
        filter={{ kind: "all" }}
        onOpenGlobalSearch={() => {}}
      />
    );
    const view = render(list(null));
    expect(previews(view.container)).toContain("buy milk");
    for (const text of ["buy bread", "Buy Bread"]) {
      await act(() => index.putText(note.id, `# Plan\n\n${text}`));
      await waitFor(() => expect(previews(view.container)).toContain(text));
    }
    // The list drawn again for another reason keeps every row's own text.
    view.rerender(list(other.id));
    expect(previews(view.container).sort()).toEqual(["Buy Bread", "keep"]);
  });

  it("a note switch leaves the search field unwritten, and what is typed still filters", async () => {
    const one = await noteWith("One", "# One");
    const two = await noteWith("Two", "# Two");
    const list = (selectedId: string) => (
      <NotesPanel
        selectedId={selectedId}
        onSelect={() => {}}
        filter={{ kind: "all" }}
        onOpenGlobalSearch={() => {}}
      />
    );
    const view = render(list(one.id));
    const field = view.getByRole("searchbox");
    // WebKit lays a field out again whenever its attributes are written, even with the same values.
    const writes = new MutationObserver(() => {});
    writes.observe(field, { attributes: true });
    view.rerender(list(two.id));
    view.rerender(list(one.id));
    expect(writes.takeRecords().map((r) => r.attributeName)).toEqual([]);
    fireEvent.change(field, { target: { value: "Two" } });
    const titles = [...view.container.querySelectorAll(".note-row-title")].map(
      (t) => t.textContent,
    );
    expect(titles).toEqual(["Two"]);
  });

  it("rows are reached by the keyboard: arrows move between them, Enter opens one", async () => {
    for (const title of ["One", "Two", "Three"]) await noteWith(title, `# ${title}`);
    const onSelect = vi.fn();
    const view = render(
      <NotesPanel
        selectedId={null}
        onSelect={onSelect}
        filter={{ kind: "all" }}
        onOpenGlobalSearch={() => {}}
      />,
    );
    const row = (title: string) => view.getByText(title).closest<HTMLElement>(".note-row")!;
    const [first, second] = ws.listNotes();
    act(() => row(first!.title).focus());
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(row(second!.title));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(document.activeElement).toBe(row(first!.title));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(onSelect).toHaveBeenCalledWith(second!.id);
  });

  it("a query typed while the index opens shows title hits, then text hits as texts open", async () => {
    await noteWith("Tomatoes", "Tomatoes\nin the greenhouse");
    await noteWith("Shopping", "Shopping\nbuy tomatoes");
    await noteWith("Other", "Other\nnothing here");
    await index.closeSearchIndex();
    // A new page's index: every text on disk, none in memory yet.
    openIndex();
    const view = render(
      <NotesPanel
        selectedId={null}
        onSelect={() => {}}
        filter={{ kind: "all" }}
        onOpenGlobalSearch={() => {}}
      />,
    );
    const titles = () =>
      [...view.container.querySelectorAll(".note-row-title")].map((t) => t.textContent);
    expect(titles()).toEqual(["Other", "Shopping", "Tomatoes"]);
    fireEvent.change(view.getByRole("searchbox"), { target: { value: "tomatoes" } });
    expect(titles()).toEqual(["Tomatoes"]);
    await act(async () => {
      await index.beginLoadingSearchIndex();
      await index.searchIndexLoaded();
    });
    expect(titles()).toEqual(["Tomatoes", "Shopping"]);
    expect(previews(view.container)).toContain("buy tomatoes");
  });

  it("starts opening a note's body at the press on its row and lets go of it once loaded", async () => {
    await noteWith("Plan", "plan");
    const open = await noteWith("Open", "open");
    const events: string[] = [];
    let loaded!: () => void;
    bindPageSpace({
      workspace: ws,
      openNoteBody: (id) => {
        events.push(`open ${ws.getNote(id)!.title}`);
        return {
          loaded: new Promise<void>((r) => (loaded = r)),
          release: async () => void events.push(`release ${ws.getNote(id)!.title}`),
        } as never;
      },
    });
    const onSelect = vi.fn();
    const view = render(
      <NotesPanel
        selectedId={open.id}
        onSelect={onSelect}
        filter={{ kind: "all" }}
        onOpenGlobalSearch={() => {}}
      />,
    );
    // The open note's row, and a press of another button, open nothing.
    fireEvent.pointerDown(view.getByText("Open"), { button: 0 });
    fireEvent.pointerDown(view.getByText("Plan"), { button: 2 });
    expect(events).toEqual([]);
    fireEvent.pointerDown(view.getByText("Plan"), { button: 0 });
    expect(events).toEqual(["open Plan"]);
    expect(onSelect).not.toHaveBeenCalled();
    await act(async () => loaded());
    expect(events).toEqual(["open Plan", "release Plan"]);
  });

  it("reads ahead the body of a row the pointer rests on or the keyboard reaches, one at a time and only the last waited for", async () => {
    const titled = new Map<string, string>();
    for (const title of ["A", "B", "C", "D", "E", "Open"]) {
      titled.set((await noteWith(title, title.toLowerCase())).id, title);
    }
    const openId = [...titled].find(([, t]) => t === "Open")![0];
    const events: string[] = [];
    const loads = new Map<string, () => void>();
    bindPageSpace({
      workspace: ws,
      openNoteBody: (id) => {
        const title = titled.get(id)!;
        events.push(`open ${title}`);
        return {
          loaded: new Promise<void>((r) => loads.set(title, r)),
          release: async () => void events.push(`release ${title}`),
        } as never;
      },
    });
    const view = render(
      <NotesPanel
        selectedId={openId}
        onSelect={() => {}}
        filter={{ kind: "all" }}
        onOpenGlobalSearch={() => {}}
      />,
    );
    const row = (title: string) => view.getByText(title).closest("[role=listitem]")!;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const rest = (title: string) => {
        fireEvent.pointerEnter(row(title));
        act(() => void vi.advanceTimersByTime(REST_BEFORE_READ_AHEAD_MS));
      };
      // The open note's own row reads nothing ahead.
      rest("Open");
      // Rows the pointer only passes over are not opened.
      for (const title of ["E", "D"]) {
        fireEvent.pointerEnter(row(title));
        fireEvent.pointerLeave(row(title));
      }
      act(() => void vi.advanceTimersByTime(REST_BEFORE_READ_AHEAD_MS * 4));
      expect(events).toEqual([]);
      // Rested on while A loads, B and C are skipped for D, the last.
      rest("A");
      rest("B");
      rest("C");
      rest("D");
      expect(events).toEqual(["open A"]);
      await act(async () => loads.get("A")!());
      expect(events).toEqual(["open A", "release A", "open D"]);
      await act(async () => loads.get("D")!());
      expect(events).toEqual(["open A", "release A", "open D", "release D"]);
      // The keyboard moving onto a row reads it ahead at once.
      act(() => (row("B") as HTMLElement).focus());
      expect(events.at(-1)).toBe("open B");
      await act(async () => loads.get("B")!());
      expect(events.at(-1)).toBe("release B");
    } finally {
      vi.useRealTimers();
    }
  });

  it("creates a note carrying the filter's tag, and none in the trash", () => {
    const onSelect = vi.fn();
    const view = render(
      <NotesPanel
        selectedId={null}
        onSelect={onSelect}
        filter={{ kind: "tag", path: "work/x" }}
        onOpenGlobalSearch={() => {}}
      />,
    );
    fireEvent.click(view.getByRole("button", { name: "New note" }));
    const created = ws.listNotes()[0]!;
    expect(created.tags).toEqual(["work/x"]);
    expect(onSelect).toHaveBeenCalledWith(created.id);
    view.rerender(
      <NotesPanel
        selectedId={null}
        onSelect={onSelect}
        filter={{ kind: "trash" }}
        onOpenGlobalSearch={() => {}}
      />,
    );
    expect(view.queryByRole("button", { name: "New note" })).toBeNull();
  });

  it.each<[string | null, string]>([
    [null, "updated"],
    ["Title", "updated"],
    ["title", "title"],
    ["created", "created"],
    ["", "updated"],
  ])("a stored order %j reads as %s", (stored, sort) => {
    if (stored !== null) localStorage.setItem("mivo:noteSort", stored);
    expect(readNoteSort()).toBe(sort);
  });
});

describe("note drops", () => {
  it("pinned notes with equal order keys land where dropped, as the list shows them", () => {
    const [p1, p2, p3] = ["p1", "p2", "p3"].map((title) => ws.createNote({ title }));
    for (const n of [p1!, p2!, p3!]) ws.updateNote(n.id, { pinned: true, pinOrder: 0 });
    const shown = () => sortNotes(ws.listNotes(), "updated").map((n) => n.title);
    expect(shown()).toEqual(ws.pinnedNotes().map((n) => n.title));
    expect(dropPinnedNote(ws, p3!.id, { id: p1!.id, position: "after" })).toBe(true);
    expect(shown()).toEqual(["p1", "p3", "p2"]);
    expect(dropPinnedNote(ws, p2!.id, { id: p1!.id, position: "inside" })).toBe(false);
    expect(dropPinnedNote(ws, p2!.id, { id: p1!.id, position: "before" })).toBe(true);
    expect(shown()).toEqual(["p2", "p1", "p3"]);
  });

  it("sections set the whole state; tags, canvases and the editor take only live notes", () => {
    const insert = vi.fn(() => true);
    const clearSelection = vi.fn();
    const ctx = (openId: string | null) => ({
      services: { insertWikiLinkAtPoint: insert },
      openId,
      clearSelection,
    });
    const point = { clientX: 1, clientY: 2 };
    const note = ws.createNote({ title: " Plan ", tags: ["a"] });
    const canvas = ws.createCanvas();

    expect(dropNoteOnZone(ws, note.id, "tag:b", point, ctx(null))).toBe(true);
    expect(dropNoteOnZone(ws, note.id, "tag:b", point, ctx(null))).toBe(false);
    expect(ws.getNote(note.id)!.tags).toEqual(["a", "b"]);
    expect(dropNoteOnZone(ws, note.id, "editor", point, ctx(note.id))).toBe(false);
    expect(dropNoteOnZone(ws, note.id, "editor", point, ctx("other"))).toBe(true);
    expect(insert).toHaveBeenCalledWith("Plan", point);
    expect(dropNoteOnZone(ws, note.id, canvas.id, point, ctx(null))).toBe(true);
    expect(ws.listCanvasNodes(canvas.id)).toHaveLength(1);

    expect(dropNoteOnZone(ws, note.id, "trash", point, ctx(note.id))).toBe(true);
    expect(clearSelection).toHaveBeenCalledTimes(1);
    expect(dropNoteOnZone(ws, note.id, "tag:c", point, ctx(null))).toBe(false);
    expect(dropNoteOnZone(ws, note.id, canvas.id, point, ctx(null))).toBe(false);
    expect(ws.listCanvasNodes(canvas.id)).toHaveLength(1);

    expect(dropNoteOnZone(ws, note.id, "archive", point, ctx(null))).toBe(true);
    expect(ws.getNote(note.id)).toMatchObject({ archived: true });
    expect(ws.getNote(note.id)!.deletedAt).toBeUndefined();
    ws.trashNote(note.id);
    expect(dropNoteOnZone(ws, note.id, "all", point, ctx(null))).toBe(true);
    const back = ws.getNote(note.id)!;
    expect([back.archived === true, back.deletedAt]).toEqual([false, undefined]);
    expect(dropNoteOnZone(ws, "gone", "all", point, ctx(null))).toBe(false);
  });
});

describe("TagBar", () => {
  function bar(tags: string[] = []) {
    ws.createNote({ title: "other", tags: ["work/home", "zeta"] });
    const note = ws.createNote({ title: "mine", tags });
    const view = render(<TagBar noteId={note.id} />);
    const field = view.getByRole("textbox") as HTMLInputElement;
    const type = (value: string) => fireEvent.change(field, { target: { value } });
    const key = (k: string, init: object = {}) => fireEvent.keyDown(field, { key: k, ...init });
    const tagsOf = (id = note.id) => ws.getNote(id)!.tags;
    return { note, view, field, type, key, tagsOf };
  }

  it("Enter adds exactly what was typed; Down then Enter adds the suggestion", () => {
    const { type, key, tagsOf, field } = bar();
    type("work");
    key("Enter");
    expect(tagsOf()).toEqual(["work"]);
    expect(field.value).toBe("");
    type("wor");
    key("ArrowDown");
    key("Enter");
    expect(tagsOf()).toEqual(["work", "work/home"]);
  });

  it("Tab puts the suggestion into the field without adding it", () => {
    const { type, key, tagsOf, field } = bar();
    type("hom");
    key("Tab");
    expect(field.value).toBe("work/home");
    expect(tagsOf()).toEqual([]);
  });

  it("suggests what other notes are tagged with, as they change, only for typed text", () => {
    const { type, view } = bar();
    const shown = () => view.queryAllByRole("option").map((o) => o.textContent);
    expect(shown()).toEqual([]);
    ws.createNote({ title: "third", tags: ["zen"] });
    type("ze");
    expect(shown()).toEqual(["zen", "zeta"]);
    act(() => void ws.createNote({ title: "fourth", tags: ["zebra"] }));
    expect(shown()).toEqual(["zebra", "zen", "zeta"]);
    type(" ");
    expect(shown()).toEqual([]);
  });

  it("normalises slashes, refuses three levels and keeps the text", () => {
    const { type, key, tagsOf, field } = bar();
    type("  //a//b/ ");
    key("Enter");
    expect(tagsOf()).toEqual(["a/b"]);
    type("a/b/c");
    key("Enter");
    expect(tagsOf()).toEqual(["a/b"]);
    expect(field.value).toBe("a/b/c");
    expect(field.validationMessage).not.toBe("");
    type("a/b/");
    expect(field.validationMessage).toBe("");
  });

  it("Backspace in an empty field removes the last chip; with text it only edits", () => {
    const { type, key, tagsOf } = bar(["one", "two"]);
    type("x");
    key("Backspace");
    expect(tagsOf()).toEqual(["one", "two"]);
    type("");
    key("Backspace");
    expect(tagsOf()).toEqual(["one"]);
  });

  it("ignores Enter while an input method composes", () => {
    const { type, key, tagsOf } = bar();
    type("漢");
    key("Enter", { isComposing: true });
    expect(tagsOf()).toEqual([]);
  });

  it("a note switch leaves the field unwritten, and Enter tags the note now open", () => {
    const { note, view, type, key, field, tagsOf } = bar();
    const next = ws.createNote({ title: "next" });
    // WebKit lays a field out again whenever its attributes are written, even with the same values.
    const writes = new MutationObserver(() => {});
    writes.observe(field, { attributes: true });
    view.rerender(<TagBar noteId={next.id} />);
    expect(writes.takeRecords().map((r) => r.attributeName)).toEqual([]);
    type("fresh");
    key("Enter");
    expect(tagsOf(next.id)).toEqual(["fresh"]);
    expect(tagsOf(note.id)).toEqual([]);
  });

  it("a blur then a switch to another note tags the note that was open", () => {
    vi.useFakeTimers();
    try {
      const { note, view, type, field, tagsOf } = bar();
      const next = ws.createNote({ title: "next" });
      type("later");
      fireEvent.blur(field);
      view.rerender(<TagBar noteId={next.id} />);
      act(() => vi.advanceTimersByTime(500));
      expect(tagsOf(note.id)).toEqual(["later"]);
      expect(tagsOf(next.id)).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  // A press on a row of the list keeps the focus in the field: the note changes before any blur.
  it.each([
    ["before", true],
    ["without", false],
  ])("a switch to another note %s a blur tags the note that was open", (_, blurAfter) => {
    vi.useFakeTimers();
    try {
      const { note, view, type, field, tagsOf } = bar();
      const next = ws.createNote({ title: "next" });
      type("later");
      view.rerender(<TagBar noteId={next.id} />);
      if (blurAfter) fireEvent.blur(field);
      act(() => vi.advanceTimersByTime(500));
      expect(tagsOf(note.id)).toEqual(["later"]);
      expect(tagsOf(next.id)).toEqual([]);
      expect(field.value).toBe("");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a blur adds the typed text 120 ms later", () => {
    vi.useFakeTimers();
    try {
      const { type, field, tagsOf } = bar();
      type("soon");
      fireEvent.blur(field);
      act(() => vi.advanceTimersByTime(119));
      expect(tagsOf()).toEqual([]);
      act(() => vi.advanceTimersByTime(1));
      expect(tagsOf()).toEqual(["soon"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows chips with the parent segment, and × removes one", () => {
    const { view, tagsOf } = bar(["work/home", "solo"]);
    expect(view.getByTitle("work/home").textContent).toContain("work/home");
    fireEvent.click(view.getByRole("button", { name: /solo/ }));
    expect(tagsOf()).toEqual(["work/home"]);
    expect(screen.getByRole("textbox").getAttribute("placeholder")).toBeNull();
  });
});
