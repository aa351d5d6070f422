import { describe, expect, it } from "vitest";
import {
  canvasEdgePoint,
  curveControls,
  fitViewport,
  groupBox,
  movingSet,
  nodesInsideScreenRect,
  pinchViewport,
  thumbnailBoxes,
  zoomAbout,
  type CanvasBox,
} from "../src/canvas/geometry";
import { readHue } from "../src/canvas/hues";
import { galleryMenuPlace } from "../src/canvas/CanvasGallery";
import { mapThroughDelta, rebaseEdit } from "../src/canvas/textDelta";
import { subtreeRows, indexTasks } from "../src/canvas/taskTree";
import { resizedSize } from "../src/canvas/CanvasNodeCard";
import { isActiveNote, Workspace, type Task } from "@mivo/core";
import {
  PALETTE_NOTES,
  PALETTE_TASKS,
  paletteMatches,
  paletteQuery,
} from "../src/canvas/CanvasPalette";

const box = (x: number, y: number, w = 100, h = 100, collapsed = false): CanvasBox => ({
  x,
  y,
  w,
  h,
  collapsed,
});

describe("canvasEdgePoint", () => {
  const centre = box(0, 0);
  it.each([
    ["right", box(300, 0), { x: 100, y: 50 }],
    ["left", box(-300, 0), { x: 0, y: 50 }],
    ["below", box(0, 300), { x: 50, y: 100 }],
    ["above", box(0, -300), { x: 50, y: 0 }],
    // Exactly diagonal for the card's proportions: the sides win.
    ["a tie to the lower right", box(200, 200), { x: 100, y: 50 }],
    ["a tie to the upper left", box(-200, -200), { x: 0, y: 50 }],
  ])("%s", (_, other, point) => {
    expect(canvasEdgePoint(centre, other)).toEqual(point);
  });

  it("anchors a collapsed card at 38 units high, whatever its stored height", () => {
    const collapsed = box(0, 0, 100, 400, true);
    expect(canvasEdgePoint(collapsed, box(300, 0, 100, 38))).toEqual({ x: 100, y: 19 });
    expect(canvasEdgePoint(collapsed, box(0, 300))).toEqual({ x: 50, y: 38 });
  });

  it("bends a straight arrow with control points at least 36 units from its ends", () => {
    const start = canvasEdgePoint(box(0, 0), box(150, 0));
    const end = canvasEdgePoint(box(150, 0), box(0, 0));
    expect([start, end]).toEqual([
      { x: 100, y: 50 },
      { x: 150, y: 50 },
    ]);
    expect(curveControls(start, end)).toEqual([
      { x: 136, y: 50 },
      { x: 114, y: 50 },
    ]);
    // Longer arrows bend by 0.45 of their run; a leftward one bends the other way.
    expect(curveControls({ x: 400, y: 0 }, { x: 0, y: 10 })).toEqual([
      { x: 220, y: 0 },
      { x: 180, y: 10 },
    ]);
  });
});

describe("zoom", () => {
  it.each([
    ["in from 2.0 stops at 2.25", 2, 1.15, 2.25],
    ["out from 0.28 stops at 0.25", 0.28, 1 / 1.15, 0.25],
  ])("%s", (_, zoom, factor, expected) => {
    expect(zoomAbout({ x: 0, y: 0, zoom }, factor, { x: 0, y: 0 }).zoom).toBe(expected);
  });

  it("keeps the world point under the pointer", () => {
    const before = { x: 40, y: -20, zoom: 1.2 };
    const at = { x: 300, y: 200 };
    const after = zoomAbout(before, 1.3, at);
    const world = (v: typeof before) => [(at.x - v.x) / v.zoom, (at.y - v.y) / v.zoom];
    expect(world(after)[0]).toBeCloseTo(world(before)[0]!, 9);
    expect(world(after)[1]).toBeCloseTo(world(before)[1]!, 9);
  });
});

describe("pinchViewport", () => {
  const start = { x: 10, y: 20, zoom: 1 };
  it.each([
    ["spreads to the upper clamp", 100, 1000, 2.25],
    ["pinches to the lower clamp", 100, 1, 0.25],
    ["doubles", 100, 200, 2],
    ["treats a start distance of 0 as 1", 0, 2, 2],
  ])("%s", (_, from, to, zoom) => {
    expect(pinchViewport(start, { x: 0, y: 0 }, { x: 0, y: 0 }, from, to).zoom).toBe(zoom);
  });

  it("puts the world point under the start midpoint under the current midpoint", () => {
    const startMid = { x: 200, y: 150 };
    const mid = { x: 260, y: 100 };
    const next = pinchViewport(start, startMid, mid, 100, 150);
    const worldBefore = { x: (startMid.x - start.x) / start.zoom, y: (startMid.y - start.y) / 1 };
    expect(next.x + worldBefore.x * next.zoom).toBeCloseTo(mid.x, 9);
    expect(next.y + worldBefore.y * next.zoom).toBeCloseTo(mid.y, 9);
  });

  it("takes other limits when given", () => {
    expect(pinchViewport(start, { x: 0, y: 0 }, { x: 0, y: 0 }, 1, 10, 0.5, 3).zoom).toBe(3);
  });
});

