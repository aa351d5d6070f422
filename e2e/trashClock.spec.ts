import { expect, test, type Page } from "@playwright/test";
import { seedPlainSpace } from "./plainSpace";

const DAY = 86_400_000;

async function trashList(page: Page) {
  await page.locator(".panel-tags").getByText("Trash", { exact: true }).click();
  return page.locator(".note-row-title");
}

// A clock set a year ahead by mistake: the next start must not purge, on every device, what was
// trashed a moment before.
test("a note trashed a moment before a system clock jumps a year ahead stays in the trash", async ({
  page,
}) => {
  // Three starts of the whole page: a bound for a busy machine, not a pace.
  test.slow();
  const start = Date.now();
  await page.clock.install({ time: start });
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Draft to keep\nwords");
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText("Draft to keep");
  await page.locator(".note-row.selected").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
  await expect(await trashList(page)).toHaveText(["Draft to keep"]);

  // A start sees it in the trash; the next one comes after the jump.
  await page.reload();
  await expect(await trashList(page)).toHaveText(["Draft to keep"]);
  await page.clock.setSystemTime(start + 365 * DAY);
  await page.reload();
  // The list shows once the start, its purge included, is through.
  await expect(await trashList(page)).toHaveText(["Draft to keep"]);
  await page.locator(".note-row", { hasText: "Draft to keep" }).click();
  await expect(page.locator(".panel-editor .cm-content")).toContainText("words");
});
