// A password change or a PIN removal that the page has said is done survives a browser killed at
// that very moment: the next start opens with the new password, and without the PIN. Local storage
// reaches the disk seconds after the page, so without a kept copy the old state would come back.
import { expect, test, type Page } from "@playwright/test";
import { localFirstRun, PASSWORD } from "./fixtures/firstRun";
import { KillableBrowser } from "./fixtures/killableBrowser";
import { seedPlainSpace } from "./plainSpace";

test.describe.configure({ timeout: 240_000 });

const NEXT = "purple elephant umbrella";
const SHOTS = process.env.MIVO_SHOTS;

let browser: KillableBrowser;

test.beforeEach(({ baseURL }) => {
  browser = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
});
test.afterEach(async () => {
  await browser.dispose();
});

async function openSpaceSettings(page: Page): Promise<void> {
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Space" }).click();
}

/** A plain space given its own password through the settings; answers the page left open. */
async function passwordSpace(seeded: Page): Promise<Page> {
  await seedPlainSpace(seeded);
  // Closed in order, so that the seeded registry is on disk as an old installation's is.
  await browser.closed();
  const page = await browser.launch();
  await page.goto("/");
  await openSpaceSettings(page);
  await page.getByRole("button", { name: "Set password" }).click();
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Lock", exact: true }).click();
  await page.getByRole("button", { name: "Saved — restart" }).click();
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible();
  return page;
}

const changeVault = async (page: Page) => {
  await localFirstRun(page);
  await openSpaceSettings(page);
  await page.getByRole("button", { name: "Change password" }).click();
  await page.getByLabel("Current").fill(PASSWORD);
  await page.getByLabel("New", { exact: true }).fill(NEXT);
  await page.getByLabel("Repeat password").fill(NEXT);
  return [page, page.getByRole("button", { name: "Save" })] as const;
};

const resetVault = async (page: Page) => {
  const phrase = await localFirstRun(page);
  await openSpaceSettings(page);
  await page.getByRole("button", { name: "Reset password with recovery code" }).click();
  await page.getByLabel("Recovery code").fill(phrase);
  await page.getByLabel("New password").fill(NEXT);
  await page.getByLabel("Repeat password").fill(NEXT);
  return [page, page.getByRole("button", { name: "Save" })] as const;
};

const changeSpace = async (seeded: Page) => {
  const page = await passwordSpace(seeded);
  await openSpaceSettings(page);
  await page.getByRole("button", { name: "Change password" }).click();
  await page.getByLabel("Current").fill(PASSWORD);
  await page.getByLabel("New", { exact: true }).fill(NEXT);
  return [page, page.getByRole("button", { name: "Change", exact: true })] as const;
};

for (const [name, prepare, done, field] of [
  [
    "the vault's password changed in the settings",
    changeVault,
    "Local vault password changed.",
    "Local password",
  ],
  [
    "the vault's password reset by its recovery code",
    resetVault,
    "Local vault password changed.",
    "Local password",
  ],
  [
    "a space's own password changed in the settings",
    changeSpace,
    "Password changed. The recovery phrase is unchanged.",
    "Password",
  ],
] as const) {
  test(`a browser killed as soon as ${name} is said done opens with the new password`, async () => {
    const [opened, confirm] = await prepare(await browser.launch());
    await browser.killAsShown(opened, done, confirm);

    const page = await browser.launch();
    await page.goto("/");
    await page.getByLabel(field, { exact: true }).fill(NEXT);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await expect(page.getByTestId("app")).toBeVisible();
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/password-kill-${field}.png` });
  });
}

test("a browser killed as soon as the PIN is said removed starts without it", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  await openSpaceSettings(page);
  const pin = page.locator("[data-block=pin] input");
  await pin.fill("2468");
  await page.getByRole("button", { name: "Enable" }).click();
  await expect(page.getByText("PIN set")).toBeVisible();
  await page.getByRole("button", { name: "Remove PIN" }).click();
  await pin.fill("2468");
  await browser.killAsShown(
    page,
    "PIN removed",
    page.getByRole("button", { name: "Remove", exact: true }),
  );

  page = await browser.launch();
  await page.goto("/");
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible();
  await expect(page.getByText("App is locked.")).toHaveCount(0);
});
