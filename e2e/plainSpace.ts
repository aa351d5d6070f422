import { expect, type Page } from "@playwright/test";

/** A registry without envelopes: a plain space, as an installation from before encryption has. */
export async function seedPlainSpace(page: Page): Promise<void> {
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
