import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import * as Y from "yjs";
import { Workspace, type CanvasNode } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import type { GivenServices } from "../src/wiring/PageServicesProvider";
import { renderWith } from "./servicesKit";
import { CanvasPanel } from "../src/canvas/CanvasPanel";
import { addCardSubtask, dropInTaskCard } from "../src/canvas/TaskCardBody";
import { taskIndexOf } from "../src/canvas/canvasSources";
import { PREVIEW_DELAY_MS } from "../src/canvas/NoteCardBody";

let ws: Workspace;
let writes: number;
let metaCalls: string[];
let catchUps: (() => string | null)[];
let services: GivenServices;
const opened = new Set<string>();

function openNoteBody(noteId: string) {
  opened.add(noteId);
  return {
    md: ws.noteBody(noteId).getText("md"),
    loaded: Promise.resolve(),
    durable: () => Promise.resolve(),
    replaced: new Promise<void>(() => {}),
    release: () => Promise.resolve(),
  };
}

beforeEach(() => {
  localStorage.clear();
  ws = new Workspace("canvas-test");
  writes = 0;
  metaCalls = [];
  catchUps = [];
  opened.clear();
  ws.doc.on("afterTransaction", () => writes++);
  bindPageSpace({ workspace: ws, openNoteBody });
  services = {
    editor: {
      syncNoteMeta: (id) => void metaCalls.push(id),
      holdNoteMeta: () => () => {},
      catchUpNoteMeta: async (_, read) => void catchUps.push(read),
    },
    canvas: {
      createNoteWithBody: async (body, fields) => {
        const note = ws.createNote(fields);
        ws.noteBody(note.id).getText("md").insert(0, body);
        return note;
      },
    },
  };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const calls = {
  onOpenNote: vi.fn(),
  onOpenTask: vi.fn(),
  onOpenWikiLink: vi.fn(),
};

function show(canvasId: string | null) {
  const onSelectCanvas = vi.fn();
  const view = renderWith(
    services,
    <CanvasPanel canvasId={canvasId} onSelectCanvas={onSelectCanvas} {...calls} />,
  );
  return {
    ...view,
    onSelectCanvas,
    open: (id: string | null) =>
      view.rerender(<CanvasPanel canvasId={id} onSelectCanvas={onSelectCanvas} {...calls} />),
  };
}

const stage = () => document.querySelector<HTMLElement>(".canvas-stage")!;
const cardEl = (id: string) =>
  document.querySelector<HTMLElement>(`[data-canvas-node-id="${id}"]`)!;
const header = (id: string) => cardEl(id).querySelector<HTMLElement>(".canvas-card-header")!;

function canvasWith(...cards: Partial<CanvasNode>[]) {
  const canvas = ws.createCanvas({ name: "Board" });
  const nodes = cards.map((c, i) =>
    ws.addCanvasNode(canvas.id, { kind: "note", x: i * 400, y: 0, w: 300, h: 220, ...c })!,
  );
  return { canvas, nodes };
}

/** Counts the root transactions that `fn` causes. */
function writesOf(fn: () => void): number {
  const before = writes;
  act(fn);
  return writes - before;
}

const press = (el: Element, init: PointerEventInit = {}) =>
  fireEvent.pointerDown(el, { button: 0, buttons: 1, pointerId: 1, ...init });
const moveTo = (el: Element | Window, x: number, y: number, pointerId = 1) =>
  fireEvent.pointerMove(el, { clientX: x, clientY: y, buttons: 1, pointerId });
const release = (el: Element | Window, x: number, y: number, pointerId = 1) =>
  fireEvent.pointerUp(el, { clientX: x, clientY: y, pointerId });

describe("one write per gesture", () => {
  it("pans with one write on release, and a click on the stage writes nothing", () => {
    const { canvas } = canvasWith({});
    show(canvas.id);
    expect(
      writesOf(() => {
        press(stage(), { clientX: 100, clientY: 100 });
        release(stage(), 100, 100);
      }),
    ).toBe(0);
    expect(
      writesOf(() => {
        press(stage(), { clientX: 100, clientY: 100 });
        moveTo(stage(), 130, 90);
        moveTo(stage(), 160, 80);
        release(stage(), 160, 80);
      }),
    ).toBe(1);
    expect(ws.getCanvas(canvas.id)!.viewport).toEqual({ x: 60, y: -20, zoom: 1 });
    expect(stage().getAttribute("data-canvas-x")).toBe("60");
    expect(stage().getAttribute("data-owns-swipe")).toBe("always");
  });

  it("pinches with two fingers and writes once, when the last finger lifts", () => {
    const { canvas } = canvasWith({});
    show(canvas.id);
    const touch = (type: "down" | "move" | "up", id: number, x: number, y: number) => {
      const init = { pointerId: id, pointerType: "touch", clientX: x, clientY: y, button: 0 };
      if (type === "down") fireEvent.pointerDown(stage(), init);
      else if (type === "move") fireEvent.pointerMove(stage(), init);
      else fireEvent.pointerUp(stage(), init);
    };
    expect(
      writesOf(() => {
        touch("down", 1, 100, 100);
        touch("down", 2, 200, 100);
        touch("move", 2, 300, 100);
        touch("up", 2, 300, 100);
        touch("move", 1, 110, 100);
        touch("up", 1, 110, 100);
      }),
    ).toBe(1);
    // Spread from 100 to 200 doubles the zoom with the world point (150, 100) under the new
    // midpoint (200, 100); the last finger then pans 10 more.
    expect(ws.getCanvas(canvas.id)!.viewport).toEqual({ x: -90, y: -100, zoom: 2 });
  });

  it("writes nothing for a press on the header of a card already on top", () => {
    const { canvas, nodes } = canvasWith({}, {});
    show(canvas.id);
    expect(
      writesOf(() => {
        press(header(nodes[1]!.id), { clientX: 10, clientY: 10 });
        release(window, 10, 10);
      }),
    ).toBe(0);
  });

  it("moves a group with its members once each, in one write; a still press writes nothing", () => {
    const { canvas, nodes } = canvasWith({}, {});
    const [a, b] = nodes as [CanvasNode, CanvasNode];
    const group = ws.addCanvasNode(canvas.id, {
      kind: "group",
      memberIds: [a.id, b.id],
      x: -28,
      y: -46,
      w: 800,
      h: 300,
      z: 0,
    })!;
    show(canvas.id);
    act(() => void press(header(group.id), { clientX: 0, clientY: 0 }));
    act(() => void release(window, 0, 0));
    // A member selected beside its group moves once, not twice.
    expect(
      writesOf(() => void press(header(a.id), { clientX: 5, clientY: 5, shiftKey: true })),
    ).toBe(0);
    expect(
      writesOf(() => {
        press(header(group.id), { clientX: 0, clientY: 0 });
        moveTo(window, 20, 10);
        moveTo(window, 40, 30);
        release(window, 40, 30);
      }),
    ).toBe(1);
    const at = (id: string) => ws.listCanvasNodes(canvas.id).find((n) => n.id === id)!;
    expect([at(group.id).x, at(a.id).x, at(b.id).x, at(a.id).y]).toEqual([12, 40, 440, 30]);
  });

  it("resizes with one write on release, at least 180 × 96, movement over the zoom", () => {
    const { canvas, nodes } = canvasWith({});
    ws.updateCanvas(canvas.id, { viewport: { x: 0, y: 0, zoom: 0.5 } });
    show(canvas.id);
    const corner = cardEl(nodes[0]!.id).querySelector(".canvas-card-resize")!;
    expect(
      writesOf(() => {
        press(corner, { clientX: 0, clientY: 0 });
        moveTo(corner, 50, 10);
        moveTo(corner, 100, 0);
        release(corner, 100, 0);
      }),
    ).toBe(1);
    expect(ws.listCanvasNodes(canvas.id)[0]).toMatchObject({ w: 500, h: 220 });
    act(() => {
      press(corner, { clientX: 0, clientY: 0 });
      moveTo(corner, -900, -900);
      release(corner, -900, -900);
    });
    expect(ws.listCanvasNodes(canvas.id)[0]).toMatchObject({ w: 180, h: 96 });
  });

  it("writes a wheel burst once, 180 ms after the last step, and keeps the page still", () => {
    vi.useFakeTimers();
    const { canvas } = canvasWith({});
    show(canvas.id);
    let prevented = 0;
    const wheel = () => {
      const event = new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true });
      // This DOM leaves a wheel event's pointer position out.
      Object.defineProperties(event, { clientX: { value: 0 }, clientY: { value: 0 } });
      stage().dispatchEvent(event);
      if (event.defaultPrevented) prevented++;
    };
    expect(
      writesOf(() => {
        wheel();
        vi.advanceTimersByTime(150);
        wheel();
        vi.advanceTimersByTime(150);
        wheel();
      }),
    ).toBe(0);
    expect(prevented).toBe(3);
    expect(writesOf(() => void vi.advanceTimersByTime(180))).toBe(1);
    expect(ws.getCanvas(canvas.id)!.viewport.zoom).toBeCloseTo(Math.exp(0.36), 9);
    // Over a card's body the wheel scrolls it instead.
    const body = document.querySelector(".canvas-card-body")!;
    const event = new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true });
    body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it("writes a pending zoom to its own canvas when another one opens", () => {
    vi.useFakeTimers();
    const a = ws.createCanvas({ name: "A" });
    const b = ws.createCanvas({ name: "B", viewport: { x: 5, y: 5, zoom: 1 } });
    const view = show(a.id);
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Zoom in" })));
    expect(ws.getCanvas(a.id)!.viewport.zoom).toBe(1);
    act(() => view.open(b.id));
    expect(ws.getCanvas(a.id)!.viewport.zoom).toBe(1.15);
    act(() => void vi.advanceTimersByTime(1000));
    expect(ws.getCanvas(b.id)!.viewport).toEqual({ x: 5, y: 5, zoom: 1 });
    expect(screen.getByRole("button", { name: "Reset zoom to 100%" }).textContent).toBe("100%");
    // And when the view goes away altogether.
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Zoom out" })));
    view.unmount();
    expect(ws.getCanvas(b.id)!.viewport.zoom).toBeCloseTo(1 / 1.15, 9);
  });

  it("stops the buttons at 225 % and 25 %", () => {
    const canvas = ws.createCanvas({ viewport: { x: 0, y: 0, zoom: 2 } });
    show(canvas.id);
    fireEvent.click(screen.getByRole("button", { name: "Zoom in" }));
    fireEvent.click(screen.getByRole("button", { name: "Zoom in" }));
    expect(screen.getByRole("button", { name: "Reset zoom to 100%" }).textContent).toBe("225%");
    for (let i = 0; i < 20; i++) fireEvent.click(screen.getByRole("button", { name: "Zoom out" }));
    expect(screen.getByRole("button", { name: "Reset zoom to 100%" }).textContent).toBe("25%");
  });
});

