import { expect, test, type Locator, type Page } from "@playwright/test";
import { buildPageScript } from "./buildPageScript";
import type { CanvasHarness } from "./fixtures/canvasHarness";

declare global {
  interface Window {
    mivoCanvas: CanvasHarness;
  }
}

// A plain space, so the canvas runs on the real page with its real IndexedDB stores.
async function openPlainSpace(page: Page): Promise<void> {
  await page.goto("/");
  await page.evaluate(() => {
    localStorage.setItem(
      "mivo:spaces",
      JSON.stringify([{ id: "default", name: "Space", added: new Date().toISOString() }]),
    );
    localStorage.setItem("mivo:activeSpace", "default");
  });
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
}

async function newCanvas(page: Page, name: string): Promise<void> {
  await page.getByRole("button", { name: "Open canvases" }).click();
  await page.getByLabel("New canvas name").fill(name);
  await page.keyboard.press("Enter");
  await expect(page.getByLabel("Canvas name")).toHaveValue(name);
}

async function addCard(page: Page, kind: "note" | "task", title: string): Promise<Locator> {
  await page.getByRole("button", { name: "Add card", exact: true }).click();
  await page.getByLabel("Find a note or task").fill(title);
  await page.getByRole("option", { name: `New ${kind} “${title}”` }).click();
  const card = page.locator(".canvas-card").filter({ hasText: title });
  await expect(card).toHaveCount(1);
  return card;
}

async function viewport(stage: Locator) {
  return stage.evaluate((el) => ({
    x: Number(el.getAttribute("data-canvas-x")),
    y: Number(el.getAttribute("data-canvas-y")),
    zoom: Number(el.getAttribute("data-canvas-zoom")),
  }));
}

