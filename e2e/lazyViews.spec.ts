import { expect, test } from "@playwright/test";
import { seedPlainSpace as openPlainSpace } from "./plainSpace";

// A plain space on the real page: the views it did not draw at start are fetched as chunks.
const CANVAS_CHUNK = /\/assets\/CanvasPanel-[^/]*\.js$/;

test("a view whose code cannot be fetched says so where it would stand", async ({ page }) => {
  await page.route(CANVAS_CHUNK, (route) => route.abort());
  await openPlainSpace(page);
  await page.getByRole("button", { name: "Open canvases" }).click();
  await expect(page.getByRole("alert")).toContainText("This view could not be loaded: CanvasPanel");
});

test("the views a start did not draw are fetched after it, before they are opened", async ({
  page,
}) => {
  const fetched = [/\/assets\/CanvasPanel-/, /\/assets\/SettingsDialog-/].map((chunk) =>
    page.waitForResponse((response) => chunk.test(response.url()) && response.ok()),
  );
  await openPlainSpace(page);
  await Promise.all(fetched);
  // Nothing opened them: the idle preload did.
  await expect(page.locator(".panel-canvas, .canvas-gallery")).toHaveCount(0);
  await page.getByRole("button", { name: "Open canvases" }).click();
  await expect(page.getByLabel("New canvas name")).toBeVisible();
});
