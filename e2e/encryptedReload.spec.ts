import { expect, test } from "@playwright/test";
import { localFirstRun, PASSWORD } from "./fixtures/firstRun";

// A new person's space is sealed: every keystroke is encrypted before it is written, and a reload
// straight after typing must still find all of it.
test("a reload right after typing in a sealed space keeps every key and the title", async ({
  page,
}) => {
  await localFirstRun(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Quick title\nsaffron and thyme");
  await page.reload();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible();
  await expect(page.locator(".note-row-title")).toHaveText(["Quick title"]);
  await page.locator(".note-row").click();
  await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText("saffron and thyme");
});