async function dragHeader(page: Page, card: Locator, dx: number, dy: number) {
  const box = (await card.locator(".canvas-card-header").boundingBox())!;
  await page.mouse.move(box.x + 30, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(box.x + 30 + dx, box.y + 10 + dy, { steps: 6 });
  await page.mouse.up();
}

/** Sets the second card beside the first and groups the two. */
async function groupSideBySide(page: Page, first: Locator, second: Locator): Promise<Locator> {
  await dragHeader(page, second, 360, 0);
  await first.locator(".canvas-card-header").click({ position: { x: 30, y: 10 } });
  await second
    .locator(".canvas-card-header")
    .click({ position: { x: 30, y: 10 }, modifiers: ["Shift"] });
  await page.getByRole("button", { name: "Create a group from the selected cards" }).click();
  return page.locator(".canvas-card-group");
}

test.describe("a canvas on the real page", () => {
  test("the wheel zooms about the pointer and scrolls nothing", async ({ page }) => {
    await openPlainSpace(page);
    await newCanvas(page, "Wheel");
    await addCard(page, "note", "Anchor");
    const stage = page.locator(".canvas-stage");
    const box = (await stage.boundingBox())!;
    const at = { x: box.x + 60, y: box.y + 60 };
    const before = await viewport(stage);
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, -300);
    await expect.poll(async () => (await viewport(stage)).zoom).toBeGreaterThan(before.zoom);
    const after = await viewport(stage);
    const world = (v: typeof before) => ({
      x: (at.x - box.x - v.x) / v.zoom,
      y: (at.y - box.y - v.y) / v.zoom,
    });
    expect(world(after).x).toBeCloseTo(world(before).x, 6);
    expect(world(after).y).toBeCloseTo(world(before).y, 6);
    const scrolled = await page.evaluate(() =>
      [document.scrollingElement!, ...document.querySelectorAll("*")].some(
        (el) => el.scrollTop !== 0 || el.scrollLeft !== 0,
      ),
    );
    expect(scrolled).toBe(false);
    await expect(page.getByRole("button", { name: "Reset zoom to 100%" })).toHaveText(
      `${Math.round(after.zoom * 100)}%`,
    );
  });

  test("a group moves by a drag that starts on its name; a click there edits the name", async ({
    page,
  }) => {
    await openPlainSpace(page);
    await newCanvas(page, "Trip");
    const first = await addCard(page, "task", "Tickets");
    const second = await addCard(page, "task", "Hotel");
    const group = await groupSideBySide(page, first, second);
    const name = group.getByLabel("Group name");
    await expect(name).toHaveValue("Group");
    const placeOf = (card = group) => card.evaluate((el) => (el as HTMLElement).style.transform);
    const before = await placeOf();
    const firstBefore = await placeOf(first);

    // The name takes only its own width: the header has room of its own to press on.
    const header = (await group.locator(".canvas-card-header").boundingBox())!;
    const field = (await name.boundingBox())!;
    expect(field.width).toBeLessThan(header.width / 2);

    await page.mouse.move(field.x + field.width / 2, field.y + field.height / 2);
    await page.mouse.down();
    await page.mouse.move(field.x + 120, field.y + 90, { steps: 6 });
    await page.mouse.up();
    await expect.poll(placeOf).not.toBe(before);
    await expect(name).not.toBeFocused();
    await expect(name).toHaveValue("Group");
    // The cards inside go along.
    expect(await placeOf(first)).not.toBe(firstBefore);

    const moved = (await name.boundingBox())!;
    await page.mouse.click(moved.x + 6, moved.y + moved.height / 2);
    await expect(name).toBeFocused();
    await page.keyboard.type(" of flights");
    await expect(name).toHaveValue("Group of flights");
  });

  test("an undo or redo in a card's text never reaches back into another card's field", async ({
    page,
  }) => {
    await openPlainSpace(page);
    await newCanvas(page, "History");
    const first = await addCard(page, "note", "Alpha");
    const second = await addCard(page, "note", "Beta");
    const name = (await groupSideBySide(page, first, second)).getByLabel("Group name");
    await name.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Ideas");
    await expect(name).toHaveValue("Ideas");

    const area = page.getByLabel("Note text on the canvas");
    const edit = async () => {
      await second.locator(".canvas-card-body").click({ position: { x: 150, y: 120 } });
      await expect(area).toBeFocused();
    };
    await edit();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("abc");
    // The first undo takes back the card's own typing; the second has nothing of this field left.
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    await page.keyboard.type("!");
    await expect(area).toHaveValue("# Beta\n\n!");
    await expect(name).toHaveValue("Ideas");

    // The name's own undo still works; its redo does not come back from inside a card's text.
    await name.click();
    await page.keyboard.press("Control+z");
    await expect(name).toHaveValue("Group");
    await edit();
    await page.keyboard.press("Control+Shift+z");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("?");
    await expect(area).toHaveValue("# Beta\n\n!?");
    await expect(name).toHaveValue("Group");
  });

  test("a Shift marquee selects the cards wholly inside it", async ({ page }) => {
    await openPlainSpace(page);
    await newCanvas(page, "Marquee");
    const first = await addCard(page, "note", "Inside");
    const second = await addCard(page, "task", "Cut through");
    await dragHeader(page, second, 360, 0);
    await page.getByRole("button", { name: "Show all" }).click();
    const a = (await first.boundingBox())!;
    const b = (await second.boundingBox())!;
    await page.keyboard.down("Shift");
    await page.mouse.move(a.x - 10, a.y - 10);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2, a.y + a.height + 10, { steps: 6 });
    await expect(page.locator(".canvas-marquee")).toBeVisible();
    await page.mouse.up();
    await page.keyboard.up("Shift");
    await expect(first).toHaveClass(/selected/);
    await expect(second).not.toHaveClass(/selected/);
  });

  test("Delete under the global search removes nothing; without it, the selection goes", async ({
    page,
  }) => {
    await openPlainSpace(page);
    await newCanvas(page, "Keys");
    const card = await addCard(page, "note", "Keep me");
    await card.locator(".canvas-card-header").click({ position: { x: 80, y: 10 } });
    await expect(card).toHaveClass(/selected/);
    await page.keyboard.press("Control+k");
    await expect(page.getByRole("dialog")).toBeVisible();
    await page.keyboard.press("Delete");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);
    await expect(card).toHaveCount(1);
    await page.keyboard.press("Delete");
    await expect(card).toHaveCount(0);
  });

  test("a task card's subtasks are added and rearranged in edit mode", async ({ page }) => {
    await openPlainSpace(page);
    await newCanvas(page, "Tasks");
    const card = await addCard(page, "task", "Trip");
    await card.locator(".canvas-task-tree").click({ position: { x: 150, y: 120 } });
    for (const title of ["Tickets", "Hotel"]) {
      await card.getByRole("button", { name: "Add a subtask to “Trip”" }).click();
      await card.getByLabel("New subtask for “Trip”").fill(title);
      await page.keyboard.press("Enter");
    }
    const titles = () =>
      card
        .locator(".canvas-task-title-field")
        .evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value));
    await expect.poll(titles).toEqual(["Trip", "Tickets", "Hotel"]);
    // Hotel's grip, dragged above Tickets.
    const grip = (await card.getByTitle("Move “Hotel”").boundingBox())!;
    const target = (await card.locator(".canvas-task-row").nth(1).boundingBox())!;
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(grip.x, grip.y - 8, { steps: 4 });
    await page.mouse.move(target.x + 60, target.y + 3, { steps: 6 });
    await expect(card.locator(".canvas-task-row.drop-before")).toHaveCount(1);
    await page.mouse.up();
    await expect.poll(titles).toEqual(["Trip", "Hotel", "Tickets"]);
  });

  test("a task dragged from the tasks column lands as a card centred under the drop point", async ({
    page,
  }) => {
    // Wide enough that the tasks column shows at first start.
    await page.setViewportSize({ width: 1500, height: 850 });
    await openPlainSpace(page);
    await newCanvas(page, "From the tree");
    await page.getByPlaceholder("New task…").fill("Pack bags");
    await page.keyboard.press("Enter");
    const row = page.locator("[data-task-id]").filter({ hasText: "Pack bags" }).first();
    const from = (await row.boundingBox())!;
    const drop = { x: 700, y: 400 };
    await page.mouse.move(from.x + 60, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 50, from.y + from.height / 2 + 6, { steps: 3 });
    await page.mouse.move(drop.x, drop.y, { steps: 12 });
    await page.mouse.up();
    const card = page.locator(".canvas-card-task").filter({ hasText: "Pack bags" });
    await expect(card).toHaveCount(1);
    const box = (await card.boundingBox())!;
    expect(box.x + box.width / 2).toBeCloseTo(drop.x, 0);
    expect(box.y + box.height / 2).toBeCloseTo(drop.y, 0);
    expect(Math.round(box.width)).toBe(280);
  });

  test("a card's text edit survives a reload", async ({ page }) => {
    await openPlainSpace(page);
    await newCanvas(page, "Durable");
    const card = await addCard(page, "note", "Diary");
    await card.locator(".canvas-card-body").click({ position: { x: 150, y: 120 } });
    const area = page.getByLabel("Note text on the canvas");
    await expect(area).toHaveValue("# Diary\n\n");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("written on the canvas");
    await page.keyboard.press("Escape");
    await expect(card.locator(".canvas-note-preview")).toContainText("written on the canvas");
    // The note list follows the title; give the stores their moment, then reload.
    await page.waitForTimeout(800);
    await page.reload();
    await expect(page.getByTestId("app")).toBeVisible();
    await page.getByRole("button", { name: "Open canvases" }).click();
    await page.getByRole("button", { name: "Open canvas “Durable”" }).click();
    await expect(
      page.locator(".canvas-card").filter({ hasText: "Diary" }).locator(".canvas-note-preview"),
    ).toContainText("written on the canvas");
  });
});

