import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resetActiveSurface } from "../src/editor/activeSurface";
import { setActiveEditor } from "../src/editor/editorSurface";
import {
  EditorContextMenu,
  contextMenuPosition,
  flyoutPosition,
} from "../src/editor/EditorContextMenu";
import { tr } from "../src/i18n";

afterEach(() => {
  cleanup();
  resetActiveSurface();
});

describe("context menu placement", () => {
  it.each([
    [[100, 100, 1200, 900], { left: 100, top: 100 }],
    [[1150, 850, 1200, 900], { left: 970, top: 400 }],
    [[10, 2, 1200, 300], { left: 10, top: 8 }],
  ])("pointer %j → %j", ([x, y, w, h], expected) => {
    expect(contextMenuPosition(x!, y!, w!, h!)).toEqual(expected);
  });

  it.each([
    [
      { left: 100, right: 320, top: 200 },
      { left: 324, top: 196 },
    ],
    [
      { left: 1000, right: 1190, top: 200 },
      { left: 836, top: 196 },
    ],
    [
      { left: 100, right: 320, top: 880 },
      { left: 324, top: 740 },
    ],
  ])("flyout beside %j → %j", (item, expected) => {
    expect(flyoutPosition(item, 1200, 900)).toEqual(expected);
  });
});

describe("the menu", () => {
  it("runs a command on the active editor and closes; the heading flyout sets a level", () => {
    const view = new EditorView({
      state: EditorState.create({ doc: "a word", selection: EditorSelection.range(2, 6) }),
    });
    setActiveEditor(view, "n1");
    const onClose = vi.fn();
    const { rerender } = render(
      <EditorContextMenu
        x={10}
        y={10}
        hasTasks={false}
        onClose={onClose}
        onMoveToTasks={() => {}}
      />,
    );
    expect(
      screen.getByRole("menuitem", { name: new RegExp(tr("move-selection-to-tasks")) }),
    ).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("menuitem", { name: new RegExp(`^${tr("bold")}`) }));
    expect(view.state.doc.toString()).toBe("a **word**");
    expect(onClose).toHaveBeenCalledTimes(1);

    rerender(
      <EditorContextMenu x={10} y={10} hasTasks onClose={onClose} onMoveToTasks={() => {}} />,
    );
    fireEvent.mouseEnter(screen.getByRole("menuitem", { name: new RegExp(`^${tr("heading")}`) }));
    fireEvent.click(
      screen.getByRole("menuitem", { name: new RegExp(tr("heading-value", { level: 2 })) }),
    );
    expect(view.state.doc.toString()).toBe("## a **word**");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(3);
    view.destroy();
  });
});
