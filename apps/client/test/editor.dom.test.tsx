import { history, redo, undo } from "@codemirror/commands";
import { replaceAll, search, SearchQuery, setSearchQuery } from "@codemirror/search";
import { EditorSelection, EditorState, Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ySyncFacet } from "y-codemirror.next";
import * as Y from "yjs";
import {
  activeEditor,
  resetActiveSurface,
  requestInsertBlock,
  requestTaskCheckbox,
  setActiveReadingView,
} from "../src/editor/activeSurface";
import { setActiveEditor } from "../src/editor/editorSurface";
import { Editor, META_SYNC_DELAY_MS } from "../src/editor/Editor";
import { setHeadingLevel, transformSelectedLines } from "../src/editor/commands";
import { sharedTextBinding } from "../src/editor/markdownEditor";
import { replaceSharedText, replaceSharedTextByLines, undoableEdit, Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { createCheckboxTasks } from "../src/notes/checkboxTasks";
import { renderWith } from "./servicesKit";

const views: EditorView[] = [];

function boundView(md: Y.Text): EditorView {
  const view = new EditorView({
    state: EditorState.create({
      doc: md.toString(),
      extensions: [history(), sharedTextBinding(md)],
    }),
    parent: document.body,
  });
  views.push(view);
  return view;
}

function type(view: EditorView, at: number, text: string) {
  view.dispatch({
    changes: { from: at, insert: text },
    selection: EditorSelection.cursor(at + text.length),
    userEvent: "input.type",
  });
}

function linked(): [Y.Doc, Y.Doc] {
  const a = new Y.Doc();
  const b = new Y.Doc();
  a.on(
    "update",
    (u: Uint8Array, origin: unknown) => origin !== "peer" && Y.applyUpdate(b, u, "peer"),
  );
  b.on(
    "update",
    (u: Uint8Array, origin: unknown) => origin !== "peer" && Y.applyUpdate(a, u, "peer"),
  );
  return [a, b];
}

afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  cleanup();
  resetActiveSurface();
  vi.useRealTimers();
});

describe("the shared-text binding", () => {
  it("undo takes back only the local edit, never another device's", () => {
    const local = new Y.Doc();
    const remote = new Y.Doc();
    local.getText("md").insert(0, "base\n");
    Y.applyUpdate(remote, Y.encodeStateAsUpdate(local));
    const view = boundView(local.getText("md"));
    type(view, 4, " mine");
    const before = Y.encodeStateVector(remote);
    remote.getText("md").insert(0, "theirs ");
    Y.applyUpdate(local, Y.encodeStateAsUpdate(remote, before));
    expect(view.state.doc.toString()).toBe("theirs base mine\n");
    expect(undo(view)).toBe(true);
    expect(view.state.doc.toString()).toBe("theirs base\n");
    expect(local.getText("md").toString()).toBe("theirs base\n");
    // Nothing else is left to undo: the remote insert is not in this history.
    expect(undo(view)).toBe(false);
    expect(local.getText("md").toString()).toBe("theirs base\n");
  });

  it("undo takes back a restore made in this window as one step, not what was typed before it", () => {
    const doc = new Y.Doc();
    const md = doc.getText("md");
    md.insert(0, "# Vers\n");
    const view = boundView(md);
    type(view, 7, "first words v1");
    const marked = md.toString();
    // Typed a while after the last key: a step of its own.
    view.dispatch({
      changes: { from: view.state.doc.length, insert: " second words v2" },
      annotations: Transaction.time.of(Date.now() + 10_000),
    });
    const typed = md.toString();
    undoableEdit(doc, () => replaceSharedTextByLines(md, marked));
    expect(view.state.doc.toString()).toBe(marked);

    expect(undo(view)).toBe(true);
    expect(md.toString()).toBe(typed);
    expect(view.state.doc.toString()).toBe(typed);
    expect(redo(view)).toBe(true);
    expect(md.toString()).toBe(marked);
    // Before the restore, undo goes on through what was typed, in order.
    expect(undo(view)).toBe(true);
    expect(md.toString()).toBe(typed);
    expect(undo(view)).toBe(true);
    expect(md.toString()).toBe(marked);
  });

  it("two editors on one document converge", () => {
    const [a, b] = linked();
    a.getText("md").insert(0, "one\ntwo\n");
    const va = boundView(a.getText("md"));
    const vb = boundView(b.getText("md"));
    type(va, 3, " A");
    type(vb, 0, "B ");
    type(vb, vb.state.doc.length, "end");
    type(va, 0, "#");
    const text = a.getText("md").toString();
    expect(text).toBe("#B one A\ntwo\nend");
    expect(b.getText("md").toString()).toBe(text);
    expect(va.state.doc.toString()).toBe(text);
    expect(vb.state.doc.toString()).toBe(text);
  });
});

