import { history } from "@codemirror/commands";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resetActiveSurface } from "../src/editor/activeSurface";
import { setActiveEditor } from "../src/editor/editorSurface";
import { KeyboardBar } from "../src/editor/KeyboardBar";
import { tr } from "../src/i18n";

afterEach(() => {
  cleanup();
  resetActiveSurface();
});

describe("the keyboard bar", () => {
  it("acts on the editor without taking its focus, and shows the optional buttons only when they apply", () => {
    const view = new EditorView({
      state: EditorState.create({
        doc: "a word",
        selection: EditorSelection.range(2, 6),
        extensions: history(),
      }),
    });
    setActiveEditor(view, "n1");
    const moved = vi.fn();
    const { rerender } = render(<KeyboardBar view={view} hasTasks={false} onMoveToTasks={moved} />);
    const bar = screen.getByRole("toolbar", { name: tr("editing") });
    expect(bar.parentElement).toBe(document.body);
    expect(screen.queryByTitle(tr("insert-template"))).toBeNull();
    expect(screen.queryByTitle(tr("move-selection-to-tasks"))).toBeNull();

    const bold = screen.getByTitle(tr("bold"));
    // The press is cancelled, so the focus (and a phone's keyboard) stays with the editor.
    expect(fireEvent.pointerDown(bold)).toBe(false);
    fireEvent.click(bold);
    expect(view.state.doc.toString()).toBe("a **word**");
    fireEvent.click(screen.getByTitle(tr("undo")));
    expect(view.state.doc.toString()).toBe("a word");
    fireEvent.click(screen.getByTitle(tr("link-to-a-note")));
    expect(view.state.doc.toString()).toBe("a [[word]]");
    expect(view.state.selection.main.head).toBe(8);

    const chooser = vi.fn();
    rerender(<KeyboardBar view={view} hasTasks onInsertTemplate={chooser} onMoveToTasks={moved} />);
    fireEvent.click(screen.getByTitle(tr("insert-template")));
    fireEvent.click(screen.getByTitle(tr("move-selection-to-tasks")));
    expect(chooser).toHaveBeenCalledTimes(1);
    expect(moved).toHaveBeenCalledTimes(1);
    view.destroy();
  });
});
