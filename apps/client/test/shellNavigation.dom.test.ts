import { describe, expect, it, vi } from "vitest";
import {
  backStep,
  type BackContext,
  initialNavigation,
  navigationReducer,
  type NavigationAction,
  type NavigationState,
} from "../src/shell/navigation";
import { createWikiTargetOpener } from "../src/shell/wikiTarget";
import { isSearchShortcut, taskContextFocus, useShell } from "../src/shell/useShell";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { act, renderHook } from "@testing-library/react";
import { servicesWrapper } from "./servicesKit";
import { Workspace, type Task } from "@mivo/core";

const open = (id: string | null): NavigationAction => ({ type: "activate", id, record: true });

function walk(
  steps: (NavigationAction | "back" | "forward")[],
  trashed: ReadonlySet<string> = new Set(),
): NavigationState {
  let state = initialNavigation();
  for (const step of steps) {
    const action: NavigationAction =
      typeof step === "string"
        ? { type: "history", direction: step, openable: (id) => !trashed.has(id) }
        : step;
    state = navigationReducer(state, action);
  }
  return state;
}

describe("note history", () => {
  it.each([
    ["A, B, C, back", [open("A"), open("B"), open("C"), "back"], "B", ["A"], ["C"]],
    ["… back, back", [open("A"), open("B"), open("C"), "back", "back"], "A", [], ["C", "B"]],
    [
      "… back, back, forward",
      [open("A"), open("B"), open("C"), "back", "back", "forward"],
      "B",
      ["A"],
      ["C"],
    ],
    [
      "… forward, open D",
      [open("A"), open("B"), open("C"), "back", "back", "forward", open("D")],
      "D",
      ["A", "B"],
      [],
    ],
    ["reopening the open note", [open("A"), open("A")], "A", [], []],
    ["closing the note", [open("A"), open(null)], null, ["A"], []],
  ] as const)("%s", (_name, steps, noteId, back, forward) => {
    const state = walk([...steps]);
    expect(state.noteId).toBe(noteId);
    expect(state.back).toEqual(back);
    expect(state.forward).toEqual(forward);
  });

  it("skips and drops an entry whose note went to the trash", () => {
    const state = walk([open("A"), open("B"), open("C"), "back"], new Set(["B"]));
    expect(state.noteId).toBe("A");
    expect(state.back).toEqual([]);
    expect(state.forward).toEqual(["C"]);
  });

  it("keeps the open note when every entry is stale", () => {
    const state = walk([open("A"), open("B"), "back"], new Set(["A"]));
    expect(state.noteId).toBe("B");
    expect(state.back).toEqual([]);
  });

  it("opening a note closes what belongs to the old one and shows the note scene", () => {
    let state = navigationReducer(initialNavigation(), {
      type: "set",
      patch: {
        mainView: "calendar",
        showOutline: true,
        publishOpen: true,
        wikiChoice: { target: "x", ids: ["1", "2"] },
      },
    });
    state = navigationReducer(state, { ...open("A"), linkedTaskId: "T" } as NavigationAction);
    expect(state).toMatchObject({
      mainView: "note",
      showOutline: false,
      publishOpen: false,
      wikiChoice: null,
      taskFocusId: "T",
    });
  });
});

