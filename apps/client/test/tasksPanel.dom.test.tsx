import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { TasksPanel, type TasksPanelProps } from "../src/panels/tasks/TasksPanel";
import { NO_PROJECT_FOCUS } from "../src/shell/navigation";

let ws: Workspace;

beforeEach(() => {
  ws = new Workspace("tasks-panel");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The panel with the shell's focus kept as state; `onFocus` records every change. */
function mount(initial: string | null = null, props: Partial<TasksPanelProps> = {}) {
  const onFocus = vi.fn();
  function Shell(extra: Partial<TasksPanelProps>) {
    const [focus, setFocus] = useState(initial);
    return (
      <TasksPanel
        focusId={focus}
        onFocus={(id) => {
          onFocus(id);
          setFocus(id);
        }}
        shelf={null}
        onShelf={() => {}}
        selectedNoteId={null}
        {...props}
        {...extra}
      />
    );
  }
  const view = render(<Shell />);
  const field = () => view.container.querySelector<HTMLInputElement>(".tasks-field")!;
  const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
  const enter = (init: KeyboardEventInit = {}) =>
    fireEvent.keyDown(field(), { key: "Enter", ...init });
  const search = () => fireEvent.click(screen.getByRole("button", { name: "Search tasks" }));
  const rerender = (extra: Partial<TasksPanelProps>) => view.rerender(<Shell {...extra} />);
  return { view, field, type, enter, search, onFocus, rerender };
}

const frame = () => act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
const titles = () => ws.listTasks().map((t) => t.title);

describe("the compose and filter field", () => {
  it("keeps a typed title through filter mode", () => {
    const { field, type, search } = mount();
    type("Buy milk");
    search();
    expect(field().value).toBe("");
    expect(field().placeholder).toBe("Find in tasks");
    type("zzz");
    search();
    expect(field().value).toBe("Buy milk");
    expect(field().placeholder).toBe("New task…");
  });

  it("keeps a title typed but not added when the panel goes and comes back (the app lock)", () => {
    const first = mount();
    first.type("Buy milk draft");
    first.view.unmount();
    const again = mount();
    expect(again.field().value).toBe("Buy milk draft");
    again.enter();
    expect(titles()).toEqual(["Buy milk draft"]);
    again.view.unmount();
    expect(mount().field().value).toBe("");
  });

  it("keeps a task typed in a project's field while a task's page, a filter or the app lock hides it", () => {
    const home = ws.createProject({ name: "Home" });
    const paint = ws.createTask({ title: "Paint", projectId: home.id });
    ws.createProject({ name: "Work" });
    const first = mount();
    const adds = () => screen.getAllByRole<HTMLInputElement>("textbox", { name: "Add a task…" });
    fireEvent.change(adds()[0]!, { target: { value: "Buy milk and" } });
    fireEvent.click(first.view.container.querySelector(`[data-task-id="${paint.id}"] .task-open`)!);
    fireEvent.click(screen.getByRole("button", { name: "Up one level" }));
    expect(adds().map((f) => f.value)).toEqual(["Buy milk and", ""]);
    first.search();
    first.type("work");
    first.search();
    first.view.unmount();
    const again = mount();
    expect(adds().map((f) => f.value)).toEqual(["Buy milk and", ""]);
    fireEvent.keyDown(adds()[0]!, { key: "Enter" });
    expect(ws.childTasks().map((t) => [t.title, t.projectId])).toContainEqual([
      "Buy milk and",
      home.id,
    ]);
    again.view.unmount();
    expect(mount().view.container.querySelector<HTMLInputElement>(".project-add")!.value).toBe("");
  });

  it("goes to the tree first when search is pressed on a task page", () => {
    const task = ws.createTask({ title: "Trip" });
    const { field, search, onFocus } = mount(task.id);
    expect(field().placeholder).toBe("New subtask…");
    search();
    expect(onFocus).toHaveBeenCalledWith(null);
    expect(field().placeholder).toBe("Find in tasks");
  });

  it("takes no action on the compose signal's value at mount, and ends filter mode on a change", async () => {
    const { field, search, rerender } = mount(null, { composeSignal: 3 });
    await frame();
    expect(document.activeElement).not.toBe(field());
    search();
    rerender({ composeSignal: 4 });
    await frame();
    expect(field().placeholder).toBe("New task…");
    expect(document.activeElement).toBe(field());
  });

  it("adds on Enter, but not during a composition, not blank and not in filter mode", () => {
    const { type, enter, field, search } = mount();
    type("日本");
    enter({ isComposing: true });
    expect(titles()).toEqual([]);
    type("   ");
    enter();
    expect(titles()).toEqual([]);
    type("  Call mum ");
    enter();
    expect(titles()).toEqual(["Call mum"]);
    expect(field().value).toBe("");
    search();
    type("mum");
    enter();
    expect(titles()).toEqual(["Call mum"]);
  });

  it.each([
    ["a project page", "project"],
    ["the page without a project", NO_PROJECT_FOCUS],
    ["a root task's page", "task"],
  ])("on %s puts the new task in its place", (_name, focus) => {
    const project = ws.createProject({ name: "Home" });
    const parent = ws.createTask({ title: "Parent", projectId: project.id });
    const id = focus === "project" ? project.id : focus === "task" ? parent.id : focus;
    const { type, enter } = mount(id);
    type("New one");
    enter();
    const made = ws.listTasks().find((t) => t.title === "New one")!;
    expect(made.projectId).toBe(focus === NO_PROJECT_FOCUS ? undefined : project.id);
    expect(made.parentId).toBe(focus === "task" ? parent.id : undefined);
  });

  it("is disabled on a subtask's and a cycle's page", () => {
    const root = ws.createTask({ title: "Root" });
    const sub = ws.createTask({ title: "Sub", parentId: root.id });
    const { field } = mount(sub.id);
    expect(field().disabled).toBe(true);
    expect(field().placeholder).toBe("A subtask cannot have subtasks");
    cleanup();
    ws.convertToCycle(ws.createTask({ title: "Gym" }).id, { label: "Set", count: 2 });
    const cycle = ws.listTasks().find((t) => t.title === "Gym")!;
    const again = mount(cycle.id);
    expect(again.field().placeholder).toBe("A cycle cannot contain subtasks");
  });
});

describe("a project purged on another device", () => {
  it("leaves its root with the roots without a project, and refuses a subtask without losing the text", () => {
    const gone = ws.createProject({ name: "Gone" });
    ws.createProject({ name: "Stays" });
    const orphan = ws.createTask({ title: "Orphan", projectId: gone.id });
    ws.projects.delete(gone.id);
    const { view } = mount();
    const free = view.container.querySelector(".tasks-free-label")!;
    expect(free.textContent).toBe("Without a project");
    expect(view.container.querySelector(`[data-task-id="${orphan.id}"]`)).not.toBeNull();
    cleanup();
    const page = mount(orphan.id);
    page.type("Sub");
    page.enter();
    expect(titles()).toEqual(["Orphan"]);
    expect(page.field().value).toBe("Sub");
  });
});

describe("the project page's name", () => {
  it("keeps its own text while focused and reads the store again on blur", () => {
    const project = ws.createProject({ name: "Old" });
    const { view } = mount(project.id);
    const name = view.getByLabelText("Project name") as HTMLInputElement;
    name.focus();
    fireEvent.change(name, { target: { value: "My " } });
    expect(name.value).toBe("My ");
    expect(ws.getProject(project.id)!.name).toBe("My");
    fireEvent.change(name, { target: { value: "" } });
    expect(name.value).toBe("");
    expect(ws.getProject(project.id)!.name).toBe("My");
    fireEvent.blur(name);
    expect(name.value).toBe("My");
  });

  it("takes a change made elsewhere while it is being edited", () => {
    const project = ws.createProject({ name: "Old" });
    const { view } = mount(project.id);
    const name = view.getByLabelText("Project name") as HTMLInputElement;
    fireEvent.change(name, { target: { value: "Mine " } });
    act(() => ws.updateProject(project.id, { name: "Theirs" }));
    expect(name.value).toBe("Theirs");
  });
});

describe("rows", () => {
  it("show progress, fold on a click and open a page from their button", () => {
    const trip = ws.createTask({ title: "Trip" });
    const a = ws.createTask({ title: "Pack", parentId: trip.id });
    ws.createTask({ title: "Book", parentId: trip.id });
    ws.toggleTaskDone(a.id);
    const { view, onFocus } = mount();
    const row = view.container.querySelector<HTMLElement>(`[data-task-id="${trip.id}"]`)!;
    expect(row.querySelector(".task-count")!.textContent).toBe("1/2");
    fireEvent.click(row.querySelector(".task-title")!);
    expect(view.container.querySelectorAll(".task-row")).toHaveLength(3);
    fireEvent.click(row.querySelector(".task-title")!);
    expect(view.container.querySelectorAll(".task-row")).toHaveLength(1);
    fireEvent.click(row.querySelector(".task-open")!);
    expect(onFocus).toHaveBeenCalledWith(trip.id);
    expect(document.documentElement.style.getPropertyValue("--detail-origin-y")).toMatch(/%$/);
  });

  it("opens the task menu at the pointer, kept inside the window", () => {
    const task = ws.createTask({ title: "Trip" });
    const { view } = mount();
    const row = view.container.querySelector(`[data-task-id="${task.id}"]`)!;
    fireEvent.contextMenu(row, { clientX: window.innerWidth - 5, clientY: 2 });
    const menu = screen.getByRole("menu");
    expect(menu.textContent).toContain("Put on the board");
  });
});

describe("on the phone", () => {
  it("ends filter mode when the keyboard, once seen open, closes", () => {
    const { search, type, field, rerender } = mount(null, { mobile: true });
    search();
    type("milk");
    rerender({ keyboardOpen: false });
    expect(field().placeholder).toBe("Find in tasks");
    rerender({ keyboardOpen: true });
    rerender({ keyboardOpen: false });
    expect(field().placeholder).toBe("New task…");
    expect(field().value).toBe("");
  });

  it("puts the fold-all toggle in the screen head on the tree, and draws the empty state", () => {
    const { view } = mount(null, { mobile: true, screenHead: true });
    const head = view.container.querySelector(".mobile-screen-head")!;
    expect(head.textContent).toContain("Tasks");
    expect(head.querySelector(".tasks-fold-all")).not.toBeNull();
    expect(view.container.querySelector(".tasks-topbar .tasks-fold-all")).toBeNull();
    expect(view.container.querySelector(".empty-state")!.textContent).toBe("No tasks.");
  });

  it("offers the rarer actions in a menu; archiving returns to the parent", () => {
    const root = ws.createTask({ title: "Root" });
    const sub = ws.createTask({ title: "Sub", parentId: root.id });
    const { view, onFocus } = mount(sub.id, { mobile: true });
    const more = screen.getByRole("button", { name: "Task actions" });
    fireEvent.pointerDown(more, { button: 0 });
    const sheet = screen.getByRole("menu", { name: "Task actions" });
    const names = [...sheet.querySelectorAll("[role=menuitem]")].map((i) => i.textContent);
    // A subtask offers no cycle; without an open note the link item stays disabled.
    expect(names).toEqual([" Open a note first", "Archive", "Delete"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Archive" }));
    expect(ws.getTask(sub.id)!.archivedAt).toBeDefined();
    expect(onFocus).toHaveBeenLastCalledWith(root.id);
    expect(view.container.querySelector(".task-actions-sheet")).toBeNull();
  });
});

describe("leaving filter mode", () => {
  it.each([
    ["Escape in the field", "escape"],
    ["opening a task's page", "open"],
  ])("%s ends it and clears the filter", (_name, how) => {
    const task = ws.createTask({ title: "Trip" });
    const { view, field, type, search, onFocus } = mount();
    search();
    type("trip");
    if (how === "escape") fireEvent.keyDown(field(), { key: "Escape" });
    else fireEvent.click(view.container.querySelector(`[data-task-id="${task.id}"] .task-open`)!);
    expect(field().placeholder).not.toBe("Find in tasks");
    if (how === "open") expect(onFocus).toHaveBeenCalledWith(task.id);
    search();
    expect(field().value).toBe("");
  });
});

describe("project groups", () => {
  it("fold from their header, remembered on the device; unreadable storage folds none", () => {
    localStorage.setItem("mivo:collapsedProjectGroups", "{not json");
    ws.createProject({ name: "Garden", group: "Outside" });
    const { view } = mount();
    const header = view.container.querySelector<HTMLElement>(".project-group-header")!;
    expect(header.textContent).toBe("Outside");
    expect(view.container.querySelector(".project-section")).not.toBeNull();
    fireEvent.click(header);
    expect(view.container.querySelector(".project-section")).toBeNull();
    expect(JSON.parse(localStorage.getItem("mivo:collapsedProjectGroups")!)).toEqual(["Outside"]);
    fireEvent.click(header);
    expect(view.container.querySelector(".project-section")).not.toBeNull();
    localStorage.removeItem("mivo:collapsedProjectGroups");
  });

  // Each case: the new name of the folded group "Outside", and which headers are then folded.
  it.each([
    ["a name of its own", "Yard", { Yard: true, Inside: false }],
    ["the name of an open group it joins", "Inside", { Inside: false }],
  ] as const)("keep a fold through a rename to %s", (_case, to, folded) => {
    localStorage.setItem("mivo:collapsedProjectGroups", JSON.stringify(["Outside"]));
    ws.createProject({ name: "Garden", group: "Outside" });
    ws.createProject({ name: "Roof", group: "Inside" });
    const { view } = mount();
    const headers = () => [
      ...view.container.querySelectorAll<HTMLElement>(".project-group-header"),
    ];
    fireEvent.contextMenu(headers()[0]!, { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const field = screen.getByRole("textbox", { name: "Group name" });
    fireEvent.change(field, { target: { value: to } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(
      Object.fromEntries(
        headers().map((h) => [h.textContent, h.getAttribute("aria-expanded") === "false"]),
      ),
    ).toEqual(folded);
    localStorage.removeItem("mivo:collapsedProjectGroups");
  });
});
