import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { EditorView } from "@codemirror/view";
import { Workspace } from "@mivo/core";
import { freshIndexedDB } from "./idbKit";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { createSearchIndex } from "../src/storage/searchIndex";
import type { PanelServices } from "../src/panels/panelServices";
import { renderWith } from "./servicesKit";
import { GlobalSearch, type GlobalSearchProps } from "../src/panels/search/GlobalSearch";
// An editor on the page means the editor's module has loaded: the views below stand for its own.
import "../src/editor/editorSurface";
import { globalSearchResults } from "../src/panels/search/globalSearchResults";

let ws: Workspace;
let index: ReturnType<typeof createSearchIndex>;

let panels: Partial<PanelServices> = {};
const render = (ui: ReactElement) => renderWith({ panels }, ui);

beforeEach(() => {
  freshIndexedDB();
  ws = new Workspace("global-search");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
  index = createSearchIndex({
    spaceId: "global-search",
    workspace: ws,
    spaceKey: () => null,
    isSpaceLocked: () => false,
    withNoteBody: async () => {
      throw new Error("the search opens no note body");
    },
  });
  panels = index;
});
afterEach(async () => {
  cleanup();
  await index.closeSearchIndex();
});

async function note(title: string, text: string, archived = false) {
  const n = ws.createNote({ title });
  await index.putText(n.id, `${title}\n${text}`);
  if (archived) ws.archiveNote(n.id);
  return n;
}
const kinds = (query: string, canvases = true) =>
  globalSearchResults(ws, index.searchDocs(), query, canvases).map((r) => `${r.kind}:${r.title}`);

function fivePlansDone() {
  const root = ws.createTask({ title: "plan root", status: "done" });
  for (let i = 0; i < 4; i++) ws.createTask({ title: `plan ${i}`, status: "done" });
  for (let i = 0; i < 3; i++) ws.createTask({ title: `child ${i}`, parentId: root.id });
  return root;
}

describe("groups and limits", () => {
  it("notes: the active ones among the 20 most relevant hits, even when later hits are active", async () => {
    for (let i = 0; i < 20; i++) await note(`apple ${i}`, "", i >= 3);
    for (let i = 0; i < 5; i++) await note(`other ${i}`, "an apple inside");
    const notes = globalSearchResults(ws, index.searchDocs(), "apple", true).filter(
      (r) => r.kind === "note",
    );
    expect(notes).toHaveLength(3);
    expect(notes.every((r) => r.title.startsWith("apple"))).toBe(true);
  });

  it("tasks: undone first, relevance kept within each part, six at most", () => {
    fivePlansDone();
    const tasks = globalSearchResults(ws, [], "plan", true).filter((r) => r.kind === "task");
    expect(tasks.map((r) => [r.title, r.kind === "task" && r.done, r.detail])).toEqual([
      ["child 0", false, "plan root"],
      ["child 1", false, "plan root"],
      ["child 2", false, "plan root"],
      ["plan root", true, ""],
      ["plan 0", true, ""],
      ["plan 1", true, ""],
    ]);
  });

  it("projects, tags of active notes, canvases only when shown", async () => {
    const project = ws.createProject({ name: "Garden" });
    ws.createTask({ title: "dig", projectId: project.id, status: "done" });
    ws.createTask({ title: "plant", projectId: project.id });
    ws.createProject({ name: "Garden old" }).id;
    ws.trashProject(ws.listProjects().find((p) => p.name === "Garden old")!.id);
    ws.createNote({ title: "n", tags: ["garden/roses", "garden"] });
    ws.archiveNote(ws.createNote({ title: "x", tags: ["garden/secret"] }).id);
    ws.createCanvas({ name: "Garden plan" });
    const results = globalSearchResults(ws, [], "garden", true);
    expect(results.map((r) => [r.kind, r.title, r.detail])).toEqual([
      ["project", "Garden", "1/2"],
      ["tag", "garden", ""],
      ["tag", "roses", "garden/roses"],
      ["canvas", "Garden plan", "Open canvas"],
    ]);
    expect(kinds("garden", false)).not.toContain("canvas:Garden plan");
    expect(kinds("   ")).toEqual([]);
  });
});

