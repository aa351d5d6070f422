// Backups in the real page over real IndexedDB: the data section's save and restore, the reminder
// bar, and automatic copies into a directory handle of the origin's own file system.
import { readFileSync } from "node:fs";
import { expect, test, type Browser, type Download, type Page } from "@playwright/test";
import * as Y from "yjs";
import { localFirstRun, PASSWORD } from "./fixtures/firstRun";
import { numberedBackup } from "./fixtures/numberedBackup";
import { deletionBlocked, goingAway } from "./fixtures/pageGoingAway";
import { seedPlainSpace } from "./plainSpace";

const SHOTS = process.env.MIVO_SHOTS;

async function openData(page: Page): Promise<void> {
  await page.locator(".settings-trigger").first().click();
  await expect(page.getByRole("dialog", { name: "Settings" })).toBeVisible();
  await page.locator(".settings-nav-item", { hasText: "Data" }).click();
  await expect(page.getByRole("button", { name: "Save backup" })).toBeVisible();
}

async function typeNote(page: Page, text: string, title: string): Promise<void> {
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type(text);
  await expect(page.locator(".note-row-title", { hasText: title })).toBeVisible();
}

/** Stores a backup settings record as the schedule would, then reloads the page. */
async function storeSettings(page: Page, record: Record<string, unknown>, opfs = false) {
  await page.evaluate(
    async ([record, opfs]) => {
      const value = { ...record } as Record<string, unknown>;
      if (opfs) {
        const handle = await navigator.storage.getDirectory();
        value.target = { kind: "handle", name: "Private folder", handle };
        value.folderName = "Private folder";
      }
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open("mivo:autobackup", 1);
        request.onupgradeneeded = () => request.result.createObjectStore("settings");
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      await new Promise<void>((resolve, reject) => {
        const tx = db.transaction("settings", "readwrite");
        tx.objectStore("settings").put(value, "current");
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      });
      db.close();
    },
    [record, opfs] as const,
  );
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
}

/** The backup settings record as stored, or undefined. */
function storedSettings(page: Page): Promise<Record<string, unknown> | undefined> {
  return page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open("mivo:autobackup", 1);
      request.onupgradeneeded = () => request.result.createObjectStore("settings");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    try {
      return await new Promise<Record<string, unknown> | undefined>((resolve, reject) => {
        const request = db.transaction("settings").objectStore("settings").get("current");
        request.onsuccess = () => resolve(request.result as Record<string, unknown> | undefined);
        request.onerror = () => reject(request.error);
      });
    } finally {
      db.close();
    }
  });
}

async function opfsNames(page: Page): Promise<string[]> {
  return page.evaluate(async () => {
    const names: string[] = [];
    const root = (await navigator.storage.getDirectory()) as unknown as {
      keys(): AsyncIterable<string>;
    };
    for await (const name of root.keys()) names.push(name);
    return names.sort();
  });
}

const PAST = "2020-01-01T00:00:00.000Z";

test("a backup saved from the data section restores as the only notes after the reload", async ({
  page,
}) => {
  await seedPlainSpace(page);
  await typeNote(page, "# Kept note\nbody text", "Kept note");
  await page.waitForTimeout(600);
  await openData(page);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/data-section.png` });
  const saving = page.waitForEvent("download");
  await page.getByRole("button", { name: "Save backup" }).click();
  const saved = await saving;
  expect(saved.suggestedFilename()).toMatch(/^mivo-backup-manual-\d{4}(-\d\d){5}\.mivo$/);
  await expect(page.getByText("Backup .mivo saved to downloads")).toBeVisible();
  await expect(page.getByText(/^Last copy: /)).toBeVisible();
  const file = await saved.path();

  await page.getByRole("button", { name: "Close settings" }).click();
  await typeNote(page, "# Later note\nnewer", "Later note");
  await page.waitForTimeout(600);
  await openData(page);
  await page.getByTestId("restore-file").setInputFiles({
    name: saved.suggestedFilename(),
    mimeType: "application/vnd.mivo.backup+json",
    buffer: readFileSync(file),
  });
  const dialog = page.getByRole("alertdialog");
  await expect(dialog).toContainText(`Restore from “${saved.suggestedFilename()}”?`);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/restore-confirm.png` });
  const safety = page.waitForEvent("download");
  await dialog.getByRole("button", { name: "Restore" }).click();
  expect((await safety).suggestedFilename()).toMatch(/^mivo-backup-manual-/);
  await expect(page.locator(".note-row-title")).toHaveText(["Kept note"]);
  await page.locator(".note-row").click();
  await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText("body text");
});

