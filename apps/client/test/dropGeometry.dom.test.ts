import { afterEach, describe, expect, it } from "vitest";
import { Workspace } from "@mivo/core";
import {
  cardUnderPointer,
  edgeScrollSpeed,
  sideOf,
  type HitTester,
} from "../src/drag/dragGeometry";
import { addEntityToCanvasAtClientPoint, dropIntoTaskTree } from "../src/drag/treeDrops";

// Two board cards 5 px apart: one at y 0-40, the next at y 45-85, inside a column.
function board(): { hit: HitTester; column: HTMLElement } {
  document.body.innerHTML = `<div data-col="todo"><div data-card="one"><span>one</span></div><div data-card="two"></div><div data-card="">blank</div></div>`;
  const column = document.querySelector<HTMLElement>("[data-col]")!;
  const [one, two, blank] = [...column.querySelectorAll("[data-card]")];
  const rects = new Map<Element, { top: number; height: number }>([
    [one!, { top: 0, height: 40 }],
    [two!, { top: 45, height: 40 }],
    [blank!, { top: 200, height: 40 }],
  ]);
  return {
    column,
    hit: {
      elementAt: (_x, y) => {
        for (const [el, r] of rects)
          if (y >= r.top && y < r.top + r.height) return el.firstElementChild ?? el;
        return y < 400 ? column : null;
      },
      rectOf: (el) => rects.get(el) ?? { top: 0, height: 0 },
    },
  };
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("cardUnderPointer's geometry", () => {
  it.each<[number, { id: string; ratio: number } | null]>([
    [10, { id: "one", ratio: 0.25 }],
    [42, { id: "one", ratio: 1 }], // in the seam, within 4 px of the card above
    [44, { id: "two", ratio: 0 }], // within 4 px of the card below only
    [60, { id: "two", ratio: 0.375 }],
    [150, null], // the column's empty part
    [210, null], // an empty id
    [500, null], // nothing at all
  ])("at y %i", (y, expected) => {
    const { hit } = board();
    expect(cardUnderPointer(hit, "data-card", 5, y)).toEqual(expected);
  });

  it("takes the card below when only it lies within the probe", () => {
    const { hit } = board();
    // 45 - 4 = 41 is in the seam above the second card and 4 px above is the first card's end.
    expect(cardUnderPointer(hit, "data-card", 5, 49)).toEqual({ id: "two", ratio: 0.1 });
    const lower: HitTester = {
      elementAt: (x, y) => (y >= 45 && y < 85 ? hit.elementAt(x, y) : null),
      rectOf: hit.rectOf,
    };
    expect(cardUnderPointer(lower, "data-card", 5, 42)).toEqual({ id: "two", ratio: 0 });
  });

  it.each<[number, string]>([
    [0.49, "before"],
    [0.5, "after"],
  ])("sideOf(%f) is %s", (ratio, side) => {
    expect(sideOf(ratio)).toBe(side);
  });
});

describe("auto-scroll speed", () => {
  const list = { top: 100, bottom: 500, scrollTop: 50, scrollHeight: 2000, clientHeight: 400 };
  it.each<[string, Partial<typeof list>, number, number]>([
    ["at the bottom edge", {}, 500, 16],
    ["half into the bottom band", {}, 472, 8],
    ["just inside the band", {}, 445, 1],
    ["outside the bands", {}, 300, 0],
    ["at the top edge", {}, 100, -16],
    ["above the list", {}, 40, -16],
    ["at the top of a list not scrolled", { scrollTop: 0 }, 100, 0],
    ["at the bottom of a list scrolled to its end", { scrollTop: 1600 }, 500, 0],
    ["a short list's band is a third of it", { bottom: 160 }, 150, 8],
  ])("%s", (_, change, y, speed) => {
    expect(edgeScrollSpeed({ ...list, ...change }, y)).toBe(speed);
  });
});

describe("dropIntoTaskTree", () => {
  function tree() {
    const ws = new Workspace("drop");
    const a = ws.createProject({ name: "A" });
    const b = ws.createProject({ name: "B" });
    const a1 = ws.createTask({
      title: "a1",
      projectId: a.id,
      order: 1,
      due: "2026-03-01",
      status: "doing",
    });
    const b1 = ws.createTask({ title: "b1", projectId: b.id, order: 2 });
    const a2 = ws.createTask({ title: "a2", projectId: a.id, order: 3 });
    const card = ws.createTask({
      title: "card",
      projectId: b.id,
      order: 4,
      due: "2026-05-05",
      status: "doing",
    });
    // The row's id holds a backslash, which a selector reads as an escape unless it is escaped.
    const odd = ws.createTask({ id: "odd\\id", title: "odd", projectId: a.id, order: 5 });
    document.body.innerHTML = [a1, b1, a2, odd]
      .map((t) => {
        const row = document.createElement("div");
        row.setAttribute("data-task-id", t.id);
        return row.outerHTML;
      })
      .join("");
    const hit: HitTester = {
      elementAt: () => null,
      rectOf: (el) => {
        const i = [...document.querySelectorAll("[data-task-id]")].indexOf(el);
        return { top: i * 30, height: 30 };
      },
    };
    const order = (projectId: string) =>
      ws
        .listTasks()
        .filter((t) => t.projectId === projectId && !t.parentId)
        .sort((x, y) => x.order - y.order)
        .map((t) => t.title);
    return { ws, a, b, a1, a2, card, odd, hit, order };
  }

  it("below a row's middle lands directly after it, keeping date and status", () => {
    const { ws, a, a1, card, hit, order } = tree();
    expect(dropIntoTaskTree(card.id, a1.id, { clientX: 0, clientY: 20 }, ws, hit)).toBe(true);
    expect(order(a.id)).toEqual(["a1", "card", "a2", "odd"]);
    const moved = ws.getTask(card.id)!;
    expect([moved.due, moved.status, moved.projectId]).toEqual(["2026-05-05", "doing", a.id]);
  });

  it("above the middle lands before it; an escaped odd id is found", () => {
    const { ws, a, odd, card, hit, order } = tree();
    expect(dropIntoTaskTree(card.id, odd.id, { clientX: 0, clientY: 92 }, ws, hit)).toBe(true);
    expect(order(a.id)).toEqual(["a1", "a2", "card", "odd"]);
  });

  it("onto a project moves the task there", () => {
    const { ws, a, card, hit } = tree();
    expect(dropIntoTaskTree(card.id, a.id, { clientX: 0, clientY: 0 }, ws, hit)).toBe(true);
    expect(ws.getTask(card.id)!.projectId).toBe(a.id);
  });

  it.each(["archive", "todo", "missing"])(
    "a zone %s that is not in the tree is left to the caller",
    (zone) => {
      const { ws, card, hit } = tree();
      expect(dropIntoTaskTree(card.id, zone, { clientX: 0, clientY: 0 }, ws, hit)).toBe(false);
    },
  );

  it("onto itself is not handled", () => {
    const { ws, card, hit } = tree();
    expect(dropIntoTaskTree(card.id, card.id, { clientX: 0, clientY: 0 }, ws, hit)).toBe(false);
  });

  it("a move the tree refuses reports false and changes nothing", () => {
    const { ws, a1, a2, hit } = tree();
    ws.createTask({ title: "child", parentId: a2.id });
    const sub = ws.createTask({ title: "sub", parentId: a1.id });
    const before = JSON.stringify(ws.listTasks());
    // a2 has a subtask, so it cannot become a subtask beside `sub`.
    expect(dropIntoTaskTree(a2.id, sub.id, { clientX: 0, clientY: 0 }, ws, hit)).toBe(false);
    expect(JSON.stringify(ws.listTasks())).toBe(before);
  });
});

describe("addEntityToCanvasAtClientPoint", () => {
  it("centres the card under the pointer in canvas coordinates, zoom included", () => {
    const ws = new Workspace("canvas");
    const canvas = ws.createCanvas();
    const note = ws.createNote({ title: "n" });
    document.body.innerHTML = `<div data-canvas-drop="${canvas.id}" data-canvas-x="40" data-canvas-y="-20" data-canvas-zoom="2"></div>`;
    const surface = document.body.firstElementChild!;
    surface.getBoundingClientRect = () =>
      ({ left: 100, top: 50, width: 800, height: 600 }) as DOMRect;
    const node = addEntityToCanvasAtClientPoint(
      canvas.id,
      "note",
      note.id,
      { clientX: 500, clientY: 350 },
      ws,
    )!;
    expect([node.x, node.y, node.w, node.h, node.refId]).toEqual([30, 50, 300, 220, note.id]);
    const centred = addEntityToCanvasAtClientPoint(canvas.id, "task", "t1", undefined, ws)!;
    expect([centred.x, centred.y, centred.w]).toEqual([
      (400 - 40) / 2 - 140,
      (300 + 20) / 2 - 110,
      280,
    ]);
  });

  it("without the canvas on screen puts the card at the origin", () => {
    const ws = new Workspace("canvas");
    const canvas = ws.createCanvas();
    const node = addEntityToCanvasAtClientPoint(
      canvas.id,
      "task",
      "t1",
      { clientX: 9, clientY: 9 },
      ws,
    )!;
    expect([node.x, node.y]).toEqual([0, 0]);
  });
});