describe("nodesInsideScreenRect", () => {
  const nodes = [
    { id: "inside", ...box(10, 10) },
    { id: "cut", ...box(150, 10) },
    { id: "collapsed", ...box(10, 150, 100, 500, true) },
  ];
  it("takes cards wholly inside, in screen units, collapsed ones 38 high", () => {
    const rect = { left: 0, top: 0, right: 200, bottom: 200 };
    expect(nodesInsideScreenRect(nodes, { x: 0, y: 0, zoom: 1 }, rect)).toEqual([
      "inside",
      "collapsed",
    ]);
  });

  it("reads the rectangle drawn in any direction, through the viewport", () => {
    // At zoom 2 offset by 20 the first card spans 40..240 on screen.
    const rect = { left: 250, top: 250, right: 30, bottom: 30 };
    expect(nodesInsideScreenRect(nodes, { x: 20, y: 20, zoom: 2 }, rect)).toEqual(["inside"]);
  });
});

describe("Show all", () => {
  it("fits one 300 × 220 card in a 1000 × 700 stage at 1.5, centred", () => {
    const view = fitViewport([box(100, 50, 300, 220)], { width: 1000, height: 700 });
    expect(view.zoom).toBe(1.5);
    expect(view.x + 100 * 1.5 + (300 * 1.5) / 2).toBe(500);
    expect(view.y + 50 * 1.5 + (220 * 1.5) / 2).toBe(350);
  });

  it.each([
    ["no cards", [], { width: 1000, height: 700 }],
    ["no stage", [box(0, 0)], null],
  ])("returns home with %s", (_, nodes, stage) => {
    expect(fitViewport(nodes, stage)).toEqual({ x: 0, y: 0, zoom: 1 });
  });

  it("zooms out no further than 0.25 and counts collapsed cards 38 high", () => {
    expect(fitViewport([box(0, 0, 100_000, 10)], { width: 1000, height: 700 }).zoom).toBe(0.25);
    const tall = fitViewport([box(0, 0, 300, 5000, true)], { width: 1000, height: 700 });
    expect(tall.zoom).toBe(1.5);
  });
});

describe("groups and moving", () => {
  it("boxes members 56 wider and 74 taller, 46 above the top card", () => {
    const members = [box(0, 0, 300, 220), box(400, 100, 280, 220), box(100, 500, 300, 900, true)];
    expect(groupBox(members)).toEqual({ x: -28, y: -46, w: 680 + 56, h: 538 + 74 });
    expect(groupBox([])).toBeNull();
  });

  it("moves a card that is also in a selected group once", () => {
    const nodes = [
      { id: "g", kind: "group" as const, memberIds: ["a", "b", "gone"] },
      { id: "a", kind: "note" as const },
      { id: "b", kind: "note" as const },
      { id: "c", kind: "note" as const },
    ];
    expect([...movingSet(nodes, ["a", "g"])].sort()).toEqual(["a", "b", "g"]);
    expect([...movingSet(nodes, ["c"])]).toEqual(["c"]);
  });
});

describe("thumbnails", () => {
  it("lays out stored sizes within the tile, with the smallest boxes kept visible", () => {
    const boxes = thumbnailBoxes([box(0, 0, 100, 100), box(900, 900, 100, 100, true)]);
    expect(boxes[0]).toEqual({ left: 8, top: 8, width: 8, height: 7 });
    expect(boxes[1]!.left).toBeCloseTo(8 + 72 * 0.9, 9);
    expect(thumbnailBoxes(Array.from({ length: 30 }, (_, i) => box(i, i)))).toHaveLength(24);
    expect(thumbnailBoxes([])).toEqual([]);
  });
});

describe("cards", () => {
  it.each([
    ["teal", "sage"],
    ["amber", "sand"],
    ["blue", "sky"],
    ["rose", "rose"],
    ["purple", "neutral"],
    [undefined, "neutral"],
  ])("reads the hue %s as %s", (stored, shown) => {
    expect(readHue(stored).id).toBe(shown);
  });

  it.each([
    ["stops at 180 × 96", { dx: -500, dy: -500 }, 1, { w: 180, h: 96 }],
    ["grows by the movement over the zoom", { dx: 100, dy: 50 }, 0.5, { w: 500, h: 320 }],
  ])("resizing %s", (_, movement, zoom, size) => {
    expect(resizedSize({ w: 300, h: 220 }, movement, zoom)).toEqual(size);
  });
});