test("a restore held up by a page going away waits for it instead of failing the start", async ({
  context,
  page,
}) => {
  await seedPlainSpace(page);
  await typeNote(page, "# Before\nold text", "Before");
  await openData(page);
  const { wasBlocked } = await deletionBlocked(context);
  // A page of the origin that holds no space, as one going away is, keeps the root open and
  // answers no version change; it lets go only once the restore's wipe has been held up.
  const going = await goingAway(context, "mivo:default");
  await page.getByTestId("restore-file").setInputFiles({
    name: "three.mivo",
    mimeType: "application/vnd.mivo.backup+json",
    buffer: Buffer.from(numberedBackup(3)),
  });
  await page.getByRole("alertdialog").getByRole("button", { name: "Restore" }).click();
  await wasBlocked;
  await going.letGo();
  await expect(page.locator(".note-row-title")).toHaveText([
    "Restored 3",
    "Restored 2",
    "Restored 1",
  ]);
  await expect(page.locator(".startup-error")).toHaveCount(0);
});

test("a restore at start shows how many note bodies it has written, counting up", async ({
  page,
}) => {
  await seedPlainSpace(page);
  // Every count the screen shows, from the reload on: the screen is gone once the notes are in.
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { restoreCounts: string[] }).restoreCounts = seen;
    new MutationObserver(() => {
      const text = document.querySelector(".restore-progress-count")?.textContent;
      if (text && text !== seen.at(-1)) seen.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await openData(page);
  await page.getByTestId("restore-file").setInputFiles({
    name: "many.mivo",
    mimeType: "application/vnd.mivo.backup+json",
    buffer: Buffer.from(numberedBackup(400)),
  });
  await page.getByRole("alertdialog").getByRole("button", { name: "Restore" }).click();
  await expect(page.locator(".note-row-title").first()).toHaveText("Restored 400");
  const counts = await page.evaluate(
    () => (window as unknown as { restoreCounts: string[] }).restoreCounts,
  );
  expect(counts.length).toBeGreaterThan(0);
  const written = counts.map((text) => {
    const [done, total] = text.split(" / ");
    expect(total).toBe("400");
    return Number(done);
  });
  expect(written).toEqual([...written].sort((a, b) => a - b));
  expect(written.at(-1)).toBeGreaterThan(0);
});

test("a refused file is told before anything is downloaded", async ({ page }) => {
  await seedPlainSpace(page);
  await openData(page);
  await page.getByTestId("restore-file").setInputFiles({
    name: "notes.mivo",
    mimeType: "application/json",
    buffer: Buffer.from('{"format":"mivo-backup","version":2,"spaces":[],"skipped":[]}'),
  });
  await expect(page.getByText("Unsupported Mivo backup format or version")).toBeVisible();
  await expect(page.getByRole("alertdialog")).toHaveCount(0);
});

test("a due reminder shows the bar; “Later” hides it until tomorrow", async ({ page }) => {
  await seedPlainSpace(page);
  await storeSettings(page, { mode: "reminder", tempDueAt: PAST, monthlyDueAt: PAST });
  const bar = page.locator(".backup-reminder");
  await expect(bar).toContainText("Time to save a backup");
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/reminder-bar.png` });
  await bar.getByRole("button", { name: "Later" }).click();
  await expect(bar).toHaveCount(0);
  // The bar goes at once; the snooze is stored in its turn, behind the check of the start.
  await expect.poll(() => storedSettings(page).then((s) => s?.snoozedUntil)).toBeTruthy();
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
  await page.waitForTimeout(500);
  await expect(bar).toHaveCount(0);
});

test("automatic copies go into a directory handle, once, across reloads", async ({ page }) => {
  await seedPlainSpace(page);
  await typeNote(page, "# Copied\ntext", "Copied");
  await page.waitForTimeout(600);
  await storeSettings(page, { mode: "folder", tempDueAt: PAST, monthlyDueAt: PAST }, true);
  await expect(page.locator(".backup-reminder.quiet")).toHaveText("Copy updated");
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/copy-updated.png` });
  const names = await opfsNames(page);
  expect(names).toHaveLength(2);
  expect(names[0]).toMatch(/^mivo-backup-monthly-\d{4}-\d\d-\d\d\.mivo$/);
  expect(names[1]).toMatch(/^mivo-backup-temp-\d{4}(-\d\d){5}\.mivo$/);
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
  await page.waitForTimeout(500);
  await expect(page.locator(".backup-reminder")).toHaveCount(0);
  expect(await opfsNames(page)).toEqual(names);
  await openData(page);
  await expect(page.getByTestId("backup-mode")).toHaveText("folder “Private folder”");
  await expect(page.getByText(/^Last copy: /)).toBeVisible();
});

const OWN_PASSWORD = "travel password long";