describe("keys", () => {
  const del = (target: Element) => fireEvent.keyDown(target, { key: "Delete" });

  it("deletes the selection from the page, but not while typing or under a dialog", async () => {
    const note = ws.createNote({ title: "Typed" });
    const { canvas, nodes } = canvasWith({ refId: note.id }, {});
    show(canvas.id);
    const [typed, other] = nodes as [CanvasNode, CanvasNode];
    act(() => void press(header(other.id), { clientX: 0, clientY: 0 }));
    act(() => void release(window, 0, 0));
    // A dialog over the canvas (the global search, the settings) owns the keys.
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.append(dialog);
    del(document.body);
    expect(ws.listCanvasNodes(canvas.id)).toHaveLength(2);
    dialog.remove();
    // Typing in a card's text deletes characters, not cards.
    await act(
      async () => void fireEvent.click(cardEl(typed.id).querySelector(".canvas-card-body")!),
    );
    const area = await screen.findByRole("textbox", { name: "Note text on the canvas" });
    expect(del(area)).toBe(true);
    expect(ws.listCanvasNodes(canvas.id)).toHaveLength(2);
    // From the page itself the selected card goes.
    del(document.body);
    expect(ws.listCanvasNodes(canvas.id).map((n) => n.id)).toEqual([other.id]);
  });

  it("nudges the selection and its groups' members once each, in one write", () => {
    const { canvas, nodes } = canvasWith({}, {});
    const [a, b] = nodes as [CanvasNode, CanvasNode];
    const group = ws.addCanvasNode(canvas.id, { kind: "group", memberIds: [a.id], z: 0 })!;
    show(canvas.id);
    act(() => void press(header(group.id), { clientX: 0, clientY: 0 }));
    act(() => void release(window, 0, 0));
    act(() => void press(header(a.id), { clientX: 0, clientY: 0, shiftKey: true }));
    expect(
      writesOf(() => void fireEvent.keyDown(document.body, { key: "ArrowRight", shiftKey: true })),
    ).toBe(1);
    const x = (id: string) => ws.listCanvasNodes(canvas.id).find((n) => n.id === id)!.x;
    expect([x(a.id), x(b.id), x(group.id)]).toEqual([20, 400, 20]);
  });
});