describe("the text area's caret across a change from elsewhere", () => {
  it.each([
    ["text inserted before it", 5, [{ retain: 2 }, { insert: "ab" }], 7],
    ["text inserted after it", 5, [{ retain: 7 }, { insert: "ab" }], 5],
    ["text inserted at it stays behind it", 5, [{ retain: 5 }, { insert: "ab" }], 5],
    ["text deleted before it", 5, [{ retain: 1 }, { delete: 2 }], 3],
    ["a deletion around it", 5, [{ retain: 3 }, { delete: 4 }], 3],
    ["a deletion after it", 5, [{ retain: 6 }, { delete: 4 }], 5],
  ])("%s", (_, at, delta, expected) => {
    expect(mapThroughDelta(at, delta)).toBe(expected);
  });
});

describe("a name's edit made while a rename from elsewhere waited", () => {
  it.each([
    [
      "a word typed after a prefix from elsewhere",
      "ab wor",
      "ab world",
      "New ab wor",
      "New ab world",
    ],
    ["a word typed before a suffix from elsewhere", "wor", "world", "wor (old)", "world (old)"],
    ["nothing from elsewhere", "ab", "abc", "ab", "abc"],
    ["nothing typed", "ab", "ab", "New ab", "New ab"],
    ["letters deleted beside a change", "abcdef", "abef", "abcdefX", "abefX"],
    ["a letter typed into a stretch deleted elsewhere", "abcdef", "abcXdef", "abf", "abXf"],
  ])("%s", (_, before, after, stored, expected) => {
    expect(rebaseEdit(before, after, stored)).toBe(expected);
  });
});

describe("a task card's tree", () => {
  const task = (id: string, parentId?: string, order = 0): Task =>
    ({ id, title: id, kind: "task", status: "todo", order, parentId }) as Task;

  it("walks children by order, hides collapsed branches and ends a cycle", () => {
    const tasks = [
      task("r"),
      task("b", "r", 2),
      task("a", "r", 1),
      task("a1", "a"),
      task("r", "a1"),
    ];
    const { children } = indexTasks(tasks);
    const rows = (collapsed?: Set<string>) =>
      subtreeRows(tasks[0]!, children, collapsed).map((r) => `${r.task.id}:${r.depth}`);
    expect(rows()).toEqual(["r:0", "a:1", "a1:2", "b:1"]);
    expect(rows(new Set(["a"]))).toEqual(["r:0", "a:1", "b:1"]);
  });
});

describe("the gallery's tile menu", () => {
  it.each([
    ["where pressed", 300, 200, { x: 300, y: 200 }],
    ["kept 8 px from the left and top", 2, 3, { x: 8, y: 8 }],
    ["kept 220 px from the right and 70 from the bottom", 990, 790, { x: 780, y: 730 }],
  ])("opens %s", (_, x, y, place) => {
    expect(galleryMenuPlace(x, y, { width: 1000, height: 800 })).toEqual(place);
  });
});

describe("the palette's matches", () => {
  // Notes "Plan 0".."Plan 59", two of every five archived or trashed; one task of seven trashed.
  const ws = new Workspace("palette");
  for (let i = 0; i < 60; i++) {
    const id = ws.createNote({ title: `Plan ${i}` }).id;
    if (i % 5 === 1) ws.archiveNote(id);
    if (i % 5 === 3) ws.trashNote(id);
  }
  ws.createNote({ title: "Other" });
  for (let i = 0; i < 50; i++) {
    const id = ws.createTask({ title: `Plan task ${i}` }).id;
    if (i % 7 === 0) ws.trashTask(id);
  }
  const live = ws.listNotes().filter(isActiveNote);
  const liveTasks = ws.listTasks().filter((x) => x.deletedAt === undefined);

  it.each([
    ["plan", 30, PALETTE_TASKS],
    ["PLAN 4", 7, 0],
    ["other", 1, 0],
    ["task 4", 0, 9],
    ["nothing", 0, 0],
  ])("%j offers the first live notes and tasks in list order, within the limits", (query, n, t) => {
    const q = paletteQuery(query);
    const first = (items: readonly { id: string; title: string }[], limit: number) =>
      items
        .filter((x) => x.title.toLowerCase().includes(q))
        .slice(0, limit)
        .map((x) => x.id);
    const { notes, tasks } = paletteMatches(ws, query);
    expect([notes.length, tasks.length]).toEqual([n, t]);
    expect(notes.map((x) => x.id)).toEqual(first(live, PALETTE_NOTES));
    expect(tasks.map((x) => x.id)).toEqual(first(liveTasks, PALETTE_TASKS));
  });
});
