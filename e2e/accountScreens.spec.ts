import { expect, test, type Browser, type Page } from "@playwright/test";
import { CLOUD_API } from "@mivo/protocol";
import { startFakeServices, type FakeServices } from "../tools/fake-services/src/index";
import { localFirstRun, PASSWORD as LOCAL_PASSWORD } from "./fixtures/firstRun";
import { KillableBrowser } from "./fixtures/killableBrowser";
import { deletionBlocked, goingAway } from "./fixtures/pageGoingAway";

// The real page against the fake account service, on the port the test build was pointed at:
// two browser profiles stand for two devices.

const PASSWORD = "correct horse battery staple";
const port = Number(
  process.env.MIVO_E2E_CLOUD_PORT ?? Number(process.env.MIVO_E2E_PORT ?? "4681") + 90,
);
const SHOTS = process.env.MIVO_SCREENSHOTS;

let fake: FakeServices | null = null;
const startFake = async () => {
  fake = await startFakeServices({ port });
  return fake;
};
test.beforeAll(startFake);
test.afterAll(async () => {
  await fake?.close();
});
test.describe.configure({ mode: "serial" });

async function shot(page: Page, name: string) {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

async function signUp(page: Page): Promise<string> {
  return (await signUpWithPhrase(page)).id;
}

async function signUpWithPhrase(page: Page): Promise<{ id: string; phrase: string }> {
  await page.goto("/");
  await page.getByRole("button", { name: "Create a Mivo account" }).click();
  await page.getByLabel("Choose a login").fill("ann");
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Continue" }).click();
  const phrase = (await page.locator(".recovery-phrase").textContent())!.trim();
  const id = (await page.locator(".cloud-code-text").first().textContent())!.trim();
  await shot(page, "phrase");
  await page.getByLabel("Repeat the phrase").fill(phrase);
  await page.getByRole("button", { name: "Start Mivo" }).click();
  await expect(page.getByTestId("app")).toBeVisible();
  return { id, phrase };
}

async function writeNote(page: Page, text: string) {
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type(text);
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText(text.split("\n")[0]!);
  await page.waitForTimeout(800);
}

async function signIn(page: Page, id: string) {
  await page.goto("/");
  await shot(page, "choose");
  await page.getByRole("button", { name: "I already use Mivo" }).click();
  await page.getByLabel("Sign-in ID").fill(id);
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await shot(page, "signin");
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible();
}

/** Makes an account space from the switcher; the page reloads into it. */
async function addSpace(page: Page, name: string) {
  await page.locator(".space-switcher-button").click();
  await page.getByRole("menuitem", { name: "Add space" }).click();
  await page.getByLabel("Name").fill(name);
  await page.getByRole("button", { name: "Create" }).click();
  await page.getByPlaceholder("Password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.locator(".space-switcher-name")).toHaveText(name);
}

/** The names of the spaces a device lists, as stored. */
function listedSpaces(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    (JSON.parse(localStorage.getItem("mivo:spaces")!) as { name: string }[]).map((s) => s.name),
  );
}

/** Signs `a` up with a second space, Work, and `b` in beside it; answers the sign-in ID. */
async function withWorkOnBoth(a: Page, b: Page): Promise<string> {
  const id = await signUp(a);
  await addSpace(a, "Work");
  await signIn(b, id);
  await expect(b.locator(".space-switcher-name")).toHaveText("Space");
  expect(await listedSpaces(b)).toEqual(["Space", "Work"]);
  return id;
}

/** Deletes Work, the space `page` shows, for good; settles once the account no longer holds it. */
async function deleteWork(page: Page, id: string) {
  const held = fake!.accounts.findAccount(id)!.spaceIds.length;
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Space" }).click();
  await page.getByRole("button", { name: "Delete “Work”" }).click();
  await page.getByLabel("Type “Work” to confirm").fill("Work");
  await page.getByRole("button", { name: "Delete permanently" }).click();
  await expect.poll(() => fake!.accounts.findAccount(id)!.spaceIds.length).toBe(held - 1);
}

/**
 * Moves the local installation into a new account from the settings, which stay open at the
 * end of the move; answers the account's sign-in id.
 */
async function moveIntoNewAccount(page: Page, spaces: string[]): Promise<string> {
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Your name").fill("Ann");
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Continue" }).click();
  await expect(page.getByText(`Ready to move: ${spaces.join(", ")}`)).toBeVisible();
  await expect(page.locator(".recovery-phrase")).toBeVisible();
  await shot(page, "migration-plan");
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Save backup and move" }).click();
  await download;
  await expect(
    page.getByText(`${spaces.length} moved. Check them on another device before you finish.`),
  ).toBeVisible();
  return page.evaluate(
    () => JSON.parse(localStorage.getItem("mivo:cloud")!).account.publicId as string,
  );
}

async function device(browser: Browser) {
  const context = await browser.newContext();
  return { context, page: await context.newPage() };
}

test("an account made on one device opens on another, offline too, and survives being signed out", async ({
  browser,
}) => {
  // Three devices and a dozen password derivations: long on a loaded machine.
  test.slow();
  const a = await device(browser);
  const id = await signUp(a.page);
  await writeNote(a.page, "Groceries\nmilk and bread");

  const b = await device(browser);
  await signIn(b.page, id);
  await expect(b.page.locator(".note-row", { hasText: "Groceries" })).toBeVisible({
    timeout: 20_000,
  });

  // Offline: the password opens against the envelope stored here; the phrase needs the service.
  await fake!.close();
  fake = null;
  await b.page.reload();
  await expect(b.page.getByRole("heading", { name: id })).toBeVisible();
  await shot(b.page, "unlock");
  await b.page.getByRole("button", { name: "Use recovery phrase" }).click();
  await b.page.getByLabel("twelve words separated by spaces").fill("one two three");
  await b.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(b.page.getByRole("alert")).toHaveText("The phrase needs a connection to Mivo.");
  await b.page.getByRole("button", { name: "Use password" }).click();
  await b.page.getByPlaceholder("Password").fill(PASSWORD);
  await b.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(b.page.getByTestId("app")).toBeVisible();
  await startFake();

  // The fake forgot everything when it stopped: sign A up again, and B in, for the device list.
  await a.context.close();
  await b.context.close();
  const a2 = await device(browser);
  const id2 = await signUp(a2.page);
  const b2 = await device(browser);
  await signIn(b2.page, id2);

  await a2.page.getByRole("button", { name: "Settings" }).first().click();
  const row = a2.page.locator(".cloud-device", { hasText: "active" });
  await expect(row).toHaveCount(1);
  await shot(a2.page, "account-settings");
  await row.getByRole("button", { name: "Sign out" }).click();
  await expect(row).toHaveCount(0);

  // B learns of it at its next call to the service.
  await b2.page.reload();
  await b2.page.getByPlaceholder("Password").fill(PASSWORD);
  await b2.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(b2.page.getByText("Signed out on this device")).toBeVisible({ timeout: 20_000 });
  await shot(b2.page, "session-bar");
  // The bar floats over the bottom right corner; the tasks' Archive and Trash stay reachable.
  for (const size of [
    { width: 1280, height: 800 },
    { width: 1440, height: 900 },
  ]) {
    await b2.page.setViewportSize(size);
    for (const name of ["Archive", "Trash"]) {
      const box = (await b2.page
        .locator(".tasks-shelf-buttons button", { hasText: name })
        .boundingBox())!;
      const hit = await b2.page.evaluate(
        ([x, y]) => document.elementFromPoint(x!, y!)?.closest("button")?.textContent ?? "",
        [box.x + box.width / 2, box.y + box.height - 2],
      );
      expect(hit, `${name} at ${size.width}×${size.height}`).toContain(name);
    }
  }
  await b2.page.setViewportSize({ width: 1280, height: 720 });
  if (SHOTS) {
    await b2.page.setViewportSize({ width: 390, height: 780 });
    await shot(b2.page, "session-bar-narrow");
    await b2.page.setViewportSize({ width: 1280, height: 720 });
  }
  await b2.page.getByRole("button", { name: "Sign in", exact: true }).click();
  const dialog = b2.page.getByRole("dialog", { name: "Sign in again" });
  await dialog.getByLabel("Password").fill("wrong password here");
  await dialog.getByRole("button", { name: "Sign in" }).click();
  await expect(dialog.getByRole("alert")).toHaveText("Incorrect password");
  await dialog.getByLabel("Password").fill(PASSWORD);
  await dialog.getByRole("button", { name: "Sign in" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(b2.page.getByText("Signed out on this device")).toHaveCount(0);
  await expect(b2.page.getByRole("button", { name: /Sync: connected/ })).toBeVisible({
    timeout: 20_000,
  });
  await a2.context.close();
  await b2.context.close();
});

test("a tab left on a space after another tab switched away still sends that space's notes where its other devices look", async ({
  browser,
}) => {
  test.slow();
  const a = await device(browser);
  const id = await signUp(a.page);
  const stay = await a.context.newPage();
  await stay.goto("/");
  await stay.getByPlaceholder("Password").fill(PASSWORD);
  await stay.getByRole("button", { name: "Open", exact: true }).click();
  await expect(stay.getByRole("button", { name: /Sync: connected/ })).toBeVisible({
    timeout: 20_000,
  });
  // The first tab makes a space and switches to it: the registry's active space is now that one.
  await addSpace(a.page, "Work");

  await stay.bringToFront();
  await expect(stay.locator(".space-switcher-name")).toHaveText("Space");
  await stay.getByRole("button", { name: "New note" }).click();
  await stay.locator(".panel-editor .cm-content").click();
  await stay.keyboard.type("Beta\nbody words");
  await expect(stay.locator(".note-row.selected .note-row-title")).toHaveText("Beta");

  const b = await device(browser);
  await signIn(b.page, id);
  await expect(b.page.locator(".space-switcher-name")).toHaveText("Space");
  await b.page.locator(".note-row", { hasText: "Beta" }).click({ timeout: 20_000 });
  await expect(b.page.locator(".panel-editor .cm-line")).toHaveText(["Beta", "body words"], {
    timeout: 20_000,
  });
  await a.context.close();
  await b.context.close();
});

test("a space deleted on one device leaves another that learned of it by saving a note", async ({
  browser,
}) => {
  test.slow();
  const a = await device(browser);
  const b = await device(browser);
  const id = await withWorkOnBoth(a.page, b.page);
  await deleteWork(a.page, id);

  // B's next note goes into the keyring over A's newer copy, which no longer holds Work.
  await writeNote(b.page, "Later\nstill here");
  await expect
    .poll(() => b.page.evaluate(() => localStorage.getItem("mivo:spaceQuarantine") ?? ""))
    .toContain("Work");
  await b.page.reload();
  await b.page.getByPlaceholder("Password").fill(PASSWORD);
  await b.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(b.page.locator(".note-row", { hasText: "Later" })).toBeVisible();
  expect(await listedSpaces(b.page)).toEqual(["Space"]);
  await b.page.locator(".space-switcher-button").click();
  await expect(b.page.getByRole("menuitemradio")).toHaveText(["Space"]);
  await a.context.close();
  await b.context.close();
});

test("a space deleted on one device stays gone from another killed as its switcher takes it away", async ({
  browser,
  baseURL,
}) => {
  test.slow();
  const a = await device(browser);
  const killable = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
  try {
    let page = await killable.launch();
    await deleteWork(a.page, await withWorkOnBoth(a.page, page));

    // The switcher takes the newer keyring and adopts it; the browser dies as Work leaves the list.
    await killable.killAsGone(
      page,
      ".space-switcher-list",
      "Work",
      page.locator(".space-switcher-button"),
    );

    page = await killable.launch();
    await page.goto("/");
    await page.getByPlaceholder("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await expect(page.getByTestId("app")).toBeVisible();
    expect(await listedSpaces(page)).toEqual(["Space"]);
    expect(await page.evaluate(() => localStorage.getItem("mivo:spaceQuarantine"))).toContain(
      "Work",
    );
  } finally {
    await killable.dispose();
    await a.context.close();
  }
});

test("a space deleted on one device stays gone from another killed while adoption retries its own deletion", async ({
  browser,
  baseURL,
}) => {
  test.slow();
  const a = await device(browser);
  const killable = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
  let account = "";
  try {
    let page = await killable.launch();
    const id = await withWorkOnBoth(a.page, page);
    account = fake!.accounts.findAccount(id)!.profile.id;
    // A deletion of this device's own that the service refuses stays queued for adoption to retry.
    await addSpace(page, "Old");
    fake!.failHttp(CLOUD_API.docs, { status: 503 }, account);
    await page.locator(".settings-trigger").first().click();
    await page.locator(".settings-nav-item", { hasText: "Space" }).click();
    await page.getByRole("button", { name: "Delete “Old”" }).click();
    await page.getByLabel("Type “Old” to confirm").fill("Old");
    await page.getByRole("button", { name: "Delete permanently" }).click();
    await expect(page.getByText("could not be removed from the account")).toBeVisible();
    fake!.failHttp(CLOUD_API.docs, null, account);
    await page.keyboard.press("Escape");
    await deleteWork(a.page, id);

    // The switcher keeps the keyring without Work; adoption waits on the retry when it dies.
    fake!.failHttp(CLOUD_API.docs, "hang", account);
    const held = () => fake!.requests.some((r) => r.path === CLOUD_API.docs && r.status === "hang");
    await page.locator(".space-switcher-button").click();
    await expect.poll(held).toBe(true);
    killable.kill();
    await killable.closed();
    fake!.failHttp(CLOUD_API.docs, null, account);

    page = await killable.launch();
    await page.goto("/");
    await page.getByPlaceholder("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    // Old goes in the same adoption as Work, after it. Adoption reloads the page, so a read can
    // meet the page between two documents: that read is only a "not yet".
    const meanwhile = (e: unknown) => `no page: ${String(e)}`;
    await expect.poll(() => listedSpaces(page).catch(meanwhile)).toEqual(["Space"]);
    await expect
      .poll(() =>
        page.evaluate(() => localStorage.getItem("mivo:spacesRemovedElsewhere")).catch(meanwhile),
      )
      .toBeNull();
  } finally {
    if (account) fake?.failHttp(CLOUD_API.docs, null, account);
    await killable.dispose();
    await a.context.close();
  }
});

test("a space only on this device blocks removing the notes and deleting the account", async ({
  browser,
}) => {
  const a = await device(browser);
  const id = await signUp(a.page);
  await writeNote(a.page, "Groceries\nmilk and bread");
  // The account's own space counts as only here until its first sync records its documents in
  // the keyring, the write after the one that made it.
  await expect
    .poll(() => fake!.accounts.findAccount(id)?.keyring?.revision ?? 0)
    .toBeGreaterThanOrEqual(2);
  await a.page.evaluate(() => {
    const spaces = JSON.parse(localStorage.getItem("mivo:spaces")!);
    spaces.push({ id: "01HZE2ELOCAL0000000000000A", name: "Local only", added: "t" });
    localStorage.setItem("mivo:spaces", JSON.stringify(spaces));
  });
  const before = await a.page.evaluate(() => localStorage.getItem("mivo:spaces"));
  const refusal =
    "These spaces are only on this device and are not in the cloud: Local only. Removing the notes would delete them for good. Export a backup first, or sign out keeping the notes here.";

  await a.page.getByRole("button", { name: "Settings" }).first().click();
  await a.page.getByRole("button", { name: "Sign out and remove notes from this device" }).click();
  const confirm = a.page.getByRole("alertdialog");
  await confirm.getByRole("textbox").fill(id);
  await confirm.getByRole("button", { name: "Remove" }).click();
  await expect(a.page.locator(".cloud-message")).toHaveText(refusal);
  // Only closing another page is a reason to press the action again.
  await expect(a.page.getByRole("button", { name: "Try again" })).toHaveCount(0);

  await a.page.getByRole("button", { name: "Delete account" }).click();
  await a.page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await a.page.getByRole("button", { name: "Delete permanently" }).click();
  await expect(a.page.locator(".cloud-message")).toHaveText(refusal);
  await shot(a.page, "refusal");

  expect(fake!.accounts.findAccount(id)).toBeTruthy();
  expect(await a.page.evaluate(() => localStorage.getItem("mivo:spaces"))).toBe(before);
  await a.page.keyboard.press("Escape");
  await expect(a.page.locator(".note-row", { hasText: "Groceries" })).toBeVisible();
  await a.context.close();
});

/** Signs `page` up and waits until its space is in the account, so that removing it is allowed. */
async function signUpSynced(page: Page): Promise<string> {
  const id = await signUp(page);
  await writeNote(page, "Groceries\nmilk and bread");
  await expect
    .poll(() => fake!.accounts.findAccount(id)?.keyring?.revision ?? 0)
    .toBeGreaterThanOrEqual(2);
  return id;
}

const CLOSE_OTHER_TABS = "Close other Mivo tabs and press “Try again”.";

/** Presses "Sign out and remove notes" in the open settings and confirms it with the account id. */
async function removeNotes(page: Page, id: string) {
  await page.getByRole("button", { name: "Sign out and remove notes from this device" }).click();
  const confirm = page.getByRole("alertdialog");
  await confirm.getByRole("textbox").fill(id);
  await confirm.getByRole("button", { name: "Remove" }).click();
}

// The two ways out that take every space off the device; `gone` tells whether the account is.
const WAYS_OUT = [
  {
    name: "removing the notes",
    accountGone: false,
    async start(page: Page, id: string) {
      await page.getByRole("button", { name: "Settings" }).first().click();
      await removeNotes(page, id);
    },
  },
  {
    name: "deleting the account",
    accountGone: true,
    async start(page: Page) {
      await page.getByRole("button", { name: "Settings" }).first().click();
      await page.getByRole("button", { name: "Delete account" }).click();
      await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
      await page.getByRole("button", { name: "Delete permanently" }).click();
    },
  },
];

/** The names of the page's databases of the space `spaceId`. */
function spaceDatabases(page: Page, spaceId: string): Promise<string[]> {
  return page.evaluate(
    async (id) =>
      (await indexedDB.databases()).map((d) => d.name!).filter((n) => n.startsWith(`mivo:${id}`)),
    spaceId,
  );
}

/** A device signed up and synced, its space open in a second tab too; the first is in front. */
async function openInTwoTabs(browser: Browser) {
  const a = await device(browser);
  const id = await signUpSynced(a.page);
  const space = await a.page.evaluate(() => localStorage.getItem("mivo:activeSpace")!);
  const other = await a.context.newPage();
  await other.goto("/");
  await other.getByPlaceholder("Password").fill(PASSWORD);
  await other.getByRole("button", { name: "Open", exact: true }).click();
  await expect(other.getByTestId("app")).toBeVisible();
  await a.page.bringToFront();
  return { a, id, space, other };
}

/** How many pages hold the space, as the page's own refusal counts them. */
function spaceHolders(page: Page, spaceId: string): Promise<number> {
  return page.evaluate(async (id) => {
    const { held = [] } = await navigator.locks.query();
    return new Set(held.filter((lock) => lock.name === `mivo:space:${id}`).map((l) => l.clientId))
      .size;
  }, spaceId);
}

/** The page is back at the start, its space gone from here, and the account gone or kept. */
async function leftNothingHere(page: Page, space: string, id: string, accountGone: boolean) {
  await expect(page.getByRole("button", { name: "I already use Mivo" })).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem("mivo:spaces"))).toBeNull();
  expect(await spaceDatabases(page, space)).toEqual([]);
  expect(Boolean(fake!.accounts.findAccount(id))).toBe(!accountGone);
}

for (const way of WAYS_OUT) {
  test(`${way.name} waits out a page going away that holds a database, then leaves nothing here`, async ({
    browser,
  }) => {
    test.slow();
    const a = await device(browser);
    const { wasBlocked } = await deletionBlocked(a.context);
    const id = await signUpSynced(a.page);
    const space = await a.page.evaluate(() => localStorage.getItem("mivo:activeSpace")!);
    const going = await goingAway(a.context, `mivo:${space}`);
    await way.start(a.page, id);
    await wasBlocked;
    await going.letGo();
    await leftNothingHere(a.page, space, id, way.accountGone);
    await a.context.close();
  });

  test(`${way.name} with the space open in another tab is refused before anything is deleted`, async ({
    browser,
  }) => {
    test.slow();
    const { a, id, space } = await openInTwoTabs(browser);
    const before = await spaceDatabases(a.page, space);
    const downloads: string[] = [];
    a.page.on("download", (download) => downloads.push(download.suggestedFilename()));

    await way.start(a.page, id);
    await expect(a.page.locator(".cloud-message")).toHaveText(CLOSE_OTHER_TABS);
    await shot(a.page, `refused-${way.accountGone ? "delete" : "remove"}`);
    expect(fake!.accounts.findAccount(id)).toBeTruthy();
    expect(downloads).toEqual([]);
    expect(await spaceDatabases(a.page, space)).toEqual(before);
    expect(await listedSpaces(a.page)).toEqual(["Space"]);
    // Nothing was closed either: the notes are still there to work on.
    await a.page.keyboard.press("Escape");
    await a.page.locator(".note-row", { hasText: "Groceries" }).click();
    await expect(a.page.locator(".panel-editor .cm-line")).toHaveText([
      "Groceries",
      "milk and bread",
    ]);
    await a.context.close();
  });

  test(`${way.name} refused for another tab goes ahead by “Try again” once that tab is closed`, async ({
    browser,
  }) => {
    test.slow();
    const { a, id, space, other } = await openInTwoTabs(browser);
    await way.start(a.page, id);
    await expect(a.page.locator(".cloud-message")).toHaveText(CLOSE_OTHER_TABS);
    const again = a.page.getByRole("button", { name: "Try again" });
    await expect(again).toBeEnabled();
    await shot(a.page, `refused-${way.accountGone ? "delete" : "remove"}-try-again`);

    await other.close();
    await expect.poll(() => spaceHolders(a.page, space)).toBe(1);
    await again.click();
    await leftNothingHere(a.page, space, id, way.accountGone);
    await a.context.close();
  });
}

test("a local installation moves into a new account, opens on another device, and goes back", async ({
  browser,
}) => {
  const a = await device(browser);
  await localFirstRun(a.page);
  await writeNote(a.page, "Groceries\nmilk and bread");

  const id = await moveIntoNewAccount(a.page, ["Space"]);

  const b = await device(browser);
  await signIn(b.page, id);
  await expect(b.page.locator(".note-row", { hasText: "Groceries" })).toBeVisible({
    timeout: 20_000,
  });

  await shot(a.page, "migration-done");
  await a.page.getByRole("button", { name: "Put the notes back on this device" }).click();
  await expect(a.page.getByTestId("app")).toHaveCount(0);
  // Signed out (notes kept), the space is sealed by the vault password it had before the move.
  await a.page.getByRole("button", { name: "Sign in as someone else" }).click();
  await a.page.getByLabel("Local password").fill(LOCAL_PASSWORD);
  await a.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(a.page.locator(".note-row", { hasText: "Groceries" })).toBeVisible();
  await a.context.close();
  await b.context.close();
});

test("a space moved into the account and never opened since is deleted from the account and here", async ({
  browser,
}) => {
  const a = await device(browser);
  await localFirstRun(a.page);
  await writeNote(a.page, "Groceries\nmilk and bread");
  await a.page.locator(".space-switcher-button").click();
  await a.page.getByRole("menuitem", { name: "Add space" }).click();
  await a.page.getByLabel("Name").fill("Work");
  await a.page.getByRole("button", { name: "Create" }).click();
  await a.page.getByLabel("Local password").fill(LOCAL_PASSWORD);
  await a.page.getByLabel("Local password").press("Enter");
  await expect(a.page.locator(".space-switcher-name")).toHaveText("Work");
  await writeNote(a.page, "Plans\nwork words");
  await a.page.locator(".space-switcher-button").click();
  await a.page.getByRole("menuitemradio", { name: "Space" }).click();
  await a.page.getByLabel("Local password").fill(LOCAL_PASSWORD);
  await a.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(a.page.locator(".space-switcher-name")).toHaveText("Space");

  const id = await moveIntoNewAccount(a.page, ["Space", "Work"]);
  expect(fake!.accounts.findAccount(id)!.spaceIds).toHaveLength(2);

  // Work has not been opened since it moved: only this device knows its documents.
  await a.page.locator(".settings-nav-item", { hasText: "Space" }).click();
  await a.page.getByRole("button", { name: "Delete “Work”" }).click();
  await a.page.getByLabel("Type “Work” to confirm").fill("Work");
  await a.page.getByRole("button", { name: "Delete permanently" }).click();
  await expect(a.page.locator(".spaces-name")).toHaveText(["Space — open"]);
  await expect(a.page.locator(".settings-error")).toHaveCount(0);
  await shot(a.page, "moved-space-deleted");
  expect(fake!.accounts.findAccount(id)!.spaceIds).toHaveLength(1);
  expect(await listedSpaces(a.page)).toEqual(["Space"]);
  await a.context.close();
});

/** Writes notes into a new local space, Work, and goes back to Space, the one that stays open. */
async function localWork(page: Page, notes: readonly string[]) {
  await page.locator(".space-switcher-button").click();
  await page.getByRole("menuitem", { name: "Add space" }).click();
  await page.getByLabel("Name").fill("Work");
  await page.getByRole("button", { name: "Create" }).click();
  await page.getByLabel("Local password").fill(LOCAL_PASSWORD);
  await page.getByLabel("Local password").press("Enter");
  await expect(page.locator(".space-switcher-name")).toHaveText("Work");
  for (const note of notes) {
    if (note.length < 200) {
      await writeNote(page, note);
      continue;
    }
    // Typed key by key, a long text would take minutes: its title is typed, the rest pasted.
    const [title, ...rest] = note.split("\n");
    await writeNote(page, `${title}\n`);
    await page.keyboard.insertText(rest.join("\n"));
    await expect(page.locator(".panel-editor .cm-line").last()).toContainText(
      rest.at(-1)!.slice(-40),
    );
  }
  await page.locator(".space-switcher-button").click();
  await page.getByRole("menuitemradio", { name: "Space" }).click();
  await page.getByLabel("Local password").fill(LOCAL_PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.locator(".space-switcher-name")).toHaveText("Space");
}

/** Opens Work on an account device; the page reloads into it and asks for the password. */
async function openWork(page: Page) {
  await page.locator(".space-switcher-button").click();
  await page.getByRole("menuitemradio", { name: "Work" }).click();
  await page.getByPlaceholder("Password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.locator(".space-switcher-name")).toHaveText("Work");
}

/** Checks that the device shows every note, each with every word of its text. */
async function holdsEveryWord(page: Page, notes: readonly string[]) {
  for (const note of notes) {
    const [title] = note.split("\n");
    await page.locator(".note-row", { hasText: title }).click({ timeout: 30_000 });
    await expect(page.locator(".panel-editor .cm-line")).toHaveText(note.split("\n"), {
      timeout: 20_000,
    });
  }
  await expect(page.locator(".note-row")).toHaveCount(notes.length);
}

const WORK_NOTES = ["Plans\nwork words", "Budget\nforty two", "Hiring\nthree people"];

test("every space moved into an account reaches another device without being opened here", async ({
  browser,
}) => {
  test.slow();
  const a = await device(browser);
  await localFirstRun(a.page);
  await writeNote(a.page, "Groceries\nmilk and bread");
  await localWork(a.page, WORK_NOTES);
  const id = await moveIntoNewAccount(a.page, ["Space", "Work"]);

  const b = await device(browser);
  await signIn(b.page, id);
  await expect(b.page.locator(".note-row", { hasText: "Groceries" })).toBeVisible({
    timeout: 20_000,
  });
  await openWork(b.page);
  await holdsEveryWord(b.page, WORK_NOTES);
  await a.context.close();
  await b.context.close();
});

/**
 * Lines of words of random letters, the same at every run: text that deflating does not shrink,
 * in lines short enough for the editor to draw whole.
 */
function randomLines(lines: number, words: number): string[] {
  let seed = 20261218;
  const letter = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return String.fromCharCode(97 + (seed % 26));
  };
  const word = () => Array.from({ length: 5 }, letter).join("");
  return Array.from({ length: lines }, () => Array.from({ length: words }, word).join(" "));
}

/** The notes a device records as holding edits its server may lack, in a space. */
function unsentNotes(page: Page, spaceId: string): Promise<string[] | null> {
  return page.evaluate(
    (id) => JSON.parse(localStorage.getItem(`mivo:syncUnsent:${id}`) ?? "null") as string[] | null,
    spaceId,
  );
}

const ESSAY = ["Essay", ...randomLines(4, 300)].join("\n");
const WORK_WITH_ESSAY = [...WORK_NOTES, ESSAY];

/**
 * Moves an installation with Space and Work into a new account, the server refusing the essay's
 * body and only it: Work's upload is held half way, the rest of Work on the server and the essay
 * still to go, for as long as the test wants. Answers the sign-in id and Work's id.
 */
async function moveWithWorkHeldHalfWay(page: Page): Promise<{ id: string; work: string }> {
  await localFirstRun(page);
  await writeNote(page, "Groceries\nmilk and bread");
  await localWork(page, WORK_WITH_ESSAY);
  const work = await page.evaluate(
    () =>
      (JSON.parse(localStorage.getItem("mivo:spaces")!) as { id: string; name: string }[]).find(
        (space) => space.name === "Work",
      )!.id,
  );
  fake!.hub.maxPayloadChars = 4_500;
  const id = await moveIntoNewAccount(page, ["Space", "Work"]);
  await expect.poll(() => unsentNotes(page, work), { timeout: 30_000 }).toHaveLength(1);
  expect(await unsentNotes(page, work)).not.toContain("root");
  return { id, work };
}

/** Signs a second device in and checks that it holds every word of Work. */
async function workWholeOnAnotherDevice(browser: Browser, id: string) {
  const b = await device(browser);
  // Tall enough for the editor to draw every line of the essay.
  await b.page.setViewportSize({ width: 1280, height: 2400 });
  await signIn(b.page, id);
  await openWork(b.page);
  await holdsEveryWord(b.page, WORK_WITH_ESSAY);
  await shot(b.page, "moved-space-on-another-device");
  await b.context.close();
}

test("moved spaces reach another device whole though the browser is killed while they go up", async ({
  browser,
  baseURL,
}) => {
  // Two key derivations, a move and a restart: well past a minute on busy cores.
  test.slow();
  const killable = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
  try {
    let page = await killable.launch();
    const { id, work } = await moveWithWorkHeldHalfWay(page);
    killable.kill();
    await killable.closed();
    fake!.hub.maxPayloadChars = Number.POSITIVE_INFINITY;

    // The next start goes on with the upload, Work still closed.
    page = await killable.launch();
    await page.goto("/");
    await page.getByPlaceholder("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await expect(page.locator(".space-switcher-name")).toHaveText("Space");
    await expect.poll(() => unsentNotes(page, work), { timeout: 30_000 }).toEqual([]);
    await workWholeOnAnotherDevice(browser, id);
  } finally {
    if (fake) fake.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    await killable.dispose();
  }
});

test("a moved space's upload cut off with the network goes on once it is back", async ({
  browser,
}) => {
  test.slow();
  const a = await device(browser);
  let account = "";
  try {
    const { id, work } = await moveWithWorkHeldHalfWay(a.page);
    account = fake!.accounts.findAccount(id)!.profile.id;
    // The network goes: every socket drops and none can open again.
    fake!.refuseUpgrades(account, 503);
    fake!.dropSockets(account);
    // Offline at first, then refused once the server's health answers and its sockets do not.
    await expect(
      a.page.getByRole("button", { name: /Sync: (no connection|the server refused)/ }),
    ).toBeVisible();
    fake!.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    expect(await unsentNotes(a.page, work)).toHaveLength(1);

    fake!.refuseUpgrades(account, null);
    await expect(a.page.getByRole("button", { name: /Sync: connected/ })).toBeVisible({
      timeout: 60_000,
    });
    await expect.poll(() => unsentNotes(a.page, work), { timeout: 30_000 }).toEqual([]);
    await workWholeOnAnotherDevice(browser, id);
  } finally {
    if (fake) fake.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    if (account) fake?.refuseUpgrades(account, null);
    await a.context.close();
  }
});

/** Runs `work` on a device whose move holds Work half way; the server's limit goes after it. */
async function withWorkHeldHalfWay(
  browser: Browser,
  work: (page: Page, held: { id: string; work: string }) => Promise<void>,
) {
  const a = await device(browser);
  try {
    await work(a.page, await moveWithWorkHeldHalfWay(a.page));
  } finally {
    if (fake) fake.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    await a.context.close();
  }
}

test("a moved space opened here while it goes up is finished by its own sync", async ({
  browser,
}) => {
  test.slow();
  await withWorkHeldHalfWay(browser, async (page, { id, work }) => {
    // A refused push is offered again only on a new socket: the essay waits for Work's own.
    fake!.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    await page.keyboard.press("Escape");
    await openWork(page);
    await expect.poll(() => unsentNotes(page, work), { timeout: 30_000 }).toEqual([]);
    await workWholeOnAnotherDevice(browser, id);
  });
});

const WORK_NOT_UPLOADED =
  "Some notes in these spaces have not reached the cloud from this device yet: Work. " +
  "Removing the notes would delete them for good. Open each of them while online and " +
  "wait until it is synced, or sign out keeping the notes here.";

/**
 * Asks to remove the notes until the refusal names Work and says `why`: it is learnt as Work
 * comes back refused, which no screen shows until asked.
 */
async function refusedNamingWork(page: Page, id: string, why: string) {
  await expect(async () => {
    await removeNotes(page, id);
    await expect(page.locator(".cloud-account .cloud-message")).toHaveText(
      `${WORK_NOT_UPLOADED} ${why}`,
      { timeout: 2_000 },
    );
  }).toPass({ timeout: 30_000 });
}

test("a moved space the server refuses says why where the notes are kept, and goes up at the next socket", async ({
  browser,
}) => {
  test.slow();
  await withWorkHeldHalfWay(browser, async (page, { id, work }) => {
    const why = "“Work” cannot reach the cloud: One change was too large for the server.";
    await refusedNamingWork(page, id, why);
    await shot(page, "moved-space-refused");
    expect(await unsentNotes(page, work)).toHaveLength(1);

    // The next socket takes it up again.
    fake!.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    fake!.dropSockets(fake!.accounts.findAccount(id)!.profile.id);
    await expect.poll(() => unsentNotes(page, work), { timeout: 30_000 }).toEqual([]);
  });
});

test("a moved space the server refused still says why after a reload with the network gone", async ({
  browser,
}) => {
  test.slow();
  let account = "";
  await withWorkHeldHalfWay(browser, async (page, { id, work }) => {
    account = fake!.accounts.findAccount(id)!.profile.id;
    const why = "“Work” cannot reach the cloud: One change was too large for the server.";
    await refusedNamingWork(page, id, why);

    // No socket opens after the reload: only what the page kept can say why.
    fake!.refuseUpgrades(account, 503);
    fake!.dropSockets(account);
    await page.reload();
    await page.getByPlaceholder("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await expect(page.getByTestId("app")).toBeVisible();
    await page.getByRole("button", { name: "Settings" }).first().click();
    await removeNotes(page, id);
    await expect(page.locator(".cloud-account .cloud-message")).toHaveText(
      `${WORK_NOT_UPLOADED} ${why}`,
    );
    await shot(page, "moved-space-refused-after-reload");
    expect(await unsentNotes(page, work)).toHaveLength(1);

    // Once it goes up, nothing of the reason is left.
    fake!.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    fake!.refuseUpgrades(account, null);
    await expect.poll(() => unsentNotes(page, work), { timeout: 60_000 }).toEqual([]);
    await expect
      .poll(() => page.evaluate((space) => localStorage.getItem(`mivo:syncRefusal:${space}`), work))
      .toBeNull();
  }).finally(() => {
    if (account) fake?.refuseUpgrades(account, null);
  });
});

/** Adds to a note's database a record that no key opens; answers its bytes. */
function damageNoteRecord(page: Page, spaceId: string, noteId: string): Promise<number[]> {
  return page.evaluate(
    ([space, note]) =>
      new Promise<number[]>((resolve, reject) => {
        const garbage = crypto.getRandomValues(new Uint8Array(64));
        const open = indexedDB.open(`mivo:${space}:note:${note}`);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction("updates", "readwrite");
          tx.objectStore("updates").add(garbage);
          tx.oncomplete = () => {
            open.result.close();
            resolve([...garbage]);
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    [spaceId, noteId],
  );
}

/** Every record of a note's database, as bytes. */
function noteRecords(page: Page, spaceId: string, noteId: string): Promise<number[][]> {
  return page.evaluate(
    ([space, note]) =>
      new Promise<number[][]>((resolve, reject) => {
        const open = indexedDB.open(`mivo:${space}:note:${note}`);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const request = open.result.transaction("updates").objectStore("updates").getAll();
          request.onsuccess = () => {
            open.result.close();
            resolve((request.result as Uint8Array[]).map((record) => [...new Uint8Array(record)]));
          };
          request.onerror = () => reject(request.error);
        };
      }),
    [spaceId, noteId],
  );
}

test("a moved space with a note that does not open here names that note where the notes are kept", async ({
  browser,
}) => {
  test.slow();
  await withWorkHeldHalfWay(browser, async (page, { id, work }) => {
    const [essay] = (await unsentNotes(page, work))!;
    const garbage = await damageNoteRecord(page, work, essay!);
    // The limit goes and a new socket takes Work up again: the essay no longer opens.
    fake!.hub.maxPayloadChars = Number.POSITIVE_INFINITY;
    fake!.dropSockets(fake!.accounts.findAccount(id)!.profile.id);
    const why =
      "“Work” cannot reach the cloud: The note “Essay” could not be read: " +
      "Part of the encrypted data is damaged or was written with another key.";
    await refusedNamingWork(page, id, why);
    await shot(page, "moved-space-note-unreadable");
    expect(await unsentNotes(page, work)).toEqual([essay]);
    expect(await noteRecords(page, work, essay!)).toContainEqual(garbage);
  });
});

test("the way back from a move holds through a browser killed as it says the notes are back", async ({
  baseURL,
}) => {
  // A first run, a move and the way back, each through a key derivation: 9 s on two idle cores,
  // past a minute on busy ones.
  test.slow();
  const killable = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
  try {
    let page = await killable.launch();
    await localFirstRun(page);
    const before = await page.evaluate(() => localStorage.getItem("mivo:spaceKeys"));
    await moveIntoNewAccount(page, ["Space"]);
    expect(await page.evaluate(() => localStorage.getItem("mivo:spaceKeys"))).not.toBe(before);

    await killable.killAsShown(
      page,
      "Your notes open with their original passwords again.",
      page.getByRole("button", { name: "Put the notes back on this device" }),
    );
    page = await killable.launch();
    await page.goto("/");
    await expect(page.getByRole("button", { name: "Sign in as someone else" })).toBeVisible();
    expect(
      await page.evaluate(() => [
        localStorage.getItem("mivo:spaceKeys"),
        localStorage.getItem("mivo:preCloudEnvelopes"),
      ]),
    ).toEqual([before, null]);
  } finally {
    await killable.dispose();
  }
});

test("a keyring that does not open shows its own text on every road", async ({ browser }) => {
  // A sign-up and four roads, each through a key derivation: about 30 s on two idle cores, past a
  // minute on busy ones.
  test.slow();
  const a = await device(browser);
  const { id, phrase } = await signUpWithPhrase(a.page);
  // A newer revision, so that A's own later writes meet it instead of replacing it.
  await a.page.waitForTimeout(1500);
  const stored = fake!.accounts.findAccount(id)!;
  stored.keyring = {
    revision: stored.keyring!.revision + 1,
    iv: stored.keyring!.iv,
    payload: Buffer.from("not a keyring").toString("base64"),
  };
  const damaged = /^Could not open your list of space keys\. Nothing has changed\./;

  const b = await device(browser);
  await b.page.goto("/");
  await b.page.getByRole("button", { name: "I already use Mivo" }).click();
  await b.page.getByLabel("Sign-in ID").fill(id);
  await b.page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await b.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(b.page.getByRole("alert")).toHaveText(damaged);
  await shot(b.page, "keyring-damaged");

  await b.page.getByRole("button", { name: "Sign in with recovery phrase" }).click();
  await b.page.getByLabel("Sign-in ID").fill(id);
  await b.page.getByLabel("twelve words separated by spaces").fill(phrase);
  await b.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(b.page.getByRole("alert")).toHaveText(damaged);

  // A, relaunched: its unlock reads the keyring again.
  await a.page.reload();
  await a.page.getByPlaceholder("Password").fill(PASSWORD);
  await a.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(a.page.getByRole("alert")).toHaveText(damaged);
  await a.page.getByRole("button", { name: "Use recovery phrase" }).click();
  await a.page.getByLabel("twelve words separated by spaces").fill(phrase);
  await a.page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(a.page.getByRole("alert")).toHaveText(damaged);
  await a.context.close();
  await b.context.close();
});