// Two devices apart: A changes words or a line's marker while B types next to them; then each
// gets the other's edit. The result must not hang on which device the CRDT orders first.
describe("an edit made while another device types next to it", () => {
  function apart(text: string, firstClient: number): [EditorView, EditorView] {
    const [a, b] = [new Y.Doc(), new Y.Doc()];
    a.clientID = firstClient;
    b.clientID = 3 - firstClient;
    a.getText("md").insert(0, text);
    Y.applyUpdate(b, Y.encodeStateAsUpdate(a));
    const bound = (doc: Y.Doc) => {
      const view = new EditorView({
        state: EditorState.create({
          doc: text,
          extensions: [history(), search(), sharedTextBinding(doc.getText("md"))],
        }),
        parent: document.body,
      });
      views.push(view);
      return view;
    };
    return [bound(a), bound(b)];
  }

  function meet(va: EditorView, vb: EditorView) {
    const [a, b] = [va, vb].map((v) => (v.state.facet(ySyncFacet).ytext as Y.Text).doc!);
    const [toA, toB] = [
      Y.encodeStateAsUpdate(b!, Y.encodeStateVector(a!)),
      Y.encodeStateAsUpdate(a!, Y.encodeStateVector(b!)),
    ];
    Y.applyUpdate(a!, toA, "peer");
    Y.applyUpdate(b!, toB, "peer");
  }

  function replaceAllIn(view: EditorView, find: string, replace: string) {
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: find, replace })) });
    expect(replaceAll(view)).toBe(true);
  }

  function onLine(view: EditorView, content: string, command: (v: EditorView) => boolean) {
    view.dispatch({ selection: { anchor: view.state.doc.toString().indexOf(content) } });
    expect(command(view)).toBe(true);
  }

  function inTextArea(view: EditorView, next: string) {
    replaceSharedText(view.state.facet(ySyncFacet).ytext as Y.Text, next);
  }

  const cases: {
    name: string;
    text: string;
    edit: (v: EditorView) => void;
    at: number;
    typed: string;
    want: string;
  }[] = [
    {
      name: "replace all, typed right after a match",
      text: "x alpha y",
      edit: (v) => replaceAllIn(v, "alpha", "ALPHA"),
      at: 7,
      typed: "!",
      want: "x ALPHA! y",
    },
    // Right before the old word too: the new one must not simply go in where the old one began.
    {
      name: "replace all, typed right before a match",
      text: "x alpha y",
      edit: (v) => replaceAllIn(v, "alpha", "ALPHA"),
      at: 2,
      typed: "!",
      want: "x !ALPHA y",
    },
    {
      name: "replace all of one letter, typed right after it",
      text: "x a y",
      edit: (v) => replaceAllIn(v, "a", "bee"),
      at: 3,
      typed: "!",
      want: "x bee! y",
    },
    {
      name: "the text area, typed right after a replaced word",
      text: "x alpha y",
      edit: (v) => inTextArea(v, "x OMEGA y"),
      at: 7,
      typed: "!",
      want: "x OMEGA! y",
    },
    {
      name: "the text area, typed right before a replaced word",
      text: "x alpha y",
      edit: (v) => inTextArea(v, "x OMEGA y"),
      at: 2,
      typed: "!",
      want: "x !OMEGA y",
    },
    {
      name: "checkbox on a bullet",
      text: "a\n- one",
      edit: (v) => onLine(v, "one", (w) => transformSelectedLines(w, "checkbox")),
      at: 4,
      typed: "Z",
      want: "a\n- [ ] Zone",
    },
    {
      name: "checkbox on a star bullet",
      text: "a\n* one",
      edit: (v) => onLine(v, "one", (w) => transformSelectedLines(w, "checkbox")),
      at: 4,
      typed: "Z",
      want: "a\n- [ ] Zone",
    },
    {
      name: "bullet on a checkbox",
      text: "a\n- [ ] one",
      edit: (v) => onLine(v, "one", (w) => transformSelectedLines(w, "list")),
      at: 8,
      typed: "Z",
      want: "a\n- Zone",
    },
    {
      name: "heading on a bullet",
      text: "a\n- one",
      edit: (v) => onLine(v, "one", (w) => setHeadingLevel(w, 1)),
      at: 4,
      typed: "Z",
      want: "a\n# Zone",
    },
    {
      name: "heading on a checkbox",
      text: "a\n- [ ] one",
      edit: (v) => onLine(v, "one", (w) => setHeadingLevel(w, 1)),
      at: 8,
      typed: "Z",
      want: "a\n# Zone",
    },
    {
      name: "heading level up",
      text: "a\n# one",
      edit: (v) => onLine(v, "one", (w) => setHeadingLevel(w, 2)),
      at: 4,
      typed: "Z",
      want: "a\n## Zone",
    },
    {
      name: "heading level down",
      text: "a\n### one",
      edit: (v) => onLine(v, "one", (w) => setHeadingLevel(w, 1)),
      at: 6,
      typed: "Z",
      want: "a\n# Zone",
    },
  ];

  it.each(cases.flatMap((c) => [1, 2].map((first) => ({ ...c, first }))))(
    "$name (device $first first)",
    ({ text, edit, at, typed, want, first }) => {
      const [va, vb] = apart(text, first);
      edit(va);
      type(vb, at, typed);
      meet(va, vb);
      for (const v of [va, vb]) {
        expect(v.state.doc.toString()).toBe(want);
        expect((v.state.facet(ySyncFacet).ytext as Y.Text).toString()).toBe(want);
      }
    },
  );
});

