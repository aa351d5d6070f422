import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { ProjectDialog } from "../src/panels/tasks/ProjectDialog";
import { ProjectGroupSeam, SEAM_REST_MS } from "../src/panels/tasks/ProjectGroupSeam";
import { TaskShelf } from "../src/panels/tasks/TaskShelf";
import { TasksPanel } from "../src/panels/tasks/TasksPanel";

let ws: Workspace;

beforeEach(() => {
  ws = new Workspace("projects");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const names = (...list: string[]) => list.map((name) => ws.createProject({ name }));
const sections = () =>
  ws.projectSections().map((s) => ({ group: s.group, projects: s.projects.map((p) => p.name) }));

describe("the group seam", () => {
  function seam(projectId: string) {
    const onNamed = vi.fn();
    const view = render(<ProjectGroupSeam projectId={projectId} onNamed={onNamed} />);
    const el = view.container.querySelector<HTMLElement>(".project-seam")!;
    const chip = () => screen.queryByRole("button", { name: "+ New group" });
    return { el, chip, onNamed };
  }

  it("shows its chip only after a 300 ms rest, and a leave cancels it", () => {
    vi.useFakeTimers();
    const [a] = names("A");
    const { el, chip } = seam(a!.id);
    fireEvent.pointerEnter(el);
    act(() => void vi.advanceTimersByTime(SEAM_REST_MS - 1));
    expect(chip()).toBeNull();
    fireEvent.pointerLeave(el);
    act(() => void vi.advanceTimersByTime(SEAM_REST_MS));
    expect(chip()).toBeNull();
    fireEvent.pointerEnter(el);
    act(() => void vi.advanceTimersByTime(SEAM_REST_MS));
    expect(chip()).not.toBeNull();
  });

  it("starting at the third of five puts the last three in the new group, in place", () => {
    vi.useFakeTimers();
    const projects = names("A", "B", "C", "D", "E");
    const { el, chip, onNamed } = seam(projects[2]!.id);
    fireEvent.pointerEnter(el);
    act(() => void vi.advanceTimersByTime(SEAM_REST_MS));
    fireEvent.click(chip()!);
    const field = screen.getByPlaceholderText("Group name");
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "  Later " } });
    fireEvent.keyDown(field, { key: "Enter" });
    // Leaving the field afterwards does not finish it twice.
    fireEvent.blur(field);
    expect(onNamed).toHaveBeenCalledTimes(1);
    expect(sections()).toEqual([
      { group: undefined, projects: ["A", "B"] },
      { group: "Later", projects: ["C", "D", "E"] },
    ]);
  });

  it("names no group with only spaces, nor on Escape", () => {
    const [a, b] = names("A", "B");
    const onNamed = vi.fn();
    const view = render(<ProjectGroupSeam projectId={b!.id} naming onNamed={onNamed} />);
    const field = within(view.container).getByPlaceholderText("Group name");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onNamed).toHaveBeenCalledTimes(1);
    view.rerender(<ProjectGroupSeam projectId={a!.id} naming onNamed={onNamed} />);
    const again = within(view.container).getByPlaceholderText("Group name");
    fireEvent.change(again, { target: { value: "Kept?" } });
    fireEvent.keyDown(again, { key: "Escape" });
    expect(ws.listProjects().every((p) => p.group === undefined)).toBe(true);
  });
});

