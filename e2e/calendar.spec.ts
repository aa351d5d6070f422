import { expect, test, type Locator, type Page } from "@playwright/test";
import { CALENDAR_HARNESS_PATH, routeCalendarHarness } from "./calendarFixture";

// Wednesday 11 March 2026 in Berlin: the week starts on Monday the 9th.
const NOW = new Date("2026-03-11T10:00:00+01:00");

test.use({ timezoneId: "Europe/Berlin", locale: "en-GB" });

test.beforeEach(async ({ context, page }) => {
  await routeCalendarHarness(context);
  await page.clock.setFixedTime(NOW);
  await page.setViewportSize({ width: 1280, height: 800 });
});

async function open(page: Page, scale = "week") {
  await page.addInitScript((s) => localStorage.setItem("mivo-calendar-view", s), scale);
  await page.goto(CALENDAR_HARNESS_PATH);
  await page.waitForFunction(() => window.calendarHarness?.ready);
}

type Seed = Parameters<Window["calendarHarness"]["seed"]>;
async function seed(page: Page, projects: Seed[0], tasks: Seed[1]) {
  await page.evaluate(([p, t]) => window.calendarHarness.seed(p, t), [projects, tasks] as const);
}
const day = (page: Page, date: string) => page.evaluate((d) => window.calendarHarness.day(d), date);
const task = async (page: Page, title: string) =>
  (await page.evaluate(() => window.calendarHarness.tasks())).find((t) => t.title === title)!;

const card = (page: Page, title: string) =>
  page.locator(".calendar-task").filter({ has: page.getByText(title, { exact: true }) });
const row = (page: Page, title: string) =>
  page.locator(".task-row").filter({ has: page.getByText(title, { exact: true }) });

async function box(locator: Locator) {
  return (await locator.boundingBox())!;
}

