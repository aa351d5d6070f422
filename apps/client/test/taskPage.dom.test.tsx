import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Workspace, type Task } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { TaskPageHead } from "../src/panels/tasks/TaskPageHead";
import { CycleDialog } from "../src/panels/tasks/CycleDialog";
import { applyCycle, initialCycleSpec } from "../src/panels/tasks/taskActions";

let ws: Workspace;

beforeEach(() => {
  ws = new Workspace("task-page");
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The head of a task's page, whose task can be switched as the panel would. */
function mountHead(first: Task, noteId: string | null) {
  let show: (task: Task) => void = () => {};
  function Head() {
    const [task, setTask] = useState(first);
    show = setTask;
    return <TaskPageHead task={task} mobile={false} selectedNoteId={noteId} onFocus={() => {}} />;
  }
  render(<Head />);
  const button = () => document.querySelector<HTMLButtonElement>(".task-link")!;
  return { button, press: () => fireEvent.click(button()), show: (t: Task) => act(() => show(t)) };
}

/** A note linked to a task, as the page would have linked it. */
function linkedNote(title: string, taskId: string) {
  const note = ws.createNote({ title });
  ws.updateNote(note.id, { linkedTaskId: taskId });
  return note;
}

describe("the link control", () => {
  it("unlinks on two presses within five seconds and asks again after them", () => {
    vi.useFakeTimers();
    const task = ws.createTask({ title: "Trip" });
    const note = linkedNote("Plans", task.id);
    const { button, press } = mountHead(task, note.id);
    expect(button().getAttribute("aria-label")).toBe("Unlink note");
    press();
    expect(button().textContent).toBe("?");
    expect(button().title).toBe("Press again to unlink");
    expect(ws.getNote(note.id)!.linkedTaskId).toBe(task.id);
    act(() => vi.advanceTimersByTime(4_999));
    press();
    expect(ws.getNote(note.id)!.linkedTaskId).toBeUndefined();
    expect(button().getAttribute("aria-label")).toBe("Link open note to task");
  });

  it("only asks again when the second press comes after five seconds", () => {
    vi.useFakeTimers();
    const task = ws.createTask({ title: "Trip" });
    const note = linkedNote("Plans", task.id);
    const { button, press } = mountHead(task, note.id);
    press();
    act(() => vi.advanceTimersByTime(5_000));
    expect(button().getAttribute("aria-label")).toBe("Unlink note");
    press();
    expect(ws.getNote(note.id)!.linkedTaskId).toBe(task.id);
    expect(button().getAttribute("aria-label")).toBe("Confirm unlinking");
  });

  it("starts over on another task's page", () => {
    vi.useFakeTimers();
    const first = ws.createTask({ title: "First" });
    const second = ws.createTask({ title: "Second" });
    const note = linkedNote("Plans", first.id);
    const { press, show, button } = mountHead(first, note.id);
    press();
    ws.updateNote(note.id, { linkedTaskId: second.id });
    show(second);
    expect(button().getAttribute("aria-label")).toBe("Unlink note");
    press();
    expect(ws.getNote(note.id)!.linkedTaskId).toBe(second.id);
  });

  it("moves a note linked elsewhere in one press, and is disabled without a note", () => {
    const first = ws.createTask({ title: "First" });
    const second = ws.createTask({ title: "Second" });
    const note = linkedNote("", first.id);
    const { press, button } = mountHead(second, note.id);
    expect(button().title).toBe("Link to “Untitled”");
    press();
    expect(ws.getNote(note.id)!.linkedTaskId).toBe(second.id);
    cleanup();
    const none = mountHead(second, null);
    expect(none.button().disabled).toBe(true);
    expect(none.button().title).toBe("Open a note first");
  });
});

describe("the cycle dialog", () => {
  function mountDialog(task: Task) {
    const onClose = vi.fn();
    render(
      <CycleDialog
        title={task.title}
        initial={initialCycleSpec(ws, task)}
        onClose={onClose}
        onConvert={(spec) => applyCycle(ws, ws.getTask(task.id)!, spec)}
      />,
    );
    const count = screen.getByLabelText("How many");
    const confirm = () => screen.getByRole("button", { name: /Make it|Save/ }) as HTMLButtonElement;
    const set = (n: string) => fireEvent.change(count, { target: { value: n } });
    return { confirm, set, onClose };
  }

  it.each([
    ["0", false],
    ["", false],
    ["501", false],
    ["500", true],
  ])("takes a count of %j: %s", (n, ok) => {
    const task = ws.createTask({ title: "Gym" });
    const { confirm, set } = mountDialog(task);
    expect(screen.getByRole("dialog").textContent).toContain("Add iterations: «Gym»");
    set(n);
    expect(confirm().disabled).toBe(!ok);
    fireEvent.click(confirm());
    expect(ws.childTasks(task.id)).toHaveLength(ok ? 500 : 0);
  });

  it.each([
    ["no subtask", null, true],
    ["a subtask", "live", false],
    ["only an archived subtask", "archived", false],
    ["only a trashed subtask", "trashed", false],
  ] as const)(
    "a task with %s offers iterations only when they can be added",
    (_n, sub, offered) => {
      const task = ws.createTask({ title: "Gym" });
      if (sub) {
        const child = ws.createTask({ title: "Warm up", parentId: task.id });
        if (sub === "archived") ws.archiveTask(child.id);
        if (sub === "trashed") ws.trashTask(child.id);
      }
      mountHead(ws.getTask(task.id)!, null);
      expect(screen.queryByRole("button", { name: "Add iterations" }) !== null).toBe(offered);
      expect(ws.convertToCycle(task.id, { label: "Set", count: 2 })).toBe(offered);
    },
  );

  it("refuses to drop a used iteration and removes only unused ones", () => {
    const task = ws.createTask({ title: "Gym" });
    ws.convertToCycle(task.id, { label: "Set", count: 6 });
    ws.toggleTaskDone(ws.childTasks(task.id)[4]!.id);
    const { confirm, set } = mountDialog(ws.getTask(task.id)!);
    expect(screen.getByRole("dialog").textContent).toContain("Configure cycle: «Gym»");
    set("4");
    fireEvent.click(confirm());
    expect(screen.getByRole("alert").textContent).toBe("Can't remove iterations already used");
    expect(ws.childTasks(task.id)).toHaveLength(6);
    set("5");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(confirm());
    expect(ws.childTasks(task.id).map((t) => t.title)).toEqual([
      "Set 1",
      "Set 2",
      "Set 3",
      "Set 4",
      "Set 5",
    ]);
  });
});
