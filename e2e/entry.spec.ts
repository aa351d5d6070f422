import { expect, test } from "@playwright/test";

test.use({ colorScheme: "light" });

test("the first frame is dark when mivo:theme is dark", async ({ page }) => {
  // Runs before any script of the page: stores the choice and watches the very first frame.
  await page.addInitScript(() => {
    localStorage.setItem("mivo:theme", "dark");
    const w = window as unknown as { firstFrame: Promise<[string | null, string]> };
    w.firstFrame = new Promise((resolve) =>
      requestAnimationFrame(() =>
        resolve([
          document.documentElement.getAttribute("data-theme"),
          getComputedStyle(document.documentElement).backgroundColor,
        ]),
      ),
    );
  });
  await page.goto("/");
  const [theme, background] = await page.evaluate(
    () => (window as unknown as { firstFrame: Promise<[string | null, string]> }).firstFrame,
  );
  expect(theme).toBe("dark");
  expect(background).toBe("rgb(25, 24, 23)");
  await expect(page.locator("#root > *").first()).toBeVisible();
});

test("a page without #root mounts nothing and records the crash", async ({ page }) => {
  await page.route("**/", async (route) => {
    const response = await route.fetch();
    const html = (await response.text()).replace('<div id="root"></div>', "");
    await route.fulfill({ response, body: html });
  });
  const errors: string[] = [];
  page.on("pageerror", (err) => errors.push(err.message));
  await page.goto("/");
  await expect.poll(() => errors).toEqual(["#root not found"]);
  const crash = await page.evaluate(() => localStorage.getItem("mivo:last-crash"));
  expect(crash?.split("\n")[1]).toBe("Error: #root not found");
  expect(await page.evaluate(() => document.body.childElementCount)).toBe(0);
});

test("a browser tab is marked as no desktop shell", async ({ page }) => {
  await page.goto("/");
  await expect(page.locator("#root > *").first()).toBeVisible();
  expect(await page.evaluate(() => document.documentElement.dataset.shell)).toBe("none");
});
