import { expect, test, type Locator, type Page } from "@playwright/test";
import { routeTasksHarness, TASKS_HARNESS_PATH } from "./tasksFixture";

test.beforeEach(async ({ context }) => {
  await routeTasksHarness(context);
});

async function open(page: Page) {
  await page.goto(TASKS_HARNESS_PATH);
  await page.waitForFunction(() => window.tasksHarness?.ready);
}

type Seed = Parameters<Window["tasksHarness"]["seed"]>;
async function seed(page: Page, projects: Seed[0], tasks: Seed[1]) {
  await page.evaluate(([p, t]) => window.tasksHarness.seed(p, t), [projects, tasks] as const);
}

const row = (page: Page, title: string) =>
  page.locator(".task-row").filter({ has: page.getByText(title, { exact: true }) });

async function centre(locator: Locator) {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

/** Presses, moves in small steps as a hand does, and releases at a point. */
async function drag(page: Page, from: Locator, to: { x: number; y: number }) {
  const start = await centre(from);
  await page.mouse.move(start.x - 40, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x - 34, start.y + 3, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 10 });
  await page.mouse.up();
}

/** A point on a row: near its top (before), its middle (inside) or its bottom (after). */
async function onRow(locator: Locator, where: "before" | "inside" | "after") {
  const { box } = await centre(locator);
  const y = where === "before" ? 0.12 : where === "inside" ? 0.5 : 0.88;
  return { x: box.x + box.width / 2 - 40, y: box.y + box.height * y };
}

const tasks = (page: Page) => page.evaluate(() => window.tasksHarness.tasks());
type Row = Awaited<ReturnType<Window["tasksHarness"]["tasks"]>>[number];
const titlesOf = async (page: Page, filter: (t: Row) => boolean) =>
  (await tasks(page)).filter(filter).map((t) => t.title);

test("a task dropped before a root without a project leaves its project and stands there", async ({
  page,
}) => {
  await open(page);
  await seed(
    page,
    [{ name: "Home" }],
    [{ title: "Paint", project: "Home" }, { title: "Alone" }, { title: "Second alone" }],
  );
  await drag(page, row(page, "Paint"), await onRow(row(page, "Alone"), "before"));
  await expect
    .poll(() => titlesOf(page, (t) => t.project === undefined && !t.parent))
    .toEqual(["Paint", "Alone", "Second alone"]);
  // Stored: the same after a reload from IndexedDB.
  await page.evaluate(() => window.tasksHarness.durable());
  await page.reload();
  await page.waitForFunction(() => window.tasksHarness?.ready);
  expect(await titlesOf(page, (t) => t.project === undefined)).toEqual([
    "Paint",
    "Alone",
    "Second alone",
  ]);
  await expect(page.locator(".tasks-free-label + .task-tree .task-title").first()).toHaveText(
    "Paint",
  );
});

test("a drop after a root lands before its next sibling, whatever another project's orders are", async ({
  page,
}) => {
  await open(page);
  await seed(
    page,
    [{ name: "Home" }, { name: "Work" }],
    [
      { title: "A", project: "Home", order: 1000 },
      { title: "B", project: "Home", order: 3000 },
      { title: "Between", project: "Work", order: 2000 },
      { title: "Moving" },
    ],
  );
  await drag(page, row(page, "Moving"), await onRow(row(page, "A"), "after"));
  await expect
    .poll(() => titlesOf(page, (t) => t.project === "Home"))
    .toEqual(["A", "Moving", "B"]);
});

test("a drop inside a subtask changes nothing", async ({ page }) => {
  await open(page);
  await seed(page, [], [{ title: "Root" }, { title: "Sub", parent: "Root" }, { title: "Lone" }]);
  await row(page, "Root").getByRole("button", { name: "Expand subtasks" }).click();
  const before = await tasks(page);
  await drag(page, row(page, "Lone"), await onRow(row(page, "Sub"), "inside"));
  await page.waitForTimeout(300);
  expect(await tasks(page)).toEqual(before);
  await expect(page.locator(".task-row")).toHaveCount(3);
});

