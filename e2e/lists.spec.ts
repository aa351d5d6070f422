import { expect, test, type Locator, type Page } from "@playwright/test";

const port = Number(process.env.MIVO_E2E_PORT ?? "4681") + 2;
const url = `http://127.0.0.1:${port}/`;

async function openPage(page: Page) {
  await page.goto(url);
  await page.waitForFunction(() => window.lists?.ready);
}

async function centre(locator: Locator) {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Presses on a row and moves in small steps, as a hand does. */
async function pickUp(page: Page, row: Locator) {
  await row.scrollIntoViewIfNeeded();
  const from = await centre(row);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 3, from.y + 3, { steps: 3 });
  await page.mouse.move(from.x + 8, from.y + 8, { steps: 3 });
}

const noteRow = (page: Page, title: string) =>
  page.locator(".note-row").filter({ has: page.getByText(title, { exact: true }) });

test.describe("dragging notes in a real engine", () => {
  test("a note dropped on a tag of the Library gets that tag", async ({ page }) => {
    await openPage(page);
    const tag = page.locator('[data-tag-branch="work"]');
    await pickUp(page, noteRow(page, "Alpha"));
    const to = await centre(tag);
    await page.mouse.move(to.x, to.y, { steps: 8 });
    await expect(tag).toHaveClass(/drag-over/);
    await page.mouse.up();
    await expect.poll(() => page.evaluate(() => window.lists.tags("Alpha"))).toEqual(["work"]);
    await expect(tag).not.toHaveClass(/drag-over/);
    await expect(tag.locator(".library-row-count")).toHaveText("2");
  });

  test("a note dropped into the open note writes a wiki link there", async ({ page }) => {
    await openPage(page);
    await pickUp(page, noteRow(page, "Alpha"));
    const line = page.locator(".cm-line").filter({ hasText: "first line" });
    const box = (await line.boundingBox())!;
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    await expect
      .poll(() => page.evaluate(() => window.lists.text("Open note")))
      .toContain("[[Alpha]]");
  });

  test("holding a note near the bottom of the list scrolls it, faster nearer the edge", async ({
    page,
  }) => {
    await openPage(page);
    const list = page.locator(".notes-list");
    const box = (await list.boundingBox())!;
    await pickUp(page, noteRow(page, "Filler 59"));
    const scrollTop = () => list.evaluate((el) => el.scrollTop);
    expect(await scrollTop()).toBe(0);
    await page.mouse.move(box.x + 60, box.y + box.height - 40, { steps: 5 });
    await page.waitForTimeout(300);
    const slow = await scrollTop();
    expect(slow).toBeGreaterThan(0);
    await page.mouse.move(box.x + 60, box.y + box.height - 2, { steps: 2 });
    const start = await scrollTop();
    await page.waitForTimeout(300);
    const fast = (await scrollTop()) - start;
    expect(fast).toBeGreaterThan(slow);
    await page.mouse.up();
    // Released: the list stays where it was taken.
    const after = await scrollTop();
    await page.waitForTimeout(200);
    expect(await scrollTop()).toBe(after);
  });
});
