// Choices made in the settings survive a browser killed right after them: local storage reaches
// the disk seconds after a write, so the kill lands before it does.
import { expect, test, type Page } from "@playwright/test";
import { localFirstRun, PASSWORD } from "./fixtures/firstRun";
import { KillableBrowser } from "./fixtures/killableBrowser";

test.describe.configure({ timeout: 180_000 });

const SHOTS = process.env.MIVO_SHOTS;

// Each choice of the Interface section: the stored key, the value chosen, and what chooses it.
const CHOICES = [
  ["mivo:hiddenViews", '["kanban"]', "button", "Kanban"],
  ["mivo:theme", "dark", "radio", "Dark"],
  ["mivo:editorMode", "source", "radio", "Plain Markdown"],
  ["mivo:externalImages", "load", "radio", "Always"],
  ["mivo:calendar-system", "hijri", "radio", "Hijri"],
  ["mivo:weekStart", "sunday", "radio", "Sunday"],
  ["mivo:calendarViews.v3", '["day","3day","week","month"]', "button", "Year"],
  ["mivo:language", "ru", "option", "Русский"],
] as const;

let browser: KillableBrowser;

test.beforeEach(({ baseURL }) => {
  browser = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
});
test.afterEach(async () => {
  await browser.dispose();
});

/** The keys whose copies have reached IndexedDB, where a crash cannot take them. */
async function keptKeys(page: Page): Promise<string[]> {
  return page.evaluate(async () =>
    // Opened only once the page has made it: an open of a missing database would make it bare.
    !(await indexedDB.databases()).some((d) => d.name === "mivo:records")
      ? []
      : new Promise<string[]>((resolve, reject) => {
          const open = indexedDB.open("mivo:records");
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const db = open.result;
            if (!db.objectStoreNames.contains("copies")) {
              db.close();
              resolve([]);
              return;
            }
            const keys = db.transaction("copies").objectStore("copies").getAllKeys();
            keys.onsuccess = () => {
              db.close();
              resolve(keys.result.map(String));
            };
            keys.onerror = () => reject(keys.error);
          };
        }),
  );
}

/** Kills the browser once `keys` have their copies, starts it again and opens the space. */
async function killOnceKept(page: Page, keys: readonly string[]): Promise<Page> {
  await expect.poll(() => keptKeys(page)).toEqual(expect.arrayContaining([...keys]));
  browser.kill();
  await browser.closed();
  const next = await browser.launch();
  await next.goto("/");
  await next.getByLabel("Local password").fill(PASSWORD);
  await next.getByRole("button", { name: "Open", exact: true }).click();
  await expect(next.getByTestId("app")).toBeVisible({ timeout: 60_000 });
  return next;
}

