// The editor, the reading view and the lists in the real page, as a person meets them.
import { expect, test } from "@playwright/test";
import { seedPlainSpace } from "./plainSpace";

test("a reload right after typing keeps the note's title and makes it searchable", async ({
  page,
}) => {
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Quick title\nsaffron");
  // Well within the quiet period after which the title and the search text follow the text.
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
  await expect(page.locator(".note-row-title")).toHaveText(["Quick title"]);
  await page.locator("input.notes-search").fill("saffron");
  await expect(page.locator(".note-row-title")).toHaveText(["Quick title"]);
  await page.locator(".note-row").click();
  await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText("saffron");
});
