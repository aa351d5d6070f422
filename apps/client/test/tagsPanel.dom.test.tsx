import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, within } from "@testing-library/react";
import { Workspace, type NoteFilter } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { TagsPanel } from "../src/panels/library/TagsPanel";

let ws: Workspace;

beforeEach(() => {
  ws = new Workspace("library");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(cleanup);

function mount(selected: NoteFilter = { kind: "all" }) {
  const onSelect = vi.fn();
  const view = render(
    <TagsPanel
      selected={selected}
      onSelect={onSelect}
      onRandomNote={() => {}}
      renderSwitcher={(actions) => actions}
    />,
  );
  const row = (path: string) =>
    view.container.querySelector<HTMLElement>(`[data-tag-branch="${path}"]`);
  return { view, onSelect, row };
}

describe("TagsPanel", () => {
  it("shows the fixed rows' counts only above zero and the zones of the drag vocabulary", () => {
    ws.createNote({ tags: ["work"] });
    const gone = ws.createNote({});
    ws.trashNote(gone.id);
    const { view, row } = mount();
    const all = view.container.querySelector('[data-note-drop="all"]')!;
    expect(all.getAttribute("data-tag-root")).toBe("root");
    expect(within(all as HTMLElement).getByText("1")).toBeTruthy();
    const archive = view.container.querySelector('[data-note-drop="archive"]')!;
    expect(archive.querySelector(".library-row-count")).toBeNull();
    expect(row("work")!.getAttribute("data-note-drop")).toBe("tag:work");
    expect(row("cards")!.querySelector(".library-row-count")!.textContent).toBe("0");
  });

  it("a click folds a branch open and selects it; the chevron only folds", () => {
    ws.createNote({ tags: ["work/x"] });
    const { row, onSelect } = mount();
    expect(row("work/x")).toBeNull();
    fireEvent.click(row("work")!.querySelector(".tag-chevron")!);
    expect(row("work/x")).not.toBeNull();
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(row("work")!);
    expect(row("work/x")).toBeNull();
    expect(onSelect).toHaveBeenCalledWith({ kind: "tag", path: "work" });
  });

  it("F2 renames in place, slashes become spaces, and the filter follows", () => {
    ws.createNote({ tags: ["work/x"] });
    const { row, onSelect, view } = mount({ kind: "tag", path: "work/x" });
    fireEvent.keyDown(row("work")!, { key: "F2" });
    const field = view.getByRole("textbox") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "a/b" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(ws.listNotes()[0]!.tags).toEqual(["a b/x"]);
    expect(onSelect).toHaveBeenCalledWith({ kind: "tag", path: "a b/x" });
    // The renamed row has the keyboard again; Escape from a second rename leaves it there too.
    expect(document.activeElement).toBe(row("a b"));
    fireEvent.keyDown(row("a b")!, { key: "F2" });
    fireEvent.keyDown(view.getByRole("textbox"), { key: "Escape" });
    expect(document.activeElement).toBe(row("a b"));
  });

  it("an open branch stays open under its new name, so the filter's row stays drawn", () => {
    ws.createNote({ tags: ["work/x/deep"] });
    const { row, view } = mount({ kind: "tag", path: "work/x" });
    fireEvent.click(row("work")!.querySelector(".tag-chevron")!);
    fireEvent.click(row("work/x")!.querySelector(".tag-chevron")!);
    fireEvent.keyDown(row("work")!, { key: "F2" });
    const field = view.getByRole("textbox");
    fireEvent.change(field, { target: { value: "job" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(row("job/x/deep")).not.toBeNull();
  });

  it("a reserved root gets no rename field and a disabled menu", () => {
    const { row, view } = mount();
    fireEvent.keyDown(row("cards")!, { key: "F2" });
    expect(view.queryByRole("textbox")).toBeNull();
    fireEvent.contextMenu(row("cards")!, { clientX: 5, clientY: 5 });
    for (const item of view.getAllByRole("menuitem"))
      expect((item as HTMLButtonElement).disabled).toBe(true);
  });

  it("deleting a tag takes it off every note, archived included, and the filter falls back", () => {
    const a = ws.createNote({ tags: ["work/x", "workshop"] });
    ws.archiveNote(a.id);
    ws.createNote({ tags: ["work"] });
    const { row, onSelect, view } = mount({ kind: "tag", path: "work/x" });
    fireEvent.contextMenu(row("work")!, { clientX: 5, clientY: 5 });
    fireEvent.click(view.getByRole("menuitem", { name: "Delete tag" }));
    expect(ws.getNote(a.id)!.tags).toEqual(["workshop"]);
    expect(ws.listNotes().flatMap((n) => n.tags)).toEqual(["workshop"]);
    expect(onSelect).toHaveBeenCalledWith({ kind: "all" });
  });

  it("fold-all opens every branch, then folds them, and is off without branches", () => {
    const { view } = mount();
    expect(
      (view.getByRole("button", { name: "Expand all branches" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    cleanup();
    ws.createNote({ tags: ["a/b", "c/d"] });
    const { row, view: v2 } = mount();
    fireEvent.click(v2.getByRole("button", { name: "Expand all branches" }));
    expect(row("a/b")).not.toBeNull();
    expect(row("c/d")).not.toBeNull();
    fireEvent.click(v2.getByRole("button", { name: "Collapse all branches" }));
    expect(row("a/b")).toBeNull();
  });
});