test("every choice of the Interface section survives a browser killed right after it", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  await page.locator(".settings-trigger").first().click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.locator(".settings-nav-item", { hasText: "Interface" }).click();
  for (const [, , role, name] of CHOICES) {
    if (role === "option") await dialog.locator(".settings-dropdown-button").click();
    await dialog.getByRole(role, { name, exact: true }).click();
  }
  await expect(page.getByRole("dialog", { name: "Настройки" })).toBeVisible();
  // The kill waits for the copies alone: local storage has not flushed them yet.
  await expect
    .poll(() => keptKeys(page))
    .toEqual(expect.arrayContaining(CHOICES.map(([key]) => key)));
  browser.kill();
  await browser.closed();

  page = await browser.launch();
  await page.goto("/");
  // The lock screen is already in the chosen language and theme.
  await expect(page.getByText("Этот локальный сейф защищён паролем.")).toBeVisible();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect(page.locator("html")).toHaveAttribute("lang", "ru-RU");
  await page.getByLabel("Локальный пароль").fill(PASSWORD);
  await page.getByRole("button", { name: "Открыть", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible({ timeout: 60_000 });
  const stored = await page.evaluate(
    (keys) => keys.map((key) => localStorage.getItem(key)),
    CHOICES.map(([key]) => key),
  );
  expect(stored).toEqual(CHOICES.map(([, value]) => value));

  await page.locator(".settings-trigger").first().click();
  const settings = page.getByRole("dialog", { name: "Настройки" });
  await settings.locator(".settings-nav-item", { hasText: "Интерфейс" }).click();
  for (const [name, on] of [
    ["Канбан", "false"],
    ["Год", "false"],
  ] as const)
    await expect(settings.getByRole("button", { name, exact: true })).toHaveAttribute(
      "aria-pressed",
      on,
    );
  for (const name of ["Тёмная", "Обычный Markdown", "Всегда", "Хиджра", "Воскресенье"])
    await expect(settings.getByRole("radio", { name, exact: true })).toHaveAttribute(
      "aria-checked",
      "true",
    );
  await expect(settings.locator(".settings-dropdown-button")).toHaveText("Русский");
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/settings-after-kill.png` });
});

test("the notes' order, reading mode and a hidden panel survive a browser killed right after them", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  await page.getByRole("button", { name: "New note" }).first().click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Trip");
  await page.getByRole("button", { name: "Note order" }).click();
  await page.getByRole("menuitemradio", { name: "Alphabetical" }).click();
  await page.getByRole("button", { name: "Reading mode" }).click();
  await page.getByRole("button", { name: "Hide left panel" }).click();
  const chosen = [
    ["mivo:noteSort", "title"],
    ["mivo:readingMode", "true"],
  ] as const;
  const keys = [...chosen.map(([key]) => key), "mivo:hiddenPanels"];
  const hidden = await page.evaluate(() => localStorage.getItem("mivo:hiddenPanels"));
  expect(JSON.parse(hidden!)).toContain("tags");
  page = await killOnceKept(page, keys);
  const stored = await page.evaluate((all) => all.map((key) => localStorage.getItem(key)), keys);
  expect(stored).toEqual([...chosen.map(([, value]) => value), hidden]);
  await page.getByRole("button", { name: "Note order" }).click();
  await expect(page.getByRole("menuitemradio", { name: "Alphabetical" })).toHaveAttribute(
    "aria-checked",
    "true",
  );
});

test("the calendar's scale and shelves and a folded project group survive a browser killed right after them", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  await page.getByRole("button", { name: "New project" }).click();
  await page.getByLabel("Project name").fill("Garden");
  await page.getByRole("button", { name: "Create" }).click();
  await page.locator(".project-seam").first().hover();
  await page.locator(".project-seam-chip").click();
  await page.getByLabel("Group name").fill("Outside");
  await page.keyboard.press("Enter");
  const group = page.locator(".project-group-header");
  await group.click();
  await expect(group).toHaveAttribute("aria-expanded", "false");
  await page.getByRole("button", { name: "Open calendar" }).click();
  const scales = page.getByRole("group", { name: "Calendar view" });
  await scales.getByRole("button", { name: "Month" }).click();
  await page.getByRole("button", { name: "Overdue" }).click();
  await page.getByRole("button", { name: "No date" }).click();
  const chosen = [
    ["mivo:collapsedProjectGroups", '["Outside"]'],
    ["mivo-calendar-view", "month"],
    ["mivo-calendar-overdue-open", "true"],
    ["mivo-calendar-unscheduled-open", "true"],
  ] as const;
  const keys = chosen.map(([key]) => key);
  page = await killOnceKept(page, keys);
  const stored = await page.evaluate((all) => all.map((key) => localStorage.getItem(key)), keys);
  expect(stored).toEqual(chosen.map(([, value]) => value));
  await expect(page.locator(".project-group-header")).toHaveAttribute("aria-expanded", "false");
  await page.getByRole("button", { name: "Open calendar" }).click();
  for (const [scope, name] of [
    [page.getByRole("group", { name: "Calendar view" }), "Month"],
    [page, "Overdue"],
    [page, "No date"],
  ] as const)
    await expect(scope.getByRole("button", { name, exact: true })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
});

test("a folded heading and the reminder shown today survive a browser killed right after them", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Daily reminder" }).click();
  await page.getByRole("textbox", { name: "Daily reminder" }).fill("Breathe");
  await page.keyboard.press("Escape");
  const reminder = (p: Page) => p.getByRole("dialog", { name: "Daily reminder" });
  // A focus checks whether the reminder is due, as a return to the window does.
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await reminder(page).getByRole("button", { name: "OK" }).click();
  await expect(reminder(page)).toHaveCount(0);

  await page.getByRole("button", { name: "New note" }).first().click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Trip\n\nTickets\n\n# Packing\n\nSocks");
  await page.locator(".cm-fold-head", { hasText: "Trip" }).locator(".cm-fold-chevron").click();
  await expect(page.locator(".cm-fold-head-folded")).toHaveText(/Trip/);
  const stored = () =>
    page.evaluate(() =>
      Object.keys(localStorage)
        .filter((k) => k.startsWith("mivo:folds:") || k.startsWith("mivo-daily-reminder-shown:"))
        .sort()
        .map((k) => [k, localStorage.getItem(k)]),
    );
  await expect.poll(async () => (await stored()).length).toBe(2);
  const before = await stored();
  page = await killOnceKept(
    page,
    before.map(([key]) => key!),
  );
  expect(await stored()).toEqual(before);
  await expect(reminder(page)).toHaveCount(0);
  await page.getByRole("listitem").filter({ hasText: "Trip" }).click();
  await expect(page.locator(".cm-fold-head-folded")).toHaveText(/Trip/);
  await expect(page.locator(".cm-content")).toContainText("Packing");
  await expect(page.locator(".cm-content")).not.toContainText("Tickets");
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/fold-after-kill.png` });
});