/** A key file of a space "Travel" with its own password, exported on another device. */
async function travelKeyFile(browser: Browser, path: string): Promise<void> {
  const other = await browser.newContext({ acceptDownloads: true });
  try {
    const page = await other.newPage();
    await page.goto("/");
    await page.evaluate(() => {
      const id = "01HV0000000000000000000TRV";
      const added = new Date().toISOString();
      localStorage.setItem("mivo:spaces", JSON.stringify([{ id, name: "Travel", added }]));
      localStorage.setItem("mivo:activeSpace", id);
    });
    await page.reload();
    await page.locator(".settings-trigger").first().click();
    await page.locator(".settings-nav-item", { hasText: "Space" }).click();
    await page.getByRole("button", { name: "Set password" }).click();
    await page.getByLabel("Password", { exact: true }).fill(OWN_PASSWORD);
    await page.getByLabel("Repeat password").fill(OWN_PASSWORD);
    await page.getByRole("button", { name: "Lock", exact: true }).click();
    await page.getByRole("button", { name: "Saved — restart" }).click();
    await page.getByLabel("Password", { exact: true }).fill(OWN_PASSWORD);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.locator(".settings-trigger").first().click();
    await page.locator(".settings-nav-item", { hasText: "Space" }).click();
    const saving = page.waitForEvent("download");
    await page.getByRole("button", { name: "Key for another device" }).click();
    await (await saving).saveAs(path);
  } finally {
    await other.close();
  }
}

/** Each space's name and its note texts, read back from a saved backup. */
async function backupContents(download: Download): Promise<[string, string[]][]> {
  const file = JSON.parse(readFileSync(await download.path(), "utf8")) as {
    skipped: unknown[];
    spaces: { name: string; root: string; noteBodies: Record<string, string> }[];
  };
  expect(file.skipped).toEqual([]);
  const bytes = (base64: string) => new Uint8Array(Buffer.from(base64, "base64"));
  return file.spaces.map((space) => {
    const root = new Y.Doc();
    Y.applyUpdate(root, bytes(space.root));
    const texts = [...root.getMap("notes").keys()].map((id) => {
      const body = new Y.Doc();
      Y.applyUpdate(body, bytes(space.noteBodies[id]!));
      return body.getText("md").toString();
    });
    return [space.name, texts];
  });
}

/** Saves a backup from the data section, opening the one locked space with the given password. */
async function saveAfterOpening(page: Page, other: string, label: string, password: string) {
  await openData(page);
  await page.getByRole("button", { name: "Save backup" }).click();
  const dialog = page.getByRole("dialog", { name: `Open “${other}” for the backup` });
  await expect(dialog).toBeVisible();
  await dialog.getByLabel(label, { exact: true }).fill(password);
  const saving = page.waitForEvent("download");
  await dialog.getByRole("button", { name: "Open", exact: true }).click();
  const saved = await saving;
  await expect(page.getByText("Backup .mivo saved to downloads")).toBeVisible();
  await expect(dialog).toHaveCount(0);
  return saved;
}

test("a vault installation with a key-file space saves both spaces from either of them", async ({
  browser,
  page,
}, testInfo) => {
  test.slow();
  const keyPath = testInfo.outputPath("travel.mivokey");
  await travelKeyFile(browser, keyPath);
  await localFirstRun(page);
  await typeNote(page, "# Home note\nkeys under the mat", "Home note");
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Space" }).click();
  await page.getByTestId("space-key-input").setInputFiles(keyPath);
  await page.getByLabel("Password", { exact: true }).fill(OWN_PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.locator(".space-switcher-name")).toHaveText("Travel");
  await typeNote(page, "# Trip note\ntickets in the drawer", "Trip note");

  // Only this space's key is in memory: the vault's password opens the other one.
  await openData(page);
  await page.getByRole("button", { name: "Save backup" }).click();
  const dialog = page.getByRole("dialog", { name: "Open “Space” for the backup" });
  await dialog.getByLabel("Local password").fill("not the password");
  await dialog.getByRole("button", { name: "Open", exact: true }).click();
  await expect(dialog.getByText("Incorrect password")).toBeVisible();
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/backup-open-other-space.png` });
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(page.locator(".data-status")).toHaveText(
    /^The backup could not read these spaces: Space\./,
  );
  await page.getByRole("button", { name: "Close settings" }).click();
  const fromTravel = await saveAfterOpening(page, "Space", "Local password", PASSWORD);
  expect(await backupContents(fromTravel)).toEqual([
    ["Space", ["# Home note\nkeys under the mat"]],
    ["Travel", ["# Trip note\ntickets in the drawer"]],
  ]);

  await page.getByRole("button", { name: "Close settings" }).click();
  await page.locator(".space-switcher-button").click();
  await page.getByRole("menuitemradio", { name: "Space", exact: true }).click();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByLabel("Local password").press("Enter");
  await expect(page.locator(".space-switcher-name")).toHaveText("Space");
  const fromSpace = await saveAfterOpening(page, "Travel", "Password", OWN_PASSWORD);
  expect(await backupContents(fromSpace)).toEqual([
    ["Space", ["# Home note\nkeys under the mat"]],
    ["Travel", ["# Trip note\ntickets in the drawer"]],
  ]);
});