describe("the Editor component", () => {
  let doc: Y.Doc;
  let workspace: Workspace;
  let syncs: [string, string][];
  let release: () => void;
  const render = (ui: ReactElement) =>
    renderWith(
      {
        editor: {
          syncNoteMeta: (id, source) => void syncs.push([id, source]),
          holdNoteMeta: () => () => {},
          catchUpNoteMeta: async () => {},
        },
      },
      ui,
    );

  beforeEach(() => {
    doc = new Y.Doc();
    doc.getText("md").insert(0, "# Title\n");
    syncs = [];
    let resolve!: () => void;
    const loaded = new Promise<void>((r) => (resolve = r));
    release = resolve;
    workspace = new Workspace("t");
    bindPageSpace({
      workspace,
      openNoteBody: () => ({
        md: doc.getText("md"),
        loaded,
        durable: async () => {},
        replaced: new Promise<void>(() => {}),
        release: async () => {},
      }),
    });
  });

  async function mount(props: Partial<Parameters<typeof Editor>[0]> = {}) {
    const result = render(<Editor noteId="n1" onOpenWikiLink={() => {}} {...props} />);
    await act(async () => release());
    // happy-dom reports selection changes synchronously, inside the editor's own update; a real
    // engine reports them later. Typing is dispatched here, so the editor need not hold focus.
    activeEditor()?.contentDOM.blur();
    return result;
  }

  it("syncs the note's metadata once, 400 ms after a burst of typing", async () => {
    vi.useFakeTimers();
    await mount();
    const view = activeEditor()!;
    expect(view.state.doc.toString()).toBe("# Title\n");
    for (const ch of "hello") {
      type(view, view.state.doc.length, ch);
      vi.advanceTimersByTime(100);
    }
    expect(syncs).toEqual([]);
    vi.advanceTimersByTime(META_SYNC_DELAY_MS - 101);
    expect(syncs).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(syncs).toEqual([["n1", "# Title\nhello"]]);
  });

  it("asks once, at the body's first load, to bring its title and search text level, and reads nothing once gone", async () => {
    const reads: (() => string | null)[] = [];
    const rendered = renderWith(
      {
        editor: {
          syncNoteMeta: (id, source) => void syncs.push([id, source]),
          holdNoteMeta: () => () => {},
          catchUpNoteMeta: async (id, read) => void reads.push(read),
        },
      },
      <Editor noteId="n1" onOpenWikiLink={() => {}} />,
    );
    expect(reads).toEqual([]);
    await act(async () => release());
    expect(reads.map((read) => read())).toEqual(["# Title\n"]);
    doc.getText("md").insert(8, "more");
    expect(reads[0]!()).toBe("# Title\nmore");
    rendered.unmount();
    expect(reads[0]!()).toBeNull();
    expect(reads).toHaveLength(1);
  });

  it("a move of checkboxes the tree refuses is said on screen, and a press puts it away", async () => {
    const note = workspace.createNote({ title: "Steps" });
    doc.getText("md").insert(8, "- [ ] a\n  - [ ] b\n    - [ ] c");
    const { moveMarkdownTasksToTree } = createCheckboxTasks({
      workspace,
      withNoteBody: async (_id, reader) => reader(doc.getText("md")),
      syncNoteMeta: () => {},
    });
    renderWith(
      {
        editor: {
          syncNoteMeta: () => {},
          holdNoteMeta: () => () => {},
          catchUpNoteMeta: async () => {},
          moveMarkdownTasksToTree,
        },
      },
      <Editor noteId={note.id} onOpenWikiLink={() => {}} />,
    );
    await act(async () => release());
    const view = activeEditor()!;
    view.dispatch({ selection: EditorSelection.range(0, view.state.doc.length) });
    fireEvent.contextMenu(document.querySelector(".note-editor")!);
    fireEvent.click(screen.getByRole("menuitem", { name: "Move selection to tasks" }));
    const notice = await screen.findByRole("alert");
    expect(notice.textContent).toBe("A subtask cannot have subtasks");
    expect(workspace.listTasks()).toEqual([]);
    expect(doc.getText("md").toString()).toBe("# Title\n- [ ] a\n  - [ ] b\n    - [ ] c");
    fireEvent.click(notice);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a remote change restarts the timer too", async () => {
    vi.useFakeTimers();
    await mount();
    doc.getText("md").insert(0, "x");
    vi.advanceTimersByTime(META_SYNC_DELAY_MS);
    expect(syncs).toEqual([["n1", "x# Title\n"]]);
    expect(activeEditor()!.state.doc.toString()).toBe("x# Title\n");
  });

  it("closing within the quiet period still stores the final text", async () => {
    vi.useFakeTimers();
    const { unmount } = await mount();
    const view = activeEditor()!;
    type(view, view.state.doc.length, "last words");
    vi.advanceTimersByTime(100);
    unmount();
    expect(syncs).toEqual([["n1", "# Title\nlast words"]]);
    vi.advanceTimersByTime(1000);
    expect(syncs).toHaveLength(1);
    expect(activeEditor()).toBeNull();
  });

  it.each([
    ["beforeunload", () => window.dispatchEvent(new Event("beforeunload"))],
    ["pagehide", () => window.dispatchEvent(new Event("pagehide"))],
    [
      "hiding",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
  ])("a page that goes (%s) within the quiet period stores the final text then", async (_, go) => {
    vi.useFakeTimers();
    const { unmount } = await mount();
    const view = activeEditor()!;
    type(view, view.state.doc.length, "last words");
    vi.advanceTimersByTime(100);
    try {
      go();
      expect(syncs).toEqual([["n1", "# Title\nlast words"]]);
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
      unmount();
    }
  });

  it("a body that never loads shows no editor and writes nothing", () => {
    const { container, unmount } = render(<Editor noteId="n1" onOpenWikiLink={() => {}} />);
    expect(container.querySelector(".cm-editor")).toBeNull();
    unmount();
    expect(syncs).toEqual([]);
  });

  it("a body whose load times out says so in the pane and loads on Try again", async () => {
    const loads = [
      Promise.reject(new Error("Local storage did not answer in time")),
      Promise.resolve(),
    ];
    let opened = 0;
    bindPageSpace({
      workspace: new Workspace("t"),
      openNoteBody: () => ({
        md: doc.getText("md"),
        loaded: loads[opened++]!,
        durable: async () => {},
        replaced: new Promise<void>(() => {}),
        release: async () => {},
      }),
    });
    const { container, findByRole } = render(<Editor noteId="n1" onOpenWikiLink={() => {}} />);
    const alert = await findByRole("alert");
    expect(alert.textContent).toContain("Local storage did not answer in time");
    expect(container.querySelector(".note-editor")!.hasAttribute("hidden")).toBe(true);
    await act(async () => alert.querySelector("button")!.click());
    expect(opened).toBe(2);
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(activeEditor()!.state.doc.toString()).toBe("# Title\n");
    expect(container.querySelector(".note-editor")!.hasAttribute("hidden")).toBe(false);
  });

  it("a text with CR LF and CR line breaks is evened to LF as it opens: typing lands where typed", async () => {
    const md = doc.getText("md");
    md.delete(0, md.length);
    md.insert(0, "\r\none\r\ntwo\rthree\r");
    await mount();
    const view = activeEditor()!;
    expect(md.toString()).toBe("\none\ntwo\nthree\n");
    const three = view.state.doc.toString().indexOf("three") + "three".length;
    type(view, three, "!");
    expect(md.toString()).toBe("\none\ntwo\nthree!\n");
  });

  it("an openAtEnd note starts with the cursor after the last character", async () => {
    await mount({ openAtEnd: true });
    const view = activeEditor()!;
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
  });

  it("marks its host as a place to drop notes", async () => {
    const { container } = await mount();
    const host = container.querySelector('[data-note-drop="editor"]');
    expect(host?.querySelector(".cm-editor")).not.toBeNull();
  });
});

describe("switching notes in one editor", () => {
  // `resting`: bodies already in, as those a store keeps open or read ahead, answer at once.
  function space(resting = new Set<string>()) {
    const docs = new Map(["a", "b"].map((id) => [id, new Y.Doc()]));
    docs.get("a")!.getText("md").insert(0, "# A\n");
    docs.get("b")!.getText("md").insert(0, "# B\n");
    const loads = new Map<string, () => void>();
    const held = new Map<string, number>();
    bindPageSpace({
      workspace: new Workspace("t"),
      openNoteBody: (id) => {
        held.set(id, (held.get(id) ?? 0) + 1);
        return {
          md: docs.get(id)!.getText("md"),
          loaded: resting.has(id) ? Promise.resolve() : new Promise<void>((r) => loads.set(id, r)),
          durable: async () => {},
          replaced: new Promise<void>(() => {}),
          release: async () => void held.set(id, held.get(id)! - 1),
        };
      },
    });
    const syncs: [string, string][] = [];
    const ui = (noteId: string, typewriter = false) => (
      <Editor noteId={noteId} onOpenWikiLink={() => {}} typewriter={typewriter} />
    );
    const rendered = renderWith(
      {
        editor: {
          syncNoteMeta: (id, source) => void syncs.push([id, source]),
          holdNoteMeta: () => () => {},
          catchUpNoteMeta: async () => {},
          completionTitles: () => [],
        },
      },
      ui("a"),
    );
    // As in `mount` above: typing is dispatched here, the editor need not hold focus.
    const load = async (id: string) => {
      await act(async () => loads.get(id)!());
      activeEditor()?.contentDOM.blur();
      return activeEditor()!;
    };
    const show = (id: string, typewriter?: boolean) => rendered.rerender(ui(id, typewriter));
    return { docs, held, syncs, load, show, rendered };
  }

  it("hands its view on: between the notes nothing is bound, then typing lands in the next note only", async () => {
    const { docs, held, syncs, load, show, rendered } = space();
    const view = await load("a");
    view.dispatch({ changes: { from: view.state.doc.length, insert: "typed in a" } });

    show("b");
    // Put away before anything else runs, once the switch's own answers are in.
    await act(async () => {});
    // The edit pending for the note left is stored as it goes, and the note is let go.
    expect(syncs).toEqual([["a", "# A\ntyped in a"]]);
    expect(held.get("a")).toBe(0);
    expect(activeEditor()).toBeNull();
    // Until the next body has loaded the view is blank, refuses input and writes nowhere.
    expect(view.state.doc.toString()).toBe("");
    expect(view.state.readOnly).toBe(true);
    expect(view.contentDOM.getAttribute("contenteditable")).toBe("false");
    // Nor is it in the page: what looks like an editor is one to type into.
    expect(view.dom.isConnected).toBe(false);
    expect(rendered.container.querySelector(".cm-content")).toBeNull();
    view.dispatch({ changes: { from: 0, insert: "stray" } });
    expect(docs.get("a")!.getText("md").toString()).toBe("# A\ntyped in a");

    expect(await load("b")).toBe(view);
    expect(view.dom.isConnected).toBe(true);
    expect(rendered.container.querySelectorAll(".cm-editor")).toHaveLength(1);
    expect(view.state.doc.toString()).toBe("# B\n");
    expect(view.state.readOnly).toBe(false);
    type(view, view.state.doc.length, "typed in b");
    expect(docs.get("b")!.getText("md").toString()).toBe("# B\ntyped in b");
    expect(docs.get("a")!.getText("md").toString()).toBe("# A\ntyped in a");
  });

  it("hands its view on in place when the next note's body is already in", async () => {
    const { docs, held, load, show, rendered } = space(new Set(["b"]));
    const view = await load("a");
    // Taken out of the page and put back, the view repaints the whole window in WebKit.
    const moved: Node[] = [];
    const note = (records: MutationRecord[]) =>
      moved.push(
        ...records
          .flatMap((r) => [...r.addedNodes, ...r.removedNodes])
          .filter((node) => node === view.dom),
      );
    const moves = new MutationObserver(note);
    moves.observe(rendered.container, { childList: true, subtree: true });
    // Browsers announce a selection change in a later task; this test page does it at once,
    // inside the editor's own update of its selection, unless made to wait as they do.
    const announce = document.dispatchEvent.bind(document);
    const later = new WeakSet<Event>();
    const spy = vi.spyOn(document, "dispatchEvent").mockImplementation((event) => {
      if (event.type !== "selectionchange" || later.has(event)) return announce(event);
      later.add(event);
      setTimeout(() => announce(event));
      return true;
    });
    try {
      show("b");
      await act(async () => {});
      note(moves.takeRecords());
      expect(moved).toEqual([]);
      expect(held.get("a")).toBe(0);
      expect(activeEditor()).toBe(view);
      expect(view.state.doc.toString()).toBe("# B\n");
      expect(view.state.readOnly).toBe(false);
      type(view, view.state.doc.length, "typed in b");
      expect(docs.get("b")!.getText("md").toString()).toBe("# B\ntyped in b");
      expect(docs.get("a")!.getText("md").toString()).toBe("# A\n");
    } finally {
      spy.mockRestore();
    }
  });

  it("shows each note's typewriter setting, across switches and as it changes on the note shown", async () => {
    const { load, show } = space();
    const view = await load("a");
    const typewriter = () => view.dom.classList.contains("cm-typewriter");
    const steps: [string, boolean, boolean][] = [
      ["b", true, true],
      ["b", false, false],
      ["b", true, false],
      ["a", false, true],
      ["b", true, true],
    ];
    for (const [id, on, switched] of steps) {
      show(id, on);
      if (switched) await load(id);
      else await act(async () => {});
      expect([id, on, typewriter()]).toEqual([id, on, on]);
    }
  });

  it("a switch right after a key, its completion still asked for, opens the next note whole", async () => {
    vi.useFakeTimers();
    const { docs, load, show, rendered } = space();
    const first = await load("a");
    type(first, first.state.doc.length, "[[");
    show("b");
    const next = await load("b");
    // The completion's timers run out against whatever view they had; none may fail.
    vi.advanceTimersByTime(2000);
    await act(async () => {});
    expect(rendered.container.querySelectorAll(".cm-editor")).toHaveLength(1);
    expect(next.state.doc.toString()).toBe("# B\n");
    expect(docs.get("a")!.getText("md").toString()).toBe("# A\n[[");
  });
});

describe("the pending line action", () => {
  function editorOf(text: string): EditorView {
    const view = new EditorView({
      state: EditorState.create({ doc: text }),
      parent: document.body,
    });
    views.push(view);
    return view;
  }

  it("lands in the note it was asked for", () => {
    setActiveReadingView(document.createElement("div"), "a");
    expect(requestTaskCheckbox()).toBe(false);
    const view = editorOf("first line");
    setActiveReadingView(null);
    setActiveEditor(view, "a");
    expect(view.state.doc.toString()).toBe("first line\n- [ ] ");
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
  });

  it("is dropped when another note's editor registers first", () => {
    setActiveReadingView(document.createElement("div"), "a");
    requestTaskCheckbox();
    const other = editorOf("other");
    setActiveEditor(other, "b");
    expect(other.state.doc.toString()).toBe("other");
    const later = editorOf("mine");
    setActiveEditor(later, "a");
    expect(later.state.doc.toString()).toBe("mine");
  });
});

describe("a block asked for one note", () => {
  it("goes into that note's editor only, however the editors changed while it was read", () => {
    const view = boundView(new Y.Doc().getText("md"));
    setActiveEditor(view, "b");
    expect(requestInsertBlock("# Plan", "a")).toBe(false);
    expect(view.state.doc.toString()).toBe("");
    expect(requestInsertBlock("# Plan", "b")).toBe(true);
    expect(view.state.doc.toString()).toBe("# Plan\n");
  });

  it.each([
    ["# Target\nfirst line", "# Target\n# Tpl\nline\nfirst line"],
    ["# Target", "# Target\n# Tpl\nline\n"],
    ["\n# Target\nfirst line", "\n# Target\n# Tpl\nline\nfirst line"],
    [" \n\t\nTarget", " \n\t\nTarget\n# Tpl\nline\n"],
    ["\n\n", "\n# Tpl\nline\n\n"],
  ])("from a cursor at the very start goes under the title: %j", (text, expected) => {
    const view = new EditorView({ state: EditorState.create({ doc: text }) });
    setActiveEditor(view, "n");
    expect(requestInsertBlock("# Tpl\nline", "n")).toBe(true);
    expect(view.state.doc.toString()).toBe(expected);
    view.destroy();
  });
});

describe("an editor drawn again by a change of layout", () => {
  it("takes the caret and the undo history over, moved through what another device typed meanwhile", async () => {
    const doc = new Y.Doc();
    const md = doc.getText("md");
    md.insert(0, "# A\n");
    const loads: (() => void)[] = [];
    bindPageSpace({
      workspace: new Workspace("t"),
      openNoteBody: () => ({
        md,
        loaded: new Promise<void>((r) => loads.push(r)),
        durable: async () => {},
        replaced: new Promise<void>(() => {}),
        release: async () => {},
      }),
    });
    const editor = <Editor noteId="a" onOpenWikiLink={() => {}} />;
    const rendered = renderWith(
      {
        editor: {
          syncNoteMeta: () => {},
          holdNoteMeta: () => () => {},
          catchUpNoteMeta: async () => {},
          completionTitles: () => [],
        },
      },
      <div>{editor}</div>,
    );
    const load = async () => {
      await act(async () => loads.at(-1)!());
      activeEditor()?.contentDOM.blur();
      return activeEditor()!;
    };
    type(await load(), 4, "typed here");

    // The other layout's editor comes in the same commit; the text changes before it opens.
    rendered.rerender(<section>{editor}</section>);
    md.insert(0, "theirs ");
    const view = await load();
    expect(view.state.doc.toString()).toBe("theirs # A\ntyped here");
    expect(view.state.selection.main.head).toBe(view.state.doc.length);

    expect(undo(view)).toBe(true);
    expect(md.toString()).toBe("theirs # A\n");
    expect(undo(view)).toBe(false);
    expect(redo(view)).toBe(true);
    expect(md.toString()).toBe("theirs # A\ntyped here");
  });
});
