import { expect, test, type Locator, type Page } from "@playwright/test";
import { BOARD_HARNESS_PATH, routeBoardHarness } from "./boardFixture";

test.beforeEach(async ({ context, page }) => {
  await routeBoardHarness(context);
  await page.setViewportSize({ width: 1200, height: 800 });
});

async function open(page: Page) {
  await page.goto(BOARD_HARNESS_PATH);
  await page.waitForFunction(() => window.boardHarness?.ready);
}

type Seed = Parameters<Window["boardHarness"]["seed"]>;
async function seed(page: Page, projects: Seed[0], tasks: Seed[1]) {
  await page.evaluate(([p, t]) => window.boardHarness.seed(p, t), [projects, tasks] as const);
}

const card = (page: Page, title: string) =>
  page.locator(".kanban-card").filter({ has: page.getByText(title, { exact: true }) });
const row = (page: Page, title: string) =>
  page.locator(".task-row").filter({ has: page.getByText(title, { exact: true }) });
const column = (page: Page, status: "todo" | "doing" | "done") =>
  page.evaluate((s) => window.boardHarness.column(s), status);
const task = async (page: Page, title: string) =>
  (await page.evaluate(() => window.boardHarness.tasks())).find((t) => t.title === title)!;

async function box(locator: Locator) {
  return (await locator.boundingBox())!;
}

/** Presses on a card's or row's title, away from its buttons, and moves as a hand does. */
async function pickUp(page: Page, from: Locator) {
  const b = await box(from.locator(".kanban-card-title, .task-title").first());
  const x = b.x + 6;
  const y = b.y + b.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 4, y + 4, { steps: 3 });
}
async function moveTo(page: Page, to: { x: number; y: number }) {
  await page.mouse.move(to.x, to.y, { steps: 12 });
}
async function drag(page: Page, from: Locator, to: { x: number; y: number }) {
  await pickUp(page, from);
  await moveTo(page, to);
  await page.mouse.up();
}

test("a card released in the 5 px gap between two cards lands between them", async ({ page }) => {
  await open(page);
  await seed(
    page,
    [],
    [
      { title: "A", board: true },
      { title: "B", board: true },
      { title: "C", board: true },
    ],
  );
  const a = await box(card(page, "A"));
  const b = await box(card(page, "B"));
  // The gap: under A's bottom edge and above B's top edge.
  expect(b.y - (a.y + a.height)).toBeCloseTo(5, 0);
  await drag(page, card(page, "C"), { x: a.x + a.width / 2, y: a.y + a.height + 2.5 });
  await expect.poll(() => column(page, "todo")).toEqual(["A", "C", "B"]);
});

test("a tree task over the board shows the line and lands there; a subtask is refused", async ({
  page,
}) => {
  await open(page);
  await seed(
    page,
    [],
    [
      { title: "X", board: true },
      { title: "Y", board: true },
      { title: "Tree task" },
      { title: "Sub", parent: "Tree task" },
    ],
  );
  const y = await box(card(page, "Y"));
  await pickUp(page, row(page, "Tree task"));
  await moveTo(page, { x: y.x + y.width / 2, y: y.y + y.height * 0.25 });
  await expect(card(page, "Y")).toHaveClass(/drop-before/);
  await page.mouse.up();
  await expect.poll(() => column(page, "todo")).toEqual(["X", "Tree task", "Y"]);

  await row(page, "Tree task").getByRole("button", { name: "Expand subtasks" }).click();
  const x = await box(card(page, "X"));
  await drag(page, row(page, "Sub"), { x: x.x + x.width / 2, y: x.y + x.height * 0.75 });
  await page.waitForTimeout(300);
  expect(await column(page, "todo")).toEqual(["X", "Tree task", "Y"]);
  expect((await task(page, "Sub")).onBoard).toBe(false);
});

test("a card dropped on a tree row keeps its date and status and stands below the row", async ({
  page,
}) => {
  await open(page);
  await seed(
    page,
    [{ name: "Home" }],
    [
      { title: "Row", project: "Home" },
      { title: "Next", project: "Home" },
      { title: "Card", board: true, status: "doing", due: "2026-03-01" },
    ],
  );
  const target = await box(row(page, "Row"));
  await drag(page, card(page, "Card"), {
    x: target.x + target.width / 2 - 30,
    y: target.y + target.height * 0.8,
  });
  await expect.poll(async () => (await task(page, "Card")).project).toBe("Home");
  const moved = await task(page, "Card");
  expect(moved).toMatchObject({ status: "doing", due: "2026-03-01", onBoard: true });
  const home = (await page.evaluate(() => window.boardHarness.tasks()))
    .filter((t) => t.project === "Home")
    .sort((p, q) => p.order - q.order)
    .map((t) => t.title);
  expect(home).toEqual(["Row", "Card", "Next"]);
});

test("a card dropped on the tree's empty space changes nothing; on Trash it goes to the trash", async ({
  page,
}) => {
  await open(page);
  await seed(page, [{ name: "Home" }], [{ title: "Card", board: true, project: "Home" }]);
  const before = await page.evaluate(() => window.boardHarness.tasks());
  const empty = await box(page.locator(".tasks-root-zone"));
  await drag(page, card(page, "Card"), {
    x: empty.x + empty.width / 2,
    y: empty.y + Math.min(empty.height / 2, 30),
  });
  await page.waitForTimeout(300);
  expect(await page.evaluate(() => window.boardHarness.tasks())).toEqual(before);

  const trash = await box(page.locator('[data-task-drop="trash"]'));
  await drag(page, card(page, "Card"), {
    x: trash.x + trash.width / 2,
    y: trash.y + trash.height / 2,
  });
  await expect.poll(async () => (await task(page, "Card")).trashed).toBe(true);
  await expect(page.locator(".kanban-card")).toHaveCount(0);

  // Kept across a reload from IndexedDB.
  await page.evaluate(() => window.boardHarness.durable());
  await page.reload();
  await page.waitForFunction(() => window.boardHarness?.ready);
  expect((await task(page, "Card")).trashed).toBe(true);
});