describe("the phone's Back", () => {
  const base = initialNavigation();
  const narrow: BackContext = { narrow: true, effectiveView: "note", focusParent: null };
  it.each<[string, Partial<NavigationState>, Partial<BackContext> | null, unknown]>([
    ["the desktop answers false", { settingsOpen: true }, { narrow: false }, null],
    [
      "the reminder first",
      { dailyReminderOpen: true, settingsOpen: true },
      null,
      { dailyReminderOpen: false },
    ],
    [
      "a settings section",
      { settingsOpen: true, settingsSection: "data" },
      null,
      { settingsSection: null },
    ],
    ["then settings", { settingsOpen: true }, null, { settingsOpen: false }],
    [
      "the search",
      { globalSearch: { query: "" }, showOutline: true },
      null,
      { globalSearch: null },
    ],
    ["the chooser", { wikiChoice: { target: "a", ids: [] } }, null, { wikiChoice: null }],
    ["the note actions", { mobileActionsOpen: true }, null, { mobileActionsOpen: false }],
    [
      "the More sheet, not the scene under it",
      { mobileMoreOpen: true, mainView: "calendar" },
      { effectiveView: "calendar" },
      { mobileMoreOpen: false },
    ],
    ["the More sheet over the notes", { mobileMoreOpen: true }, null, { mobileMoreOpen: false }],
    ["the outline", { showOutline: true, tab: "tags" }, null, { showOutline: false }],
    ["the Library", { tab: "tags", noteId: "A" }, null, { tab: "notes" }],
    ["the open note", { noteId: "A" }, null, { noteId: null }],
    [
      "a task shelf",
      { taskShelf: "trash", taskFocusId: "T" },
      { effectiveView: "tasks" },
      { taskShelf: null },
    ],
    [
      "a task page, to its parent",
      { taskFocusId: "T" },
      { effectiveView: "tasks", focusParent: "P" },
      { taskFocusId: "P" },
    ],
    ["the tasks scene", {}, { effectiveView: "tasks" }, { mainView: "note", tab: "notes" }],
    ["nothing left", {}, null, null],
  ])("closes %s", (_name, patch, context, want) => {
    expect(backStep({ ...base, ...patch }, { ...narrow, ...context })).toEqual(want);
  });
});

describe("openWikiTarget", () => {
  function setUp(candidates: string[]) {
    let release: (() => void) | undefined;
    const deps = {
      resolveTitleCandidates: vi.fn(() => candidates),
      createNoteWithBody: vi.fn(
        (body: string) =>
          new Promise<{ id: string }>((resolve) => {
            release = () => resolve({ id: `new:${body}` });
          }),
      ),
      noteExists: () => true,
      selectNote: vi.fn(),
      openChooser: vi.fn(),
    };
    return { deps, open: createWikiTargetOpener(deps), release: () => release?.() };
  }

  it("opens the one candidate, with blanks folded", async () => {
    const { deps, open } = setUp(["n1"]);
    await open("  Plan \t for   May ");
    expect(deps.resolveTitleCandidates).toHaveBeenCalledWith("Plan for May");
    expect(deps.selectNote).toHaveBeenCalledWith("n1");
  });

  it("offers the chooser for two candidates", async () => {
    const { deps, open } = setUp(["n1", "n2"]);
    await open("Plan");
    expect(deps.openChooser).toHaveBeenCalledWith("Plan", ["n1", "n2"]);
    expect(deps.selectNote).not.toHaveBeenCalled();
  });

  it("creates one note for two quick presses on a dangling link", async () => {
    const { deps, open, release } = setUp([]);
    const first = open("New  idea");
    const second = open("new idea");
    release();
    await Promise.all([first, second]);
    expect(deps.createNoteWithBody).toHaveBeenCalledTimes(1);
    expect(deps.createNoteWithBody).toHaveBeenCalledWith("# New idea\n");
    expect(deps.selectNote).toHaveBeenCalledWith("new:# New idea\n");
  });

  it("does nothing for an empty target and tries again after a failed creation", async () => {
    const { deps, open } = setUp([]);
    await open("   ");
    expect(deps.resolveTitleCandidates).not.toHaveBeenCalled();
    deps.createNoteWithBody.mockRejectedValueOnce(new Error("quota"));
    await open("x");
    deps.createNoteWithBody.mockResolvedValueOnce({ id: "made" });
    await open("x");
    expect(deps.selectNote).toHaveBeenCalledWith("made");
  });
});

