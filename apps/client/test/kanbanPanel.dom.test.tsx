import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { KanbanPanel } from "../src/panels/kanban/KanbanPanel";

let ws: Workspace;

beforeEach(() => {
  let clock = Date.UTC(2026, 8, 25, 9);
  ws = new Workspace("board", { now: () => (clock += 1000) });
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
});
afterEach(cleanup);

const column = (title: string) => screen.getByRole("region", { name: title });
const cardTitles = (title: string) =>
  [...column(title).querySelectorAll(".kanban-card-title")].map((el) => el.textContent);

describe("the board", () => {
  it("draws the latest 10 of 11 done cards, counting 11 and saying so", () => {
    for (let i = 1; i <= 11; i++) ws.createTask({ title: `D${i}`, status: "done", onBoard: true });
    render(<KanbanPanel onOpenTask={() => {}} />);
    const done = column("Done");
    expect(cardTitles("Done")).toHaveLength(10);
    expect(cardTitles("Done")[0]).toBe("D11");
    expect(within(done).getByText("11")).toBeTruthy();
    expect(within(done).getByText("latest 10")).toBeTruthy();
  });

  it("creates in a column, moves with the arrows and opens a card on a click", () => {
    const onOpenTask = vi.fn();
    render(<KanbanPanel onOpenTask={onOpenTask} />);
    expect(
      screen.getByText("Put a task on the board from its menu, or create one here."),
    ).toBeTruthy();
    const composer = screen.getByLabelText<HTMLInputElement>("New task in “In progress”");
    // A blank title creates nothing and leaves no spaces over the placeholder.
    fireEvent.change(composer, { target: { value: "   " } });
    fireEvent.keyDown(composer, { key: "Enter" });
    expect([ws.kanbanTasks(), composer.value]).toEqual([[], ""]);
    fireEvent.change(composer, { target: { value: "  Write " } });
    fireEvent.keyDown(composer, { key: "Enter" });
    expect(ws.kanbanTasks()).toMatchObject([{ title: "Write", status: "doing", onBoard: true }]);
    expect(within(column("To do")).getByText("Empty")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Move task to “Done”" }));
    expect(ws.kanbanTasks()[0]!.status).toBe("done");
    fireEvent.click(screen.getByRole("button", { name: "Move task to “In progress”" }));
    expect(ws.kanbanTasks()[0]!.status).toBe("doing");
    expect(ws.kanbanTasks()[0]!.completedAt).toBeUndefined();

    // Moved by its button, the card keeps the focus in its new column for the next press.
    act(() => screen.getByRole("button", { name: "Move task to “Done”" }).focus());
    fireEvent.click(document.activeElement!);
    expect(ws.kanbanTasks()[0]!.status).toBe("done");
    expect(document.activeElement).toBe(
      screen.getByRole("button", { name: "Move task to “In progress”" }),
    );
    fireEvent.click(document.activeElement!);
    expect(ws.kanbanTasks()[0]!.status).toBe("doing");
    // On the button that goes the same way again.
    expect(document.activeElement).toBe(
      screen.getByRole("button", { name: "Move task to “To do”" }),
    );

    fireEvent.click(screen.getByText("Write"));
    expect(onOpenTask).toHaveBeenCalledWith(expect.objectContaining({ title: "Write" }));
  });

  it("shows progress and a due date on a card", () => {
    const card = ws.createTask({ title: "Trip", due: "2026-03-01", onBoard: true });
    ws.createTask({ title: "Tickets", parentId: card.id, status: "done" });
    ws.createTask({ title: "Bags", parentId: card.id });
    render(<KanbanPanel onOpenTask={() => {}} />);
    expect(screen.getByTitle("Completed 1 of 2").textContent).toBe("1/2");
    expect(screen.getByText("Mar 1")).toBeTruthy();
  });
});
