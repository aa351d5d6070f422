// The language menu of the settings shows every language whole, wherever its button sits: the
// section scrolls on its own and clips what leaves it, and the longer Russian and Kazakh texts
// put the button near the section's bottom edge.
import { expect, test, type Page } from "@playwright/test";
import { seedPlainSpace } from "./plainSpace";

const SHOTS = process.env.MIVO_SHOTS;
const OPTIONS = ["English", "Қазақша", "Qazaqsha", "Русский"];

async function openInterface(page: Page, language: string, library?: string): Promise<void> {
  await seedPlainSpace(page);
  await page.evaluate((language) => localStorage.setItem("mivo:language", language), language);
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
  // On a phone the settings are reached from the Library.
  if (library) await page.getByRole("button", { name: library }).click();
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item").nth(2).click();
  await expect(page.locator('[data-block="language"]')).toBeVisible();
}

for (const [width, height, language, atBottom, library] of [
  [1280, 800, "ru", false],
  [1280, 800, "kk-Cyrl", false],
  [360, 640, "kk-Latn", true, "Kitapkhana"],
] as const) {
  test(`${width}×${height} in ${language}${atBottom ? ", the button at the section's bottom edge" : ""}: every language is shown whole and can be chosen`, async ({
    browser,
  }) => {
    const phone = width < 700;
    const context = await browser.newContext({
      viewport: { width, height },
      hasTouch: phone,
      isMobile: phone,
    });
    const page = await context.newPage();
    await openInterface(page, language, library);
    const button = page.locator(".settings-dropdown-button");
    if (atBottom)
      await button.evaluate((b) => {
        const section = b.closest(".settings-content")!;
        section.scrollTop +=
          b.getBoundingClientRect().bottom - section.getBoundingClientRect().bottom - 2;
      });
    await button.click();
    const options = page.getByRole("option");
    await expect(options).toHaveText(OPTIONS);
    // Whole inside the section, and each is what a press at its middle reaches.
    const seen = await options.evaluateAll((items) => {
      const frame = items[0]!.closest(".settings-content")!.getBoundingClientRect();
      return items.map((item) => {
        const box = item.getBoundingClientRect();
        const inside =
          box.top >= frame.top &&
          box.bottom <= frame.bottom &&
          box.left >= frame.left &&
          box.right <= frame.right;
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return inside && hit === item;
      });
    });
    expect(seen).toEqual(OPTIONS.map(() => true));
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/language-menu-${width}-${language}.png` });
    const next = language === "ru" ? "English" : "Русский";
    await options.filter({ hasText: next }).click();
    await expect(button).toHaveText(next);
    await context.close();
  });
}