const HARNESS = "/__canvas-harness.html";

/** An input method's composition in the focused field, and its commit. */
async function inputMethod(page: Page) {
  const cdp = await page.context().newCDPSession(page);
  return {
    compose: (word: string) =>
      cdp.send("Input.imeSetComposition", {
        text: word,
        selectionStart: word.length,
        selectionEnd: word.length,
      }),
    commit: (word: string) => cdp.send("Input.insertText", { text: word }),
  };
}
let bundle: Promise<string> | null = null;

test.describe("a canvas beside the notes list, in memory", () => {
  test.beforeEach(async ({ context }) => {
    bundle ??= buildPageScript(
      new URL("./fixtures/canvasHarness.ts", import.meta.url),
      "MivoCanvasHarness",
    );
    const script = await bundle;
    const html = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>${script}</script></body></html>`;
    await context.route(`**${HARNESS}`, (route) =>
      route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
    );
  });

  test("a note dragged from the notes list lands centred under the drop point", async ({
    page,
  }) => {
    await page.goto(HARNESS);
    await page.waitForFunction(() => window.mivoCanvas?.ready);
    const row = page.locator(".note-row").filter({ hasText: "Alpha" });
    const from = (await row.boundingBox())!;
    const stage = (await page.locator(".canvas-stage").boundingBox())!;
    const drop = { x: stage.x + 420, y: stage.y + 260 };
    await page.mouse.move(from.x + 40, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 50, from.y + from.height / 2 + 6, { steps: 3 });
    await page.mouse.move(drop.x, drop.y, { steps: 10 });
    await page.mouse.up();
    await expect.poll(() => page.evaluate(() => window.mivoCanvas.nodes().length)).toBe(1);
    const [node] = await page.evaluate(() => window.mivoCanvas.nodes());
    // The stage shows the world at offset (40, 30), zoom 2.
    expect(node!.x + node!.w / 2).toBeCloseTo((drop.x - stage.x - 40) / 2, 6);
    expect(node!.y + node!.h / 2).toBeCloseTo((drop.y - stage.y - 30) / 2, 6);
    expect([node!.w, node!.h]).toEqual([300, 220]);
    // And it is drawn there: its centre on screen is the drop point.
    const card = (await page.locator(".canvas-card").boundingBox())!;
    expect(card.x + card.width / 2).toBeCloseTo(drop.x, 0);
    expect(card.y + card.height / 2).toBeCloseTo(drop.y, 0);
  });

  for (const { at, text, want } of [
    { at: 0, text: "Sent: ", want: "Sent: hello world!" },
    { at: 5, text: ",", want: "hello, world!" },
  ]) {
    test(`a word composed in a card's text while "${text}" arrives at ${at} is written once`, async ({
      page,
    }) => {
      await page.goto(HARNESS);
      await page.waitForFunction(() => window.mivoCanvas?.ready);
      await page.evaluate(() => window.mivoCanvas.addNoteCard("Alpha"));
      await page.locator(".canvas-card .canvas-card-body").click({ position: { x: 150, y: 100 } });
      const area = page.getByLabel("Note text on the canvas");
      await expect(area).toBeFocused();
      await page.keyboard.type("hello ");
      // An input method composes a word, as phone keyboards do with every word.
      const { compose, commit } = await inputMethod(page);
      await compose("wor");
      await page.evaluate(([a, t]) => window.mivoCanvas.insertElsewhere("Alpha", a, t), [
        at,
        text,
      ] as const);
      await compose("world");
      await commit("world");
      await page.keyboard.type("!");
      await expect(area).toHaveValue(want);
      expect(await page.evaluate(() => window.mivoCanvas.noteText("Alpha"))).toBe(want);
    });
  }

  for (const { field, label, open } of [
    {
      field: "group" as const,
      label: "Group name",
      open: async (page: Page) => {
        await page.evaluate(() => window.mivoCanvas.addGroup(""));
        await page.getByLabel("Group name").click();
      },
    },
    {
      field: { task: "Plan" },
      label: "Task title on the canvas",
      open: async (page: Page) => {
        await page.evaluate(() => window.mivoCanvas.addTaskCard("Plan"));
        await page.locator(".canvas-card-body").click({ position: { x: 200, y: 120 } });
      },
    },
  ]) {
    test(`a word composed in the ${label.toLowerCase()} field while a rename arrives is written once`, async ({
      page,
    }) => {
      await page.goto(HARNESS);
      await page.waitForFunction(() => window.mivoCanvas?.ready);
      await open(page);
      const input = page.getByLabel(label, { exact: true });
      await expect(input).toBeFocused();
      await input.press("Control+A");
      await page.keyboard.type("ab ");
      const { compose, commit } = await inputMethod(page);
      await compose("wor");
      // Another device puts a word in front of what it has received.
      await page.evaluate(
        (what) => window.mivoCanvas.renameElsewhere(what, `New ${window.mivoCanvas.stored(what)}`),
        field,
      );
      await compose("world");
      await commit("world");
      await page.keyboard.type("!");
      await expect(input).toHaveValue("New ab world!");
      expect(await page.evaluate((what) => window.mivoCanvas.stored(what), field)).toBe(
        "New ab world!",
      );
    });
  }

  for (const { typed, shown, kept } of [
    // What the person types wins while they type, and is written when they leave the field.
    { typed: ["Roadmap"], shown: "Roadmap", kept: "Roadmap" },
    // Before they type, the rename shows; a name typed back to where it began undoes nothing.
    { typed: [], shown: "Plans", kept: "Plans" },
    { typed: ["Board 2", "Board"], shown: "Board", kept: "Plans" },
  ]) {
    test(`the canvas name typed as ${JSON.stringify(typed)} meets a rename from elsewhere`, async ({
      page,
    }) => {
      await page.goto(HARNESS);
      await page.waitForFunction(() => window.mivoCanvas?.ready);
      const field = page.getByLabel("Canvas name");
      await expect(field).toHaveValue("Board");
      await field.click();
      for (const text of typed) await field.fill(text);
      await page.evaluate(() => window.mivoCanvas.renameElsewhere("canvas", "Plans"));
      await expect(field).toHaveValue(shown);
      await expect(field).toBeFocused();
      await field.press("Enter");
      await expect(field).not.toBeFocused();
      await expect(field).toHaveValue(kept);
      expect(await page.evaluate(() => window.mivoCanvas.stored("canvas"))).toBe(kept);
    });
  }

  test("a card collapsed from elsewhere in the middle of a resize is drawn at its stored size", async ({
    page,
  }) => {
    await page.goto(HARNESS);
    await page.waitForFunction(() => window.mivoCanvas?.ready);
    await page.evaluate(() => window.mivoCanvas.addNoteCard("Alpha"));
    const card = page.locator(".canvas-card");
    const corner = (await card.getByLabel("Resize card").boundingBox())!;
    await page.mouse.move(corner.x + 7, corner.y + 7);
    await page.mouse.down();
    await page.mouse.move(corner.x + 107, corner.y + 87, { steps: 4 });
    const id = await card.getAttribute("data-canvas-node-id");
    await page.evaluate((n) => window.mivoCanvas.collapseElsewhere(n!, true), id);
    await expect(card).toHaveClass(/collapsed/);
    await page.mouse.move(corner.x + 207, corner.y + 127, { steps: 4 });
    await page.mouse.up();
    // The stage is at zoom 2: the card's box on screen is twice its stored size.
    const drawn = async () => {
      const box = (await card.boundingBox())!;
      return { w: box.width / 2, h: box.height / 2 };
    };
    // The resize ends where the collapse found it, as a release there would have.
    const [stored] = await page.evaluate(() => window.mivoCanvas.nodes());
    expect([stored!.w, stored!.h]).toEqual([350, 260]);
    expect(await drawn()).toEqual({ w: 350, h: 38 });
    await page.evaluate((n) => window.mivoCanvas.collapseElsewhere(n!, false), id);
    await expect(card).not.toHaveClass(/collapsed/);
    expect(await drawn()).toEqual({ w: 350, h: 260 });
  });

  test("two fingers pinch about their midpoint, and the view is stored when they lift", async ({
    page,
  }) => {
    await page.goto(HARNESS);
    await page.waitForFunction(() => window.mivoCanvas?.ready);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    const stage = (await page.locator(".canvas-stage").boundingBox())!;
    const at = (dx: number, id: number) => ({ x: stage.x + 300 + dx, y: stage.y + 200, id });
    const touch = (
      type: "touchStart" | "touchMove" | "touchEnd",
      points: { x: number; y: number; id: number }[],
    ) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });
    await touch("touchStart", [at(0, 1)]);
    await touch("touchStart", [at(0, 1), at(100, 2)]);
    for (const spread of [110, 120, 130, 140, 150]) {
      await touch("touchMove", [at(0, 1), at(spread, 2)]);
    }
    // The stored view is still the one the canvas opened with.
    expect(await page.evaluate(() => window.mivoCanvas.viewport())).toEqual({
      x: 40,
      y: 30,
      zoom: 2,
    });
    await touch("touchEnd", []);
    // Zoom 2 × 150 / 100 stops at 2.25; the world point under the first midpoint (350, 200 on the
    // stage) stays under the last one (375, 200).
    await expect.poll(() => page.evaluate(() => window.mivoCanvas.viewport().zoom)).toBe(2.25);
    const view = await page.evaluate(() => window.mivoCanvas.viewport());
    expect(view.x + ((350 - 40) / 2) * 2.25).toBeCloseTo(375, 6);
    expect(view.y + ((200 - 30) / 2) * 2.25).toBeCloseTo(200, 6);
    expect(await page.evaluate(() => document.scrollingElement!.scrollTop)).toBe(0);
  });
});