describe("arrows", () => {
  it("draws one arrow for a pair however often, and none from a card to itself", () => {
    const { canvas, nodes } = canvasWith({}, {});
    const [a, b] = nodes as [CanvasNode, CanvasNode];
    show(canvas.id);
    const link = (from: string, to: string) => {
      act(
        () =>
          void fireEvent.click(within(cardEl(from)).getByLabelText("Start a link from this card")),
      );
      expect(screen.getByText("Select the second card")).toBeTruthy();
      act(() => void press(header(to), { clientX: 0, clientY: 0 }));
    };
    link(a.id, b.id);
    link(a.id, b.id);
    link(a.id, a.id);
    expect(ws.listCanvasEdges(canvas.id)).toHaveLength(1);
    expect(document.querySelectorAll(".canvas-edge")).toHaveLength(1);
    // A press on the arrow selects it; Delete removes it and leaves the cards.
    act(() => void fireEvent.keyDown(document.body, { key: "Escape" }));
    act(() => void press(document.querySelector(".canvas-edge-hit")!));
    expect(screen.getByLabelText("Delete the selected link")).toBeTruthy();
    act(() => void fireEvent.keyDown(document.body, { key: "Backspace" }));
    expect([ws.listCanvasEdges(canvas.id).length, ws.listCanvasNodes(canvas.id).length]).toEqual([
      0, 2,
    ]);
  });
});