describe("shortcuts and task cards", () => {
  it.each([
    [{ ctrlKey: true, metaKey: false, shiftKey: false, key: "k", code: "KeyK" }, true],
    [{ ctrlKey: false, metaKey: true, shiftKey: false, key: "K", code: "KeyK" }, true],
    [{ ctrlKey: true, metaKey: false, shiftKey: false, key: "л", code: "KeyK" }, true],
    [{ ctrlKey: false, metaKey: false, shiftKey: false, key: "k", code: "KeyK" }, false],
    [{ ctrlKey: true, metaKey: false, shiftKey: false, key: "j", code: "KeyJ" }, false],
    // The editor's delete-line key, in any layout.
    [{ ctrlKey: true, metaKey: false, shiftKey: true, key: "K", code: "KeyK" }, false],
    [{ ctrlKey: false, metaKey: true, shiftKey: true, key: "K", code: "KeyK" }, false],
    [{ ctrlKey: true, metaKey: false, shiftKey: true, key: "Л", code: "KeyK" }, false],
  ])("Ctrl/Cmd+K %#", (event, want) => {
    expect(isSearchShortcut(event)).toBe(want);
  });

  const task = (id: string, extra: Partial<Task> = {}) => ({ id, ...extra }) as Task;
  it.each([
    ["a task with a live subtask opens itself", task("A"), [task("B", { parentId: "A" })], "A"],
    ["a leaf subtask opens its parent", task("B", { parentId: "A" }), [], "A"],
    ["a leaf in a project opens the project", task("C", { projectId: "P" }), [], "P"],
    ["a root leaf opens the page without a project", task("D"), [], "project:none"],
    [
      "a trashed subtask does not count",
      task("A"),
      [task("B", { parentId: "A", deletedAt: 1 as never })],
      "project:none",
    ],
  ])("%s", (_name, card, tasks, want) => {
    expect(taskContextFocus(card, [card, ...tasks])).toBe(want);
  });
});

describe("the tasks column follows a note's linked task", () => {
  it("shows it when Back or Forward reaches the note, as opening it does", () => {
    const workspace = new Workspace("nav");
    const linked = workspace.createNote({ title: "Linked" });
    const plain = workspace.createNote({ title: "Plain" });
    const task = workspace.createTask({ title: "Its task" });
    workspace.updateNote(linked.id, { linkedTaskId: task.id });
    bindPageSpace({ workspace, openNoteBody: () => ({}) as never });
    const { result } = renderHook(
      () => useShell({ ready: false, pinLocked: false, narrow: false, failure: null }),
      { wrapper: servicesWrapper({}) },
    );
    const hideTasks = () =>
      act(() => {
        if (!result.current.hiddenPanels.has("tasks")) result.current.togglePanel("tasks");
      });
    const tasksShown = () => !result.current.hiddenPanels.has("tasks");

    hideTasks();
    act(() => result.current.selectNote(linked.id));
    expect(tasksShown()).toBe(true);
    act(() => result.current.selectNote(plain.id));
    hideTasks();
    act(() => result.current.navigateNoteHistory("back"));
    expect(result.current.state.noteId).toBe(linked.id);
    expect(result.current.state.taskFocusId).toBe(task.id);
    expect(tasksShown()).toBe(true);
    hideTasks();
    act(() => result.current.navigateNoteHistory("forward"));
    // A note without a linked task leaves the column as it is.
    expect(result.current.state.noteId).toBe(plain.id);
    expect(tasksShown()).toBe(false);
  });
});

describe("an open note that stops existing", () => {
  it("closes with its dialogs once the space is loaded, and only then", () => {
    const workspace = new Workspace("gone");
    const kept = workspace.createNote({ title: "Kept" });
    const doomed = workspace.createNote({ title: "Doomed" });
    bindPageSpace({ workspace, openNoteBody: () => ({}) as never });
    const { result, rerender } = renderHook(
      ({ ready }) => useShell({ ready, pinLocked: false, narrow: true, failure: null }),
      {
        wrapper: servicesWrapper({ shell: { watchNoteForVersions: () => () => {} } }),
        initialProps: { ready: false },
      },
    );
    act(() => result.current.selectNote("01HV0000000000000000000099"));
    // Behind a lock the space is not loaded yet: the phone's last note waits for it.
    expect(result.current.state.noteId).toBe("01HV0000000000000000000099");
    rerender({ ready: true });
    expect(result.current.state.noteId).toBeNull();

    act(() => result.current.selectNote(doomed.id));
    act(() => result.current.set({ versionsOpen: true, templateChooserOpen: true }));
    act(() => workspace.purgeNote(doomed.id));
    expect(result.current.state).toMatchObject({
      noteId: null,
      versionsOpen: false,
      templateChooserOpen: false,
    });
    act(() => result.current.selectNote(kept.id));
    expect(result.current.state.noteId).toBe(kept.id);
  });
});
