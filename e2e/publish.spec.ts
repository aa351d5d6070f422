import { expect, test, type Page } from "@playwright/test";
import { startFakeServices, type FakeServices } from "../tools/fake-services/src/index";
import { KillableBrowser } from "./fixtures/killableBrowser";
import { newNote, seedPlainSpace } from "./plainSpace";

// Publishing from the real page against the fake service, through hand-made sync settings.

let fake: FakeServices;
test.beforeAll(async () => {
  fake = await startFakeServices();
});
test.afterAll(() => fake.close());

/** A plain space whose sync settings publish as `token`. */
async function publisher(page: Page, token: string): Promise<void> {
  await seedPlainSpace(page);
  await page.evaluate(
    ([url, t]) =>
      localStorage.setItem("mivo:sync", JSON.stringify({ url, token: t, enabled: true })),
    [fake.syncUrl, token],
  );
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
}

const dialog = (page: Page) => page.getByRole("dialog", { name: "Publish note" });

async function openDialog(page: Page): Promise<void> {
  await page
    .locator(".note-tools")
    .getByRole("button", { name: /publish|publication/i })
    .click();
  await expect(dialog(page)).toBeVisible();
}

test("a note is published with coloured code and a link, updated, removed by a moderator and revoked", async ({
  page,
}) => {
  await publisher(page, `e2e-publisher-${Date.now()}`);

  await newNote(page, "# Target\nthe other page");
  await openDialog(page);
  await expect(dialog(page).getByRole("link", { name: "Publishing rules" })).toHaveAttribute(
    "rel",
    "noopener noreferrer",
  );
  await dialog(page).getByRole("button", { name: "Publish", exact: true }).click();
  await expect(dialog(page).getByText("Published snapshot is up to date")).toBeVisible();
  const targetUrl = await dialog(page).getByLabel("Public link").inputValue();
  await dialog(page).getByRole("button", { name: "Close" }).click();

  await newNote(page, "# Source\n```js\nconst x = 1;\n```\n\nSee [[Target]].");
  await openDialog(page);
  await dialog(page).getByRole("button", { name: "Publish", exact: true }).click();
  const link = dialog(page).getByLabel("Public link");
  await expect(link).toHaveValue(/\/p\//);
  const url = await link.inputValue();
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await dialog(page).getByRole("button", { name: "Copy" }).click();
  await expect(dialog(page).getByRole("button", { name: "Copied" })).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(url);

  const pub = await page.context().newPage();
  await pub.goto(url);
  await expect(pub.locator("pre code span.tok-keyword")).toHaveText("const");
  await expect(pub.locator("article a")).toHaveAttribute("href", targetUrl);
  expect(await pub.locator("script").count()).toBe(0);
  await pub.close();

  await dialog(page).getByRole("button", { name: "Close" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(" More.");
  await openDialog(page);
  await expect(dialog(page).getByText("There are unpublished changes")).toBeVisible();
  await dialog(page).getByRole("button", { name: "Update snapshot" }).click();
  await expect(dialog(page).getByText("Published snapshot is up to date")).toBeVisible();
  await expect(dialog(page).getByRole("button", { name: "Snapshot is up to date" })).toBeDisabled();
  await dialog(page).getByRole("button", { name: "Close" }).click();

  const slug = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
  fake.publishing.removeByModerator(slug, "spam");
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect(
    page.getByRole("button", { name: "Publication removed by moderator" }),
  ).toBeVisible();
  await openDialog(page);
  await expect(dialog(page).getByText("Publication removed by moderator")).toBeVisible();
  await expect(dialog(page).getByText("Reason: spam")).toBeVisible();
  await expect(dialog(page).getByRole("button", { name: "Publication removed" })).toBeDisabled();
  await dialog(page).getByRole("button", { name: "Close" }).click();
  (fake.publishing.page(slug) as { removed: unknown }).removed = null;
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect(page.getByRole("button", { name: "Manage note publication" })).toBeVisible();

  await openDialog(page);
  const revoke = dialog(page).getByRole("button", { name: "Revoke link" });
  await revoke.click();
  await expect(dialog(page).getByRole("button", { name: "Revoke it?" })).toBeVisible();
  await expect(dialog(page).getByRole("button", { name: "Revoke link" })).toBeVisible({
    timeout: 7_000,
  });
  await revoke.click();
  await dialog(page).getByRole("button", { name: "Revoke it?" }).click();
  await expect(dialog(page)).toBeHidden();
  expect(fake.publishing.page(slug)).toBeUndefined();
  await expect(page.getByRole("button", { name: "Publish note" })).toBeVisible();
});

test("a note whose page went elsewhere (revoked on another device) is published anew on update", async ({
  page,
}) => {
  const token = `e2e-publisher-gone-${Date.now()}`;
  await publisher(page, token);
  await newNote(page, "# Gone\nits page goes");
  await openDialog(page);
  await dialog(page).getByRole("button", { name: "Publish", exact: true }).click();
  await expect(dialog(page).getByText("Published snapshot is up to date")).toBeVisible();
  const url = await dialog(page).getByLabel("Public link").inputValue();
  await dialog(page).getByRole("button", { name: "Close" }).click();

  const slug = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
  const gone = await fetch(`${fake.origin}/api/published/${encodeURIComponent(slug)}`, {
    method: "DELETE",
    headers: { authorization: `Bearer ${token}` },
  });
  expect(gone.ok).toBe(true);
  await openDialog(page);
  await expect(dialog(page).getByText("There are unpublished changes")).toBeVisible();
  await dialog(page).getByRole("button", { name: "Update snapshot" }).click();
  await expect(dialog(page).getByText("Published snapshot is up to date")).toBeVisible();
  const again = await dialog(page).getByLabel("Public link").inputValue();
  expect(again).not.toBe(url);
  expect((await fetch(again)).status).toBe(200);
});

test("a page whose note was deleted anyway, the browser killed at once, is withdrawn at the next start", async ({
  baseURL,
}) => {
  test.setTimeout(240_000);
  const browser = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
  try {
    const token = `e2e-publisher-killed-${Date.now()}`;
    let page = await browser.launch();
    await publisher(page, token);
    await newNote(page, "# Secret page\nto be deleted");
    await openDialog(page);
    await dialog(page).getByRole("button", { name: "Publish", exact: true }).click();
    await expect(dialog(page).getByText("Published snapshot is up to date")).toBeVisible();
    const url = await dialog(page).getByLabel("Public link").inputValue();
    const slug = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
    await dialog(page).getByRole("button", { name: "Close" }).click();
    // A clean close: the space and the settings are on disk before anything is killed.
    await browser.closed();

    page = await browser.launch();
    await page.goto("/");
    await expect(page.getByTestId("app")).toBeVisible();
    await page.locator(".note-row", { hasText: "Secret page" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
    await page.locator(".library-row", { hasText: "Trash" }).click();
    const row = page.locator(".note-row", { hasText: "Secret page" });
    await expect(row).toBeVisible();

    fake.failHttp("/api/published", { status: 503 }, token);
    // Killed in the task that takes the note off the screen: the purge has happened by then.
    let killed = false;
    await page.exposeFunction("mivoPurged", () => {
      killed = true;
      browser.kill();
      return new Promise(() => {});
    });
    await page.evaluate(() => {
      const shown = () =>
        [...document.querySelectorAll(".note-row")].some((r) =>
          r.textContent?.includes("Secret page"),
        );
      new MutationObserver(() => {
        if (shown()) return;
        (window as unknown as { mivoPurged(): void }).mivoPurged();
        for (const until = Date.now() + 60_000; Date.now() < until;);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await row.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete permanently" }).click();
    const confirm = page
      .getByRole("button", { name: "Delete anyway" })
      .click()
      .catch(() => {});
    await expect.poll(() => killed, { timeout: 60_000 }).toBe(true);
    await browser.closed();
    await confirm;
    expect(fake.publishing.page(slug)).toBeDefined();

    fake.failHttp("/api/published", null, token);
    page = await browser.launch();
    await page.goto("/");
    await expect(page.getByTestId("app")).toBeVisible();
    await expect.poll(() => fake.publishing.page(slug), { timeout: 30_000 }).toBeUndefined();
    expect((await fetch(url)).status).toBe(404);
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem("mivo:pendingRevocations")))
      .toBeNull();
  } finally {
    fake.failHttp("/api/published", null);
    await browser.dispose();
  }
});