describe("note cards", () => {
  it("turns a trashed note into the missing text, and brings the preview back on restore", async () => {
    vi.useFakeTimers();
    const note = ws.createNote({ title: "Plan" });
    ws.noteBody(note.id).getText("md").insert(0, "# Plan\n\n- [ ] pack\n\nsee [[Other]]");
    const { canvas } = canvasWith({ refId: note.id });
    show(canvas.id);
    await act(async () => void vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    const preview = () => document.querySelector(".canvas-note-preview");
    expect(preview()?.querySelector("h1")?.textContent).toBe("Plan");
    act(() => ws.trashNote(note.id));
    expect(screen.getByText("The source is in the archive or trash.")).toBeTruthy();
    act(() => ws.restoreNote(note.id));
    await act(async () => void vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    // A checkbox shows the text's state: a click does not tick it behind the text's back.
    const box = preview()!.querySelector<HTMLInputElement>(".md-task-checkbox")!;
    fireEvent.click(box);
    expect(box.checked).toBe(false);
    // A wiki link opens its target and leaves the card in view mode.
    act(() => void fireEvent.click(preview()!.querySelector(".wiki-link")!));
    expect(calls.onOpenWikiLink).toHaveBeenCalledWith("Other");
    expect(document.querySelector(".canvas-note-text")).toBeNull();
  });

  it("shows a teal card as Sage without rewriting it; a choice writes the new id", () => {
    const { canvas, nodes } = canvasWith({ color: "teal", kind: "group" });
    show(canvas.id);
    expect(cardEl(nodes[0]!.id).className).toContain("canvas-hue-sage");
    expect(ws.listCanvasNodes(canvas.id)[0]!.color).toBe("teal");
    act(() => void fireEvent.click(screen.getByLabelText("Choose a hue")));
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Lavender" })));
    expect(ws.listCanvasNodes(canvas.id)[0]!.color).toBe("lavender");
    expect(screen.queryByRole("dialog", { name: "Card hue" })).toBeNull();
  });
});

describe("the card's text area beside a second replica", () => {
  // Another device's replica of the same body, exchanging updates both ways.
  function pairWith(noteId: string) {
    const mine = ws.noteBody(noteId);
    const theirs = new Y.Doc();
    Y.applyUpdate(theirs, Y.encodeStateAsUpdate(mine));
    mine.on("update", (u: Uint8Array, origin: unknown) => {
      if (origin !== "remote") Y.applyUpdate(theirs, u, "remote");
    });
    theirs.on("update", (u: Uint8Array, origin: unknown) => {
      if (origin !== "remote") Y.applyUpdate(mine, u, "remote");
    });
    return theirs.getText("md");
  }

  async function editing(text: string) {
    const note = ws.createNote({ title: "Shared" });
    ws.noteBody(note.id).getText("md").insert(0, text);
    const { canvas } = canvasWith({ refId: note.id });
    show(canvas.id);
    await act(async () => void fireEvent.click(document.querySelector(".canvas-card-body")!));
    const area = (await screen.findByRole("textbox", {
      name: "Note text on the canvas",
    })) as HTMLTextAreaElement;
    return { note, area, remote: pairWith(note.id), md: ws.noteBody(note.id).getText("md") };
  }

  function type(area: HTMLTextAreaElement, value: string, caret: number) {
    area.value = value;
    area.setSelectionRange(caret, caret);
    fireEvent.input(area);
  }

  it("keeps every remote edit, moves the caret across it and never splits an emoji", async () => {
    const { note, area, remote, md } = await editing("ab😀cd");
    expect(catchUps.map((read) => read())).toEqual(["ab😀cd"]);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    expect(document.activeElement).toBe(area);
    // Changing the middle of six letters touches only those two.
    area.setSelectionRange(4, 4);
    act(() => remote.insert(0, "XY"));
    expect(area.value).toBe("XYab😀cd");
    expect(area.selectionStart).toBe(6);
    type(area, "XYab😀Zcd", 7);
    act(() => remote.insert(remote.length, "!"));
    type(area, "XYab😀Zcd!?", 11);
    expect([md.toString(), remote.toString()]).toEqual(["XYab😀Zcd!?", "XYab😀Zcd!?"]);
    // Replacing one emoji by another replaces the whole character on both sides.
    type(area, "XYab😃Zcd!?", 6);
    expect(remote.toString()).toBe("XYab😃Zcd!?");
    expect(remote.toString()).not.toContain("\ufffd");
    // The note's title follows 350 ms after the last keystroke, and again when editing ends.
    expect(metaCalls).toEqual([]);
    act(() => void vi.advanceTimersByTime(350));
    expect(metaCalls).toEqual([note.id]);
    act(() => void fireEvent.keyDown(area, { key: "Escape" }));
    expect(metaCalls).toEqual([note.id, note.id]);
    expect(document.querySelector(".canvas-note-text")).toBeNull();
    // Shown once, the card asked for the title and search text to catch up, and no more once gone.
    expect(catchUps.map((read) => read())).toEqual([null]);
  });

  it("writes the person's change as one middle edit", async () => {
    const { area, md } = await editing("abcdef");
    const deltas: unknown[] = [];
    md.observe((e) => deltas.push(e.delta));
    type(area, "abXYef", 4);
    expect(deltas).toEqual([[{ retain: 2 }, { delete: 1 }, { insert: "XY" }, { delete: 1 }]]);
  });
});

describe("task cards", () => {
  function tree() {
    const root = ws.createTask({ title: "Trip" });
    const sub = ws.createTask({ title: "Tickets", parentId: root.id });
    const other = ws.createTask({ title: "Hotel", parentId: root.id });
    const outside = ws.createTask({ title: "Elsewhere" });
    return { root, sub, other, outside };
  }

  it("offers + only on top-level tasks, and a subtask under a subtask is refused quietly", async () => {
    const { root, sub } = tree();
    const { canvas, nodes } = canvasWith(
      { kind: "task", refId: root.id },
      { kind: "task", refId: sub.id },
    );
    show(canvas.id);
    await act(
      async () => void fireEvent.click(cardEl(nodes[0]!.id).querySelector(".canvas-task-tree")!),
    );
    expect(screen.getByLabelText("Add a subtask to “Trip”")).toBeTruthy();
    expect(screen.queryByLabelText("Add a subtask to “Tickets”")).toBeNull();
    // A press on the other card ends the first one's edit mode.
    const second = cardEl(nodes[1]!.id).querySelector(".canvas-task-tree")!;
    act(() => void press(second));
    await act(async () => void fireEvent.click(second));
    expect(screen.queryByLabelText(/Add a subtask to/)).toBeNull();
    // The tree may change under an open field: the add is refused, not thrown.
    expect(addCardSubtask(ws, sub.id, "Third level")).toBe(false);
    expect(addCardSubtask(ws, root.id, "  ")).toBe(false);
  });

  it("adds a subtask from its field and ticks rows off", async () => {
    const { root } = tree();
    const { canvas, nodes } = canvasWith({ kind: "task", refId: root.id });
    show(canvas.id);
    act(() => void fireEvent.click(screen.getByLabelText("Mark “Tickets” as done")));
    expect(ws.listTasks().find((t) => t.title === "Tickets")!.status).toBe("done");
    await act(
      async () => void fireEvent.click(cardEl(nodes[0]!.id).querySelector(".canvas-task-tree")!),
    );
    act(() => void fireEvent.click(screen.getByLabelText("Add a subtask to “Trip”")));
    const field = screen.getByLabelText("New subtask for “Trip”");
    fireEvent.change(field, { target: { value: " Visa " } });
    act(() => void fireEvent.keyDown(field, { key: "Enter" }));
    const visa = ws.listTasks().find((t) => t.title === "Visa")!;
    expect(visa.parentId).toBe(root.id);
    expect(screen.getByLabelText("Subtask title “Visa”")).toBeTruthy();
  });

  it.each([
    ["before the card's own task is refused", "root", "before", false],
    ["after the card's own task is refused", "root", "after", false],
    ["inside the card's own task makes a direct child", "root", "inside", true],
    ["before a sibling moves among siblings", "sub", "before", true],
    ["the card's own task itself is refused", "self", "inside", false],
    ["a task outside the card is refused", "outside", "before", false],
  ] as const)("a drop %s", (_, at, position, taken) => {
    const { root, sub, other, outside } = tree();
    const children = taskIndexOf(ws).children;
    const dragged = at === "self" ? root.id : at === "outside" ? outside.id : other.id;
    const target = at === "root" || at === "self" ? root.id : at === "outside" ? other.id : sub.id;
    expect(dropInTaskCard(ws, root.id, children, dragged, { id: target, position })).toBe(taken);
    const siblings = ws.childTasks(root.id).map((t) => t.title);
    if (at === "sub") expect(siblings).toEqual(["Hotel", "Tickets"]);
    else if (taken) expect(ws.getTask(other.id)!.parentId).toBe(root.id);
    else expect(siblings).toEqual(["Tickets", "Hotel"]);
  });
});

describe("gallery", () => {
  it("creates and opens a canvas, and deletes one only on a second press within 5 s", () => {
    vi.useFakeTimers();
    const old = ws.createCanvas({ name: "Old" });
    const view = show(null);
    expect(screen.getByText("Empty")).toBeTruthy();
    const field = screen.getByLabelText("New canvas name");
    fireEvent.change(field, { target: { value: "  Fresh  " } });
    fireEvent.submit(field.closest("form")!);
    const fresh = ws.listCanvases().find((c) => c.name === "Fresh")!;
    expect(view.onSelectCanvas).toHaveBeenCalledWith(fresh.id);
    fireEvent.contextMenu(screen.getByRole("button", { name: "Open canvas “Old”" }));
    act(() => void fireEvent.click(screen.getByRole("menuitem", { name: "Delete canvas" })));
    expect(screen.getByRole("menuitem", { name: "Delete canvas?" })).toBeTruthy();
    act(() => void vi.advanceTimersByTime(5000));
    act(() => void fireEvent.click(screen.getByRole("menuitem", { name: "Delete canvas" })));
    expect(ws.getCanvas(old.id)).toBeDefined();
    act(() => void fireEvent.click(screen.getByRole("menuitem", { name: "Delete canvas?" })));
    expect(ws.getCanvas(old.id)).toBeUndefined();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("shows the not-found screen for a canvas deleted elsewhere", () => {
    const { canvas } = canvasWith({});
    const view = show(canvas.id);
    act(() => ws.deleteCanvas(canvas.id));
    fireEvent.click(screen.getByRole("button", { name: "Back to gallery" }));
    expect(view.onSelectCanvas).toHaveBeenCalledWith(null);
  });
});

describe("the palette", () => {
  it("creates a note with its heading, adds what exists once, cascades and closes emptied", async () => {
    const canvas = ws.createCanvas({ viewport: { x: 100, y: 50, zoom: 2 } });
    const plan = ws.createNote({ title: "ПЛАН поездки" });
    ws.createNote({ title: "Archived plan", archived: true });
    show(canvas.id);
    const open = () => fireEvent.click(screen.getByRole("button", { name: "Add card" }));
    const query = (text: string) =>
      fireEvent.change(screen.getByLabelText("Find a note or task"), { target: { value: text } });

    act(open);
    query("  Idea  ");
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: /New note “Idea”/ }));
    });
    const idea = ws.listNotes().find((n) => n.title === "Idea")!;
    expect(ws.noteBody(idea.id).getText("md").toString()).toBe("# Idea\n\n");
    // This DOM lays out nothing, so the stage's centre is its corner: (0 − 100) / 2 − 150.
    expect(ws.listCanvasNodes(canvas.id)[0]).toMatchObject({ x: -200, y: -135, w: 300, h: 220 });
    expect(screen.queryByRole("dialog", { name: "Add to canvas" })).toBeNull();

    // Titles match lower-cased; archived notes are not offered; the cascade moves by 18 a card.
    act(open);
    expect((screen.getByLabelText("Find a note or task") as HTMLInputElement).value).toBe("");
    query("план");
    expect(screen.queryByRole("option", { name: /Archived plan/ })).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: /ПЛАН поездки/ }));
    });
    const cards = ws.listCanvasNodes(canvas.id);
    expect(cards[1]).toMatchObject({ refId: plan.id, x: -200 + 18, y: -135 + 18 });

    // The same note again selects its card instead of adding a second.
    act(open);
    query("план");
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: /ПЛАН поездки/ }));
    });
    expect(ws.listCanvasNodes(canvas.id)).toHaveLength(2);
    expect(cardEl(cards[1]!.id).className).toContain("selected");
  });

  it("arrows move through the rows, round at either end; Enter adds the marked one", async () => {
    const canvas = ws.createCanvas({ name: "Reading" });
    const book = ws.createNote({ title: "Book list" });
    const task = ws.createTask({ title: "Book a table" });
    show(canvas.id);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Add card" })));
    const field = screen.getByRole("combobox", { name: "Find a note or task" });
    fireEvent.change(field, { target: { value: "Book" } });
    const marked = () => screen.getByRole("option", { selected: true }).textContent;
    const key = (k: string) => fireEvent.keyDown(field, { key: k });

    expect(marked()).toMatch(/^New note “Book”/);
    key("ArrowUp");
    expect(marked()).toMatch(/^Book a table/);
    key("ArrowDown");
    key("ArrowDown");
    key("ArrowDown");
    expect(marked()).toMatch(/^Book list/);
    expect(field.getAttribute("aria-activedescendant")).toBe(
      screen.getByRole("option", { selected: true }).id,
    );
    await act(async () => key("Enter"));
    expect(ws.listCanvasNodes(canvas.id).map((n) => n.refId)).toEqual([book.id]);
    expect(screen.queryByRole("dialog", { name: "Add to canvas" })).toBeNull();

    // A new query starts from the first row again.
    act(() => fireEvent.click(screen.getByRole("button", { name: "Add card" })));
    const again = screen.getByRole("combobox", { name: "Find a note or task" });
    fireEvent.change(again, { target: { value: "Book" } });
    fireEvent.keyDown(again, { key: "ArrowUp" });
    fireEvent.change(again, { target: { value: "Book a" } });
    expect(marked()).toMatch(/^New note “Book a”/);
    fireEvent.keyDown(again, { key: "ArrowUp" });
    await act(async () => fireEvent.keyDown(again, { key: "Enter" }));
    expect(ws.listCanvasNodes(canvas.id).map((n) => n.refId)).toEqual([book.id, task.id]);
  });
});
