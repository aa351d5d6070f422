import { expect, test, type BrowserContext, type Page } from "@playwright/test";
import { newNote, seedPlainSpace } from "./plainSpace";

// A start draws the rows the list showed last time while the space's root is still held back,
// then the live list replaces them: a note deleted elsewhere meanwhile does not stay.

declare global {
  interface Window {
    releaseSpace?: () => void;
  }
}

const HOLD_PATH = "/__hold.html";

/** The first space's snapshot record as stored (a plain space keeps it as text), or null. */
function storedSnapshot(page: Page): Promise<string | null> {
  return page.evaluate(
    () =>
      new Promise<string | null>((resolve, reject) => {
        const open = indexedDB.open("mivo:search");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const get = db.transaction("text", "readonly").objectStore("text").get(["list"]);
          get.onsuccess = () => {
            db.close();
            resolve(typeof get.result === "string" ? get.result : null);
          };
          get.onerror = () => reject(get.error);
        };
      }),
  );
}

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

async function restartCase(context: BrowserContext, page: Page, phone: boolean): Promise<void> {
  // The notes are written in a wide window; the phone's list then takes another order, and
  // only its record can hold that order.
  if (phone) await page.setViewportSize({ width: 1280, height: 800 });
  await seedPlainSpace(page);
  for (const title of ["Alpha apples", "Bravo bananas", "Charlie cherries"])
    await newNote(page, `# ${title}\nAbout ${title.toLowerCase()}.`);
  await page.getByRole("button", { name: "New note" }).focus();
  if (phone) {
    await page.setViewportSize(PHONE.viewport);
    await page.getByRole("button", { name: "Back to notes" }).click();
    await page.getByRole("button", { name: "Note order" }).click();
    await page.getByRole("menuitemradio", { name: "Alphabetical" }).click();
    await expect(page.locator(".notes-list .note-row-title")).toHaveText([
      "Alpha apples",
      "Bravo bananas",
      "Charlie cherries",
    ]);
  }
  const titles = page.locator(".notes-list .note-row-title");
  const shown = await titles.allTextContents();
  expect([...shown].sort()).toEqual(["Alpha apples", "Bravo bananas", "Charlie cherries"]);
  // Written once the list has settled.
  await expect
    .poll(async () => {
      const record = (await storedSnapshot(page)) ?? "";
      return (
        (!phone || record.includes(`"sort":"title"`)) &&
        shown.every((title) => record.includes(`About ${title.toLowerCase()}.`))
      );
    })
    .toBe(true);
  const stale = (await storedSnapshot(page))!;
  for (const title of shown) expect(stale).toContain(title);
  await page.close();

  // A second tab deletes a note; its own snapshot is then lost, as when it is killed first.
  const other = await context.newPage();
  await other.goto("/");
  await expect(other.getByTestId("app")).toBeVisible();
  await other.locator(".note-row", { hasText: "Bravo bananas" }).click({ button: "right" });
  await other.getByRole("menuitem", { name: "Delete", exact: true }).click();
  await expect(other.locator(".note-row", { hasText: "Bravo bananas" })).toHaveCount(0);
  await other.close();

  // Another page holding the space alone keeps the next start from loading its root.
  await context.route(`**${HOLD_PATH}`, (route) =>
    route.fulfill({
      status: 200,
      contentType: "text/html",
      body: "<!doctype html><title>hold</title>",
    }),
  );
  const holder = await context.newPage();
  await holder.goto(HOLD_PATH);
  await holder.evaluate(async (record) => {
    await new Promise<void>((resolve, reject) => {
      const open = indexedDB.open("mivo:search");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const tx = open.result.transaction("text", "readwrite");
        tx.objectStore("text").put(record, ["list"]);
        tx.oncomplete = () => {
          open.result.close();
          resolve();
        };
        tx.onerror = () => reject(tx.error);
      };
    });
    await new Promise<void>((held) => {
      void navigator.locks.request("mivo:space:default", { mode: "exclusive" }, () => {
        held();
        return new Promise<void>((release) => (window.releaseSpace = release));
      });
    });
  }, stale);

  const restarted = await context.newPage();
  await restarted.goto("/");
  const starting = restarted.getByTestId("app-starting");
  await expect(starting.locator(".note-row-title")).toHaveText(shown);
  await expect(starting.locator(".notes-list")).toHaveJSProperty("inert", true);
  await restarted.screenshot({ path: test.info().outputPath("starting.png") });
  // The phone's field stands once its search button is pressed.
  if (phone) await starting.locator(".notes-head").getByRole("button", { name: "Search" }).click();
  const early = starting.locator(".notes-search");
  await early.click();
  await restarted.keyboard.type("cher");
  await expect(early).toHaveValue("cher");
  await expect(starting.locator(".notes-list")).toHaveText("Loading…");
  await expect(restarted.getByTestId("app")).toHaveCount(0);

  await holder.evaluate(() => window.releaseSpace!());
  await expect(restarted.getByTestId("app")).toBeVisible();
  await expect(starting).toHaveCount(0);
  await expect(restarted.locator(".app-narrow")).toHaveCount(phone ? 1 : 0);
  const search = restarted.locator(".notes-panel .notes-search");
  await expect(search).toHaveValue("cher");
  await expect(search).toBeFocused();
  await expect(restarted.locator(".notes-list .note-row-title")).toHaveText(["Charlie cherries"]);
  await restarted.keyboard.press("Backspace");
  await expect(search).toHaveValue("che");
  await search.fill("");
  await expect(restarted.locator(".notes-list .note-row-title")).toHaveText(
    shown.filter((t) => t !== "Bravo bananas"),
  );
  // The settled live list is written over the stale snapshot.
  await expect
    .poll(async () => (await storedSnapshot(restarted)) ?? "Bravo")
    .not.toContain("Bravo");
}

test("a restart shows last time's rows, keeps what is typed, then the live list without a note deleted meanwhile", async ({
  context,
  page,
}) => {
  await restartCase(context, page, false);
});

test.describe("phone", () => {
  test.use(PHONE);

  test("a restart shows last time's rows as the first screen, keeps what is typed, then the live list", async ({
    context,
    page,
  }) => {
    await restartCase(context, page, true);
  });
});