test("a row dropped on Trash goes to the trash with its branch", async ({ page }) => {
  await open(page);
  await seed(page, [], [{ title: "Root" }, { title: "Sub", parent: "Root" }]);
  const trash = page.locator('[data-task-drop="trash"]');
  await drag(page, row(page, "Root"), await centre(trash));
  await expect.poll(() => titlesOf(page, (t) => t.trashed)).toEqual(["Root", "Sub"]);
  await expect(trash.locator(".tasks-shelf-count")).toHaveText("1");
  await expect(page.locator(".task-row")).toHaveCount(0);
});

test("a project header dropped beside a grouped project joins its group", async ({ page }) => {
  await open(page);
  await seed(
    page,
    [{ name: "Loose" }, { name: "Garden", group: "Outside" }, { name: "Roof", group: "Outside" }],
    [],
  );
  const header = (name: string) =>
    page.locator(".project-header").filter({ has: page.getByText(name, { exact: true }) });
  const target = await centre(header("Roof"));
  await drag(page, header("Loose"), {
    x: target.x - 40,
    y: target.box.y + target.box.height * 0.8,
  });
  await expect
    .poll(() => page.evaluate(() => window.tasksHarness.projects()))
    .toEqual([
      { name: "Garden", group: "Outside" },
      { name: "Roof", group: "Outside" },
      { name: "Loose", group: "Outside" },
    ]);
});

test("scrolling inside the task menu's date picker keeps the menu open", async ({ page }) => {
  await page.setViewportSize({ width: 900, height: 260 });
  await open(page);
  await seed(page, [], [{ title: "Trip" }]);
  await row(page, "Trip").click({ button: "right" });
  const menu = page.getByRole("menu");
  await expect(menu).toBeVisible();
  await page.getByRole("button", { name: "Add a due date to task" }).click();
  const popover = page.getByRole("dialog", { name: "Choose date" });
  await expect(popover).toBeVisible();
  const { x, y } = await centre(popover);
  await page.mouse.move(x, y);
  await page.mouse.wheel(0, 200);
  await page.waitForTimeout(200);
  expect(await popover.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
  await expect(menu).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(popover).toBeHidden();
  await expect(menu).toBeVisible();
  // A scroll anywhere else still closes the menu.
  await page.locator(".tasks-list").evaluate((el) => el.dispatchEvent(new Event("scroll")));
  await expect(menu).toBeHidden();
});

test("the app's tasks column keeps a typed task and its subtask across a reload", async ({
  page,
  context,
}) => {
  // A plain space, as an installation from before encryption has, with the tasks column shown.
  await context.addInitScript(() => {
    if (localStorage.getItem("mivo:spaces")) return;
    const space = { id: "default", name: "Space", added: new Date().toISOString() };
    localStorage.setItem("mivo:spaces", JSON.stringify([space]));
    localStorage.setItem("mivo:activeSpace", "default");
    localStorage.setItem("mivo:hiddenPanels", "[]");
  });
  await page.setViewportSize({ width: 1280, height: 760 });
  await page.goto("/");
  const column = page.locator(".panel-tasks");
  const field = column.getByRole("textbox", { name: "New task…" });
  await field.fill("Plan the trip");
  await field.press("Enter");
  await column.locator(".task-row").getByRole("button", { name: "Open task" }).click();
  await column.getByRole("textbox", { name: "New subtask…" }).fill("Book flights");
  await column.getByRole("textbox", { name: "New subtask…" }).press("Enter");
  await expect(column.locator(".task-row .task-title")).toHaveText(["Book flights"]);
  await page.waitForTimeout(600);
  await page.reload();
  await expect(column.locator(".task-row .task-title")).toHaveText(["Plan the trip"]);
  await expect(column.locator(".task-count")).toHaveText("0/1");
});