describe("the dialog", () => {
  function open(props: Partial<GlobalSearchProps> = {}) {
    const handlers = {
      onClose: vi.fn(),
      onOpenNote: vi.fn(),
      onOpenTask: vi.fn(),
      onOpenProject: vi.fn(),
      onOpenTag: vi.fn(),
      onOpenCanvas: vi.fn(),
    };
    const view = render(<GlobalSearch initialQuery="" canvasesEnabled {...handlers} {...props} />);
    return {
      ...handlers,
      field: screen.getByRole("searchbox") as HTMLInputElement,
      unmount: view.unmount,
    };
  }
  const titles = () =>
    screen.getAllByRole("option").map((o) => o.querySelector(".global-search-title")!.textContent);

  it("ticking a task keeps the dialog open, moves the result and gives focus back", () => {
    fivePlansDone();
    const { onClose, onOpenTask, field } = open({ initialQuery: "plan" });
    expect(field.value).toBe("plan");
    expect(field.selectionStart).toBe(0);
    expect(field.selectionEnd).toBe(4);
    expect(titles().slice(0, 4)).toEqual(["child 0", "child 1", "child 2", "plan root"]);
    fireEvent.click(screen.getByRole("checkbox", { name: "Mark “child 0” as done" }));
    expect(onClose).not.toHaveBeenCalled();
    expect(onOpenTask).not.toHaveBeenCalled();
    expect(titles().slice(0, 3)).toEqual(["child 1", "child 2", "plan root"]);
    expect(document.activeElement).toBe(field);
  });

  it("arrows wrap, Enter closes first and then opens; Enter of a composition does nothing", async () => {
    await note("kiwi one", "");
    await note("kiwi two", "");
    const calls: string[] = [];
    const { field } = open({
      onClose: () => calls.push("close"),
      onOpenNote: (id) => calls.push(`open ${id}`),
    });
    fireEvent.change(field, { target: { value: "kiwi" } });
    const selected = () =>
      screen.getAllByRole("option").map((o) => o.getAttribute("aria-selected"));
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(selected()).toEqual(["false", "true"]);
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(selected()).toEqual(["true", "false"]);
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(calls).toEqual([]);
    fireEvent.keyDown(field, { key: "Enter" });
    const first = ws.listNotes().find((n) => n.title === titles()[0])!;
    expect(calls).toEqual(["close", `open ${first.id}`]);
  });

  it.each([
    ["closed without a choice gives the focus back to where it was", false],
    ["closed by a choice leaves the focus to what the choice opens", true],
  ])("%s", async (_case, choosing) => {
    await note("kiwi", "");
    const editor = new EditorView({ doc: "typing here", parent: document.body });
    editor.focus();
    const { field, unmount } = open();
    expect(document.activeElement).toBe(field);
    if (choosing) {
      fireEvent.change(field, { target: { value: "kiwi" } });
      fireEvent.keyDown(field, { key: "Enter" });
    }
    unmount();
    expect(document.activeElement === editor.contentDOM).toBe(!choosing);
    editor.destroy();
    editor.dom.remove();
  });

  it("follows the index: a text written later shows without typing", async () => {
    const n = await note("Plain", "nothing yet");
    open({ initialQuery: "zebra" });
    expect(screen.getByText("Nothing found")).toBeTruthy();
    await act(() => index.putText(n.id, "Plain\na zebra crossing"));
    const row = screen.getByRole("option");
    expect(within(row).getByText("a zebra crossing")).toBeTruthy();
  });

  it("a tag and a project lead to their own handlers", () => {
    const project = ws.createProject({ name: "Violet" });
    ws.createNote({ title: "v", tags: ["violet"] });
    const { onOpenTag, onOpenProject, field } = open({ initialQuery: "violet" });
    fireEvent.click(screen.getByText("Violet"));
    expect(onOpenProject).toHaveBeenCalledWith(project.id);
    fireEvent.change(field, { target: { value: "violet" } });
    fireEvent.click(screen.getAllByText("violet")[0]!);
    expect(onOpenTag).toHaveBeenCalledWith("violet");
  });
});
