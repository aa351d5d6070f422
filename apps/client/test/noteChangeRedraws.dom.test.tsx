import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Profiler, type ReactElement } from "react";
import { act, cleanup, render, type RenderResult } from "@testing-library/react";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { TagsPanel } from "../src/panels/library/TagsPanel";
import { TasksPanel } from "../src/panels/tasks/TasksPanel";
import { useShell } from "../src/shell/useShell";
import { renderWith } from "./servicesKit";

// A card answer or an edit's quiet period rewrites one note's record (its time of change, maybe its
// title): the panels beside the open view must not be drawn again for what none of them shows, and
// must still be for what they do.

let ws: Workspace;

beforeEach(() => {
  ws = new Workspace("redraws");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(cleanup);

/** Renders `ui` and answers how many times it has been drawn since. */
function counted(ui: ReactElement, wrap: (ui: ReactElement) => RenderResult = render) {
  let draws = 0;
  const view = wrap(
    <Profiler id="under-test" onRender={() => (draws += 1)}>
      {ui}
    </Profiler>,
  );
  const since = { at: draws };
  return {
    view,
    /** Draws since the last call. */
    drawn: () => {
      const n = draws - since.at;
      since.at = draws;
      return n;
    },
  };
}

let shownTitle: string | undefined;
function ShellTitle({ noteId }: { noteId: string }) {
  const shell = useShell({ ready: false, pinLocked: false, narrow: false, failure: null });
  if (shell.state.noteId !== noteId) queueMicrotask(() => shell.set({ noteId }));
  shownTitle = shell.note?.title;
  return <span>{shownTitle}</span>;
}

const panels: [string, () => ReactElement, string][] = [
  [
    "the Library",
    () => (
      <TagsPanel
        selected={{ kind: "all" }}
        onSelect={() => {}}
        onRandomNote={() => {}}
        renderSwitcher={(actions) => actions}
      />
    ),
    "biology",
  ],
  [
    "the tasks column",
    () => (
      <TasksPanel
        focusId={null}
        onFocus={() => {}}
        shelf={null}
        onShelf={() => {}}
        selectedNoteId={null}
      />
    ),
    "Feed the cat",
  ],
];

describe("a note's record changed", () => {
  it.each(panels)("leaves %s as drawn until what it shows changes", (_, ui, shows) => {
    const note = ws.createNote({ title: "Cells", tags: ["cards"] });
    ws.createTask({ title: "Water" });
    const { view, drawn } = counted(ui());
    drawn();
    act(() => ws.updateNote(note.id, {}));
    act(() => ws.updateNote(note.id, { title: "Cells and tissues" }));
    expect(drawn()).toBe(0);
    // What each shows still arrives: a new tag in the tree, a new task in the column.
    act(() => ws.updateNote(note.id, { tags: ["cards", "biology"] }));
    act(() => void ws.createTask({ title: "Feed the cat" }));
    expect(drawn()).toBeGreaterThan(0);
    expect(view.container.textContent).toContain(shows);
  });

  it("reaches the shell with a new title, and not with a new time of change alone", async () => {
    const note = ws.createNote({ title: "Cells" });
    const { drawn } = counted(<ShellTitle noteId={note.id} />, (ui) =>
      renderWith({ spaces: { spaceId: "default" } }, ui),
    );
    await act(async () => {});
    expect(shownTitle).toBe("Cells");
    drawn();
    act(() => ws.updateNote(note.id, {}));
    expect(drawn()).toBe(0);
    act(() => ws.updateNote(note.id, { title: "Cells and tissues" }));
    expect(shownTitle).toBe("Cells and tissues");
    act(() => ws.updateNote(note.id, { pinned: true }));
    expect(drawn()).toBe(2);
  });
});