describe("group headers in the tree", () => {
  function panel() {
    return render(
      <TasksPanel
        focusId={null}
        onFocus={() => {}}
        shelf={null}
        onShelf={() => {}}
        selectedNoteId={null}
      />,
    );
  }
  const menuOn = (name: string) =>
    fireEvent.contextMenu(screen.getByRole("button", { name: new RegExp(name) }));

  it("renames onto an existing name by merging the two groups", () => {
    names("A", "B", "C");
    const [a, , c] = ws.listProjects();
    ws.startProjectGroup(a!.id, "Home");
    ws.startProjectGroup(c!.id, "Work");
    panel();
    menuOn("Work");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const field = screen.getByDisplayValue("Work");
    fireEvent.change(field, { target: { value: "Home" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(sections()).toEqual([{ group: "Home", projects: ["A", "B", "C"] }]);
  });

  it("removing a group rejoins its projects to the section above", () => {
    names("A", "B", "C");
    const [, b, c] = ws.listProjects();
    ws.startProjectGroup(b!.id, "G");
    ws.startProjectGroup(c!.id, "H");
    panel();
    menuOn("H");
    fireEvent.click(screen.getByRole("menuitem", { name: "Remove group" }));
    expect(sections()).toEqual([
      { group: undefined, projects: ["A"] },
      { group: "G", projects: ["B", "C"] },
    ]);
  });

  it("opens the project menu's dialogs and makes a project from the new project dialog", () => {
    panel();
    fireEvent.click(screen.getByRole("button", { name: "New project" }));
    const field = screen.getByLabelText("Project name");
    expect(document.activeElement).toBe(field);
    const create = screen.getByRole("button", { name: "Create" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  Garden " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(ws.listProjects().map((p) => p.name)).toEqual(["Garden"]);
    expect(screen.queryByLabelText("Project name")).toBeNull();
  });
});

describe("the project dialog", () => {
  it("only warns at the first press on Delete, and starts over when reopened", () => {
    const [p] = names("Garden");
    const onClose = vi.fn();
    const view = render(<ProjectDialog project={p!} onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(ws.getProject(p!.id)!.deletedAt).toBeUndefined();
    expect(screen.getByText(/goes to the trash, where it can be restored/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    view.unmount();

    render(<ProjectDialog project={p!} onClose={onClose} />);
    expect(screen.queryByText(/goes to the trash/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    fireEvent.click(screen.getByRole("button", { name: "Move to trash" }));
    expect(ws.getProject(p!.id)!.deletedAt).toBeDefined();
  });

  it("saves a trimmed name on Enter and refuses a blank one", () => {
    const [p] = names("Garden");
    render(<ProjectDialog project={p!} onClose={() => {}} />);
    const field = screen.getByLabelText("Project name");
    fireEvent.change(field, { target: { value: "   " } });
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(field.closest("form")!);
    expect(ws.getProject(p!.id)!.name).toBe("Garden");
    fireEvent.change(field, { target: { value: " Yard " } });
    fireEvent.submit(field.closest("form")!);
    expect(ws.getProject(p!.id)!.name).toBe("Yard");
  });
});

describe("the task shelf", () => {
  it("offers no ↺ inside a shelved project, brings the project back with its own, and purges at once", () => {
    const [home] = names("Home");
    const alone = ws.createTask({ title: "Alone", projectId: home!.id });
    ws.createTask({ title: "With it", projectId: home!.id });
    ws.archiveTask(alone.id);
    ws.archiveProject(home!.id);
    const view = render(<TaskShelf kind="archive" onClose={() => {}} />);
    const restores = () => view.container.querySelectorAll(".task-row .shelf-restore");
    expect(restores()).toHaveLength(0);
    expect(view.container.querySelectorAll(".task-row .shelf-next")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Restore branch from archive" }));
    // The project's ↺ brings back every task of it, the one archived before included.
    expect(ws.listTasks().filter((t) => t.archivedAt !== undefined)).toEqual([]);
    expect(screen.getByText("Archive is empty.")).toBeTruthy();
    cleanup();

    ws.trashTask(alone.id);
    render(<TaskShelf kind="trash" onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Delete branch permanently" }));
    expect(ws.getTask(alone.id)).toBeUndefined();
    expect(screen.getByText("Trash is empty.")).toBeTruthy();
  });

  it("shows a trashed project without tasks with both its actions", () => {
    const [empty] = names("Empty");
    ws.trashProject(empty!.id);
    render(<TaskShelf kind="trash" onClose={() => {}} />);
    const header = () => screen.getByText("Empty").closest<HTMLElement>(".project-header")!;
    fireEvent.click(within(header()).getByRole("button", { name: "Restore branch" }));
    expect(ws.getProject(empty!.id)!.deletedAt).toBeUndefined();
    act(() => ws.trashProject(empty!.id));
    fireEvent.click(within(header()).getByRole("button", { name: "Delete branch permanently" }));
    expect(ws.getProject(empty!.id)).toBeUndefined();
  });

  it("says Nothing found for a search that finds nothing, and Escape clears it", () => {
    ws.archiveTask(ws.createTask({ title: "Paint" }).id);
    render(<TaskShelf kind="archive" onClose={() => {}} />);
    const field = screen.getByLabelText("Task archive");
    fireEvent.change(field, { target: { value: "zzz" } });
    expect(screen.getByText("Nothing found")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.getByText("Paint")).toBeTruthy();
  });
});
