import { expect, test, type Page } from "@playwright/test";
import { seedPlainSpace } from "./plainSpace";

const dialog = (page: Page) => page.getByRole("dialog", { name: "Daily reminder" });

async function reload(page: Page) {
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
}

test("the reminder written in settings shows after a reload until dismissed, not again that day", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedPlainSpace(page);
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Daily reminder" }).click();
  const field = page.getByRole("textbox", { name: "Daily reminder" });
  await field.pressSequentially(" Stretch\nDrink water");
  await expect(field).toHaveValue(" Stretch\nDrink water");
  await expect(page.getByText("20 of 400 characters")).toBeVisible();
  await page.keyboard.press("Escape");

  await reload(page);
  await expect(dialog(page)).toBeVisible();
  await expect(dialog(page).locator(".daily-reminder-text")).toHaveText(" Stretch\nDrink water");
  // Left open, it is shown again after the next reload.
  await reload(page);
  await expect(dialog(page)).toBeVisible();
  await expect(page.getByRole("button", { name: "OK" })).toBeFocused();
  await page.getByRole("button", { name: "OK" }).click();
  await expect(dialog(page)).toHaveCount(0);
  const shown = await page.evaluate(() =>
    localStorage.getItem("mivo-daily-reminder-shown:default"),
  );
  expect(shown).toMatch(/^\d{4}-\d{2}-\d{2}$/);

  await reload(page);
  await expect(page.locator(".view-switcher")).toBeVisible();
  await expect(dialog(page)).toHaveCount(0);
});

test("the shell's calendar draws its toolbar in the scene header", async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "Open calendar" }).click();
  await expect(page.locator(".scene-header .scene-tools .calendar-toolbar")).toBeVisible();
  await expect(page.locator(".calendar-panel > .calendar-toolbar")).toHaveCount(0);
  await expect(page.locator(".calendar-stage")).toBeVisible();
});

test("on a phone, Back dismisses the reminder and records the day", async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 800 });
  await seedPlainSpace(page);
  // On a phone the settings are reached from the Library.
  await page.getByRole("button", { name: "Library" }).click();
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Daily reminder" }).click();
  await page.getByRole("textbox", { name: "Daily reminder" }).fill("Breathe");
  await page.keyboard.press("Escape");
  await reload(page);
  await expect(dialog(page)).toBeVisible();
  const back = () =>
    page.evaluate(() =>
      (window as unknown as { __mivoHandleBack?: () => boolean }).__mivoHandleBack?.(),
    );
  expect(await back()).toBe(true);
  await expect(dialog(page)).toHaveCount(0);
  const shown = await page.evaluate(() =>
    localStorage.getItem("mivo-daily-reminder-shown:default"),
  );
  expect(shown).toMatch(/^\d{4}-\d{2}-\d{2}$/);
});