/** Presses on a card's or row's title and moves as a hand does, then releases over `to`. */
async function drag(page: Page, from: Locator, to: { x: number; y: number }) {
  const b = await box(from.locator(".calendar-task-title, .task-title").first());
  const x = b.x + 6;
  const y = b.y + b.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 4, y + 4, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

test("the toolbar stands in the scene header and a card drags between days", async ({ page }) => {
  await open(page);
  await seed(
    page,
    [],
    [
      { title: "Dentist", due: "2026-03-10" },
      { title: "Gym", due: "2026-03-12" },
    ],
  );
  const toolbar = page.locator(".scene-header .calendar-toolbar");
  await expect(toolbar).toBeVisible();
  await expect(toolbar.locator(".calendar-title")).toHaveText("9–22 March 2026");
  await expect(page.locator(".calendar-panel > .calendar-toolbar")).toHaveCount(0);

  const target = await box(
    page.locator('.calendar-day[data-calendar-date="2026-03-12"] .calendar-day-cards'),
  );
  await drag(page, card(page, "Dentist"), {
    x: target.x + target.width / 2,
    y: target.y + target.height - 10,
  });
  await expect.poll(() => day(page, "2026-03-12")).toEqual(["Gym", "Dentist"]);
  expect(await day(page, "2026-03-10")).toEqual([]);
});

test("a tree task over the calendar shows the line and lands there", async ({ page }) => {
  await open(page);
  await seed(page, [], [{ title: "Planned", due: "2026-03-11" }, { title: "From the tree" }]);
  const onto = await box(card(page, "Planned"));
  const source = row(page, "From the tree");
  const b = await box(source.locator(".task-title"));
  await page.mouse.move(b.x + 6, b.y + b.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + 10, b.y + b.height / 2 + 4, { steps: 3 });
  await page.mouse.move(onto.x + onto.width / 2, onto.y + onto.height - 3, { steps: 12 });
  await expect(card(page, "Planned")).toHaveClass(/drop-after/);
  await page.mouse.up();
  await expect.poll(() => day(page, "2026-03-11")).toEqual(["Planned", "From the tree"]);
});

test("a month line dragged onto another day's line is marked on both and lands after it", async ({
  page,
}) => {
  await open(page, "month");
  await seed(
    page,
    [],
    [
      { title: "Dentist", due: "2026-03-10" },
      { title: "Gym", due: "2026-03-12" },
      { title: "Swim", due: "2026-03-12" },
      { title: "Read", due: "2026-03-19" },
    ],
  );
  const from = await box(card(page, "Dentist"));
  const onto = await box(card(page, "Gym"));
  await page.mouse.move(from.x + 6, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 10, from.y + from.height / 2 + 4, { steps: 3 });
  await page.mouse.move(onto.x + onto.width / 2, onto.y + onto.height - 3, { steps: 12 });
  await expect(card(page, "Dentist")).toHaveClass(/dragging/);
  await expect(card(page, "Gym")).toHaveClass(/drop-after/);
  // The mark moves with the pointer, from one day's line to another's.
  const next = await box(card(page, "Read"));
  await page.mouse.move(next.x + next.width / 2, next.y + 3, { steps: 12 });
  await expect(card(page, "Read")).toHaveClass(/drop-before/);
  await expect(card(page, "Gym")).not.toHaveClass(/drop-/);
  await page.mouse.move(onto.x + onto.width / 2, onto.y + onto.height - 3, { steps: 12 });
  await expect(card(page, "Gym")).toHaveClass(/drop-after/);
  await expect(card(page, "Read")).not.toHaveClass(/drop-/);
  await page.mouse.up();
  await expect.poll(() => day(page, "2026-03-12")).toEqual(["Gym", "Dentist", "Swim"]);
  expect(await day(page, "2026-03-10")).toEqual([]);
  await expect(page.locator(".calendar-task.dragging, .calendar-task[class*='drop-']")).toHaveCount(
    0,
  );
});

test("a card dropped on a tree row keeps its date; onto Archive it is archived", async ({
  page,
}) => {
  await open(page);
  await seed(
    page,
    [],
    [
      { title: "Root row" },
      { title: "Dated", due: "2026-03-13" },
      { title: "Old", due: "2026-03-13" },
    ],
  );
  const target = await box(row(page, "Root row"));
  await drag(page, card(page, "Dated"), { x: target.x + 40, y: target.y + target.height - 3 });
  await expect.poll(async () => (await task(page, "Dated")).due).toBe("2026-03-13");
  const archive = page.locator('[data-task-drop="archive"]').first();
  const a = await box(archive);
  await drag(page, card(page, "Old"), { x: a.x + a.width / 2, y: a.y + a.height / 2 });
  await expect.poll(async () => (await task(page, "Old")).archived).toBe(true);
  // Still drawn on its day, faded.
  await expect(card(page, "Old")).toHaveClass(/archived/);
});

test("a task typed into a day survives a reload", async ({ page }) => {
  await open(page, "3day");
  const composer = page.getByLabel("New task for 2026-03-12");
  await composer.fill("Call the bank");
  await composer.press("Enter");
  await expect.poll(() => day(page, "2026-03-12")).toEqual(["Call the bank"]);
  await page.evaluate(() => window.calendarHarness.durable());
  await page.reload();
  await page.waitForFunction(() => window.calendarHarness?.ready);
  await expect.poll(() => day(page, "2026-03-12")).toEqual(["Call the bank"]);
});

/** The month scale with 30 tasks on `date`, their titles in card order. */
async function busyMonth(page: Page, date: string): Promise<string[]> {
  await open(page, "month");
  const titles = Array.from({ length: 30 }, (_, i) => `Busy ${i}`);
  await seed(
    page,
    [],
    titles.map((title) => ({ title, due: date })),
  );
  return titles;
}

test("a busy day's cell holds every task once the month is drawn, after arrows too", async ({
  page,
}) => {
  const titles = await busyMonth(page, "2026-04-15");
  const next = page.getByRole("button", { name: "Next period" });
  await next.click();
  await expect.poll(() => day(page, "2026-04-15")).toEqual(titles);
  await page.getByRole("button", { name: "Previous period" }).click();
  await next.click();
  await expect.poll(() => day(page, "2026-04-15")).toEqual(titles);
  // The cell scrolls to its last task.
  await card(page, "Busy 29").scrollIntoViewIfNeeded();
  await expect(card(page, "Busy 29")).toBeInViewport();
});

test("an arrow press paints the lines a cell shows, then every line, also on a quick return", async ({
  page,
}) => {
  const titles = await busyMonth(page, "2026-03-18");
  await expect.poll(() => day(page, "2026-03-18")).toEqual(titles);
  // Away and straight back in one turn: the month whose lines were all drawn is shown again, but
  // its new draw has not landed, so the first frame holds only what the cells show.
  const firstFrame = await page.evaluate(async () => {
    document.querySelector<HTMLElement>('[aria-label="Next period"]')!.click();
    // The press is drawn in the microtask after it.
    await Promise.resolve();
    document.querySelector<HTMLElement>('[aria-label="Previous period"]')!.click();
    await Promise.resolve();
    if (!document.querySelector('[data-calendar-date="2026-03-18"]')) throw new Error("not back");
    return new Promise<{ lines: number; filled: boolean }>((resolve) =>
      requestAnimationFrame(() => {
        const cell = document.querySelector('[data-calendar-date="2026-03-18"]')!;
        const lines = cell.querySelectorAll(".calendar-task");
        const last = lines[lines.length - 1]?.getBoundingClientRect().bottom ?? 0;
        resolve({ lines: lines.length, filled: last >= cell.getBoundingClientRect().bottom - 4 });
      }),
    );
  });
  // The cell is full to its foot, though the month was opened empty.
  expect(firstFrame.filled).toBe(true);
  expect(firstFrame.lines).toBeLessThan(titles.length);
  await expect.poll(() => day(page, "2026-03-18")).toEqual(titles);
});

test("after a night's sleep the calendar's today and Overdue follow the new day", async ({
  page,
}) => {
  await page.addInitScript(() => localStorage.setItem("mivo-calendar-overdue-open", "true"));
  await open(page, "3day");
  const composer = page.getByLabel("New task for 2026-03-11");
  await composer.fill("Pay rent");
  await composer.press("Enter");
  await expect(page.locator(".calendar-shelf")).toHaveText("Nothing overdue.");
  // Asleep from 10:00 to 09:00 the next morning: the clock moves, no timer fires on the way.
  await page.clock.setFixedTime(new Date("2026-03-12T09:00:00+01:00"));
  await page.clock.runFor(60_000);
  await expect(page.locator(".calendar-day-head.today .calendar-day-number")).toHaveText("12");
  await expect(page.locator(".calendar-shelf .calendar-task")).toHaveText("Pay rent");
});

test("a task whose stored day does not exist is given a real day from its menu", async ({
  page,
}) => {
  await page.addInitScript(() => localStorage.setItem("mivo-calendar-overdue-open", "true"));
  await open(page);
  // Written by another device: no such day, still a text that sorts before today.
  await seed(page, [], [{ title: "Odd", due: "2026-02-30" }]);
  await page.locator(".calendar-shelf .calendar-task").click({ button: "right" });
  await page.getByRole("button", { name: "Change task due date" }).click();
  const picker = page.getByRole("dialog", { name: "Choose date" });
  await expect(picker.locator(".date-picker-title")).toHaveText("March 2026");
  await picker.getByRole("button", { name: "March 13, 2026" }).click();
  await expect.poll(async () => (await task(page, "Odd")).due).toBe("2026-03-13");
  await expect.poll(() => day(page, "2026-03-13")).toEqual(["Odd"]);
});

/** Whether what is drawn topmost at the centre of `target` belongs to `over`. */
async function drawnOver(over: Locator, target: Locator): Promise<boolean> {
  const b = await box(target);
  return over.evaluate(
    (el, [x, y]) => el.contains(document.elementFromPoint(x!, y!)),
    [b.x + b.width / 2, b.y + b.height / 2],
  );
}

// Each opens a dialog from the tasks column; the column is a stacking context of its own, and the
// year's badges beside it are raised over their cells.
const COLUMN_DIALOGS: [string, (page: Page) => Promise<void>][] = [
  [
    "New project",
    async (page) => {
      await page.locator(".tasks-panel").getByRole("button", { name: "New project" }).click();
    },
  ],
  [
    "Rename from a row's menu",
    async (page) => {
      await row(page, "Gym").click({ button: "right" });
      const menu = page.getByRole("menu");
      await expect(menu).toBeVisible();
      expect(await drawnOver(menu, menu.getByRole("menuitem", { name: "Rename" }))).toBe(true);
      await menu.getByRole("menuitem", { name: "Rename" }).click();
    },
  ],
  [
    "Add iterations from a row's menu",
    async (page) => {
      await row(page, "Gym").click({ button: "right" });
      await page.getByRole("menuitem", { name: "Add iterations" }).click();
    },
  ],
];

for (const [name, openDialog] of COLUMN_DIALOGS) {
  test(`the tasks column's dialog is drawn over the calendar beside it: ${name}`, async ({
    page,
  }) => {
    await open(page, "year");
    await seed(page, [], [{ title: "Gym", due: "2026-03-12" }]);
    const badge = page.locator(".calendar-badge.pending");
    await expect(badge).toHaveText("1");
    await openDialog(page);
    const dialog = page.getByRole("dialog");
    await expect(dialog).toBeVisible();
    const bb = await box(badge);
    expect(await drawnOver(page.locator(".modal-backdrop"), badge)).toBe(true);
    expect(await drawnOver(dialog, dialog.getByRole("textbox").first())).toBe(true);
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
  });
}
