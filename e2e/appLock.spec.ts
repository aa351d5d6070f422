import { expect, test, type Page } from "@playwright/test";
import { localFirstRun } from "./fixtures/firstRun";
import { seedPlainSpace } from "./plainSpace";

const SHOTS = process.env.MIVO_SHOTS;

/** Stores the PIN as the settings do: a salt and the hash of salt, colon and PIN. */
async function storePin(page: Page, pin: string): Promise<void> {
  await page.evaluate(async (pin) => {
    const salt = "8899aabbccddeeff";
    const digest = await crypto.subtle.digest(
      "SHA-256",
      new TextEncoder().encode(`${salt}:${pin}`),
    );
    const hash = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join(
      "",
    );
    localStorage.setItem("mivo:appPin", JSON.stringify({ salt, hash }));
  }, pin);
}

const noteDatabases = (page: Page) =>
  page.evaluate(async () =>
    (await indexedDB.databases()).map((d) => d.name ?? "").filter((n) => n.includes(":note:")),
  );

/** A plain space holding one note, on a clock the test moves. */
async function noteOnAClock(page: Page): Promise<void> {
  await page.clock.install();
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Salary talk on Friday\nask for more");
  await expect(page.locator(".note-row-title")).toHaveText(["Salary talk on Friday"]);
}

// The title bar of a note window shows its note's title; when the idle lock covers the note, the
// title must go with it, and come back once the PIN is given.
test("the idle lock over a note window hides the note's title too", async ({ page }) => {
  await noteOnAClock(page);
  const [name] = await noteDatabases(page);
  await storePin(page, "2468");

  await page.goto(`/?note=${name!.split(":note:")[1]}`);
  await page.getByLabel("PIN").fill("2468");
  await expect(page.getByTestId("note-window")).toBeVisible();
  await expect(page).toHaveTitle("Salary talk on Friday");

  await page.clock.fastForward(121_000);
  await expect(page.getByText("App is locked.")).toBeVisible();
  await expect(page).toHaveTitle("Mivo");
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/note-window-locked.png` });
  await page.getByLabel("PIN").fill("2468");
  await expect(page.getByTestId("note-window")).toBeVisible();
  await expect(page).toHaveTitle("Salary talk on Friday");
});

// A failed render replaces the page with its report, which in a plain space may quote a note: the
// idle lock must go on covering it. The failure is injected into the browser's date formatting.
test("the report of a failed render locks when left idle, like the page it replaced", async ({
  page,
}) => {
  await noteOnAClock(page);
  await storePin(page, "2468");
  await page.reload();
  await page.getByLabel("PIN").fill("2468");
  await expect(page.getByTestId("app")).toBeVisible();
  await page.evaluate(() => {
    const fail = () => {
      throw new Error('cannot draw "Salary talk on Friday"');
    };
    Intl.DateTimeFormat.prototype.format = fail;
    Intl.DateTimeFormat.prototype.formatToParts = fail;
  });
  await page.getByRole("button", { name: "Open calendar" }).click();
  const report = page.getByText(/Salary talk on Friday/);
  await expect(page.getByText("Something went wrong")).toBeVisible();
  await expect(report).toBeVisible();

  await page.clock.fastForward(121_000);
  await expect(page.getByText("App is locked.")).toBeVisible();
  await expect(report).toHaveCount(0);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/crash-screen-locked.png` });
  await page.getByLabel("PIN").fill("2468");
  await expect(report).toBeVisible();
});

// Blocked site data makes every access to local storage raise: read as empty, the records of an
// installation that has data would offer its owner a first run instead of saying what is wrong.
test("a start with local storage refused says so instead of offering a first run", async ({
  page,
  context,
}) => {
  await seedPlainSpace(page);
  await context.addInitScript(() => {
    Object.defineProperty(window, "localStorage", {
      get() {
        throw new DOMException("The operation is insecure.", "SecurityError");
      },
    });
  });
  await page.reload();
  await expect(page.getByRole("alert")).toContainText("Mivo could not open local storage");
  await expect(page.getByRole("alert")).toContainText("Could not open local storage.");
  await expect(page.getByRole("button", { name: "Start on this device only" })).toHaveCount(0);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/storage-refused.png` });
});

// A key record a newer build wrote, or one damaged on disk, opens by no screen: the password screen
// would show nothing at all, and the vault's would refuse the right password as wrong.
for (const vault of [false, true]) {
  test(`a space whose key record does not read says so${vault ? ", a vault beside it" : ""}`, async ({
    page,
  }) => {
    await seedPlainSpace(page);
    await page.evaluate((vault) => {
      localStorage.setItem("mivo:spaceKeys", JSON.stringify({ default: { v: 9 } }));
      if (vault)
        localStorage.setItem(
          "mivo:localVault",
          JSON.stringify({ v: 1, password: {}, recovery: {} }),
        );
    }, vault);
    await page.reload();
    await expect(page.getByRole("alert")).toContainText(
      "Part of the encrypted data is damaged or was written with another key.",
    );
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/unreadable-key-record-${vault}.png` });
  });
}

// Local storage that lost its last records in a crash and refuses to take them back from their
// copies reads as a device with nothing on it; the first run offered then deleted the space's data.
test("a start that cannot put lost records back says so, and the space's data stays", async ({
  page,
  context,
}) => {
  await localFirstRun(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Keep me\nprecious words");
  await expect(page.locator(".note-row-title")).toHaveText(["Keep me"]);
  const databases = () =>
    page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name!).sort());
  const kept = await databases();
  // As a crash leaves local storage before it reached the disk, then full at the next start.
  await page.evaluate(() => localStorage.clear());
  await context.addInitScript(() => {
    Storage.prototype.setItem = () => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    };
  });
  await page.reload();
  await expect(page.getByRole("alert")).toContainText("Mivo could not open local storage");
  await expect(page.getByRole("alert")).toContainText("The quota has been exceeded.");
  expect(await databases()).toEqual(kept);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/lost-records-refused.png` });
});
