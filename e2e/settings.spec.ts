import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, expect, test, type BrowserContext, type Page } from "@playwright/test";
import { localFirstRun } from "./fixtures/firstRun";
import { deletionBlocked, goingAway } from "./fixtures/pageGoingAway";

const SHOTS = process.env.MIVO_SHOTS;
const PASSWORD = "correct horse battery";
const NEXT = "purple elephant umbrella";
// A refused deletion names what works from the storage overlay, which offers only a restart.
const OTHER_TAB = "Mivo is open in another tab or window; close it and press “Restart Mivo”.";

/** A registry of plain spaces (no envelopes), the first one open. */
async function seedPlainSpaces(
  page: Page,
  names: string[] = ["Space"],
  firstId = "default",
): Promise<void> {
  await page.goto("/");
  await page.evaluate(
    ([names, firstId]) => {
      const added = new Date().toISOString();
      const ids = names.map((_, i) => (i === 0 ? firstId : `01HV00000000000000000000${10 + i}`));
      localStorage.setItem(
        "mivo:spaces",
        JSON.stringify(names.map((name, i) => ({ id: ids[i], name, added }))),
      );
      localStorage.setItem("mivo:activeSpace", ids[0]!);
    },
    [names, firstId] as const,
  );
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
}

async function openSettings(page: Page, section?: string): Promise<void> {
  await page.locator(".settings-trigger").first().click();
  await expect(page.getByRole("dialog", { name: "Settings" })).toBeVisible();
  if (section) await page.locator(".settings-nav-item", { hasText: section }).click();
}

/** Sets a password on the open, empty space; answers the phrase shown before the restart. */
async function setSpacePassword(page: Page): Promise<string> {
  await openSettings(page, "Space");
  await page.getByRole("button", { name: "Set password" }).click();
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Lock", exact: true }).click();
  const phrase = (await page.locator(".settings-phrase").textContent())!.trim();
  expect(phrase.split(" ")).toHaveLength(12);
  await page.getByRole("button", { name: "Saved — restart" }).click();
  await expect(page.getByText("This space is password-protected.")).toBeVisible();
  return phrase;
}

/** A tab that holds every database open and ignores each request to close, as a stuck tab would. */
async function holdDatabases(context: BrowserContext): Promise<Page> {
  const holder = await context.newPage();
  await holder.goto("/__nothing");
  await holder.evaluate(async () => {
    const names = (await indexedDB.databases()).map((d) => d.name!);
    const held = await Promise.all(
      names.map(
        (name) =>
          new Promise<IDBDatabase>((resolve, reject) => {
            const request = indexedDB.open(name);
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
          }),
      ),
    );
    (window as unknown as { held: IDBDatabase[] }).held = held;
  });
  return holder;
}

async function openWithPassword(page: Page, password = PASSWORD): Promise<void> {
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible();
}

test("a vault space is created from the switcher and opens with the vault password", async ({
  page,
}) => {
  await localFirstRun(page);
  await page.locator(".space-switcher-button").click();
  await page.getByRole("menuitem", { name: "Add space" }).click();
  await expect(page.getByText("New spaces use the local vault password.")).toBeVisible();
  await expect(page.getByLabel("Password", { exact: true })).toHaveCount(0);
  await page.getByLabel("Name").fill("Work");
  await page.getByRole("button", { name: "Create" }).click();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByLabel("Local password").press("Enter");
  await expect(page.getByTestId("app")).toBeVisible();
  await expect(page.locator(".space-switcher-name")).toHaveText("Work");
  const envelopes = await page.evaluate(() =>
    Object.values(JSON.parse(localStorage.getItem("mivo:spaceKeys")!)).map(
      (e) => (e as { v: number }).v,
    ),
  );
  expect(envelopes).toEqual([2, 2]);
});

test("a password on an empty space: after the restart both the password and the phrase open it", async ({
  page,
}) => {
  await seedPlainSpaces(page);
  const phrase = await setSpacePassword(page);
  await openWithPassword(page);
  await openSettings(page, "Space");
  await expect(page.getByText(/^«Space» под паролем/)).toBeVisible();

  await page.reload();
  await page.getByRole("button", { name: "Reset password" }).click();
  await page.getByLabel("twelve words separated by spaces").fill(phrase);
  await page.getByLabel("New password").fill(NEXT);
  await page.getByRole("button", { name: "Open and change password" }).click();
  await expect(page.getByTestId("app")).toBeVisible();
  await page.reload();
  await openWithPassword(page, NEXT);
});

test("a second tab holding the database makes the lock fail and the space stays plain", async ({
  page,
  context,
}) => {
  // The holder holds no space, as a page going away: the wipe waits for it, which it never
  // gives, before it is refused.
  test.setTimeout(120_000);
  await seedPlainSpaces(page);
  const holder = await holdDatabases(context);
  await openSettings(page, "Space");
  await page.getByRole("button", { name: "Set password" }).click();
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Lock", exact: true }).click();
  await page.getByRole("button", { name: "Saved — restart" }).click();
  await expect(page.locator(".settings-error")).toContainText("Could not lock this space:", {
    timeout: 60_000,
  });
  const overlay = page.getByRole("alertdialog", { name: "Saving stopped" });
  await expect(overlay.locator(".danger-text")).toHaveText(OTHER_TAB);
  await expect(overlay).not.toContainText("Try again");
  expect(await page.evaluate(() => localStorage.getItem("mivo:spaceKeys"))).toBeNull();
  await holder.close();
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
});

// The other device holds plain spaces, or a vault whose password cannot open the connected space.
for (const other of ["plain spaces", "a vault"] as const) {
  test(`a key file from one device connects on the other (${other}), which asks for the password`, async ({
    baseURL,
  }, testInfo) => {
    // Two browsers, each deriving a key from a password.
    test.slow();
    const launch = testInfo.project.use.launchOptions ?? {};
    const dirs = [mkdtempSync(join(tmpdir(), "mivo-a-")), mkdtempSync(join(tmpdir(), "mivo-b-"))];
    const devices: BrowserContext[] = [];
    try {
      for (const dir of dirs) {
        devices.push(
          await chromium.launchPersistentContext(dir, {
            ...launch,
            baseURL,
            acceptDownloads: true,
          }),
        );
      }
      const a = await devices[0]!.newPage();
      await seedPlainSpaces(a, ["Travel / plans!"], "01HV0000000000000000000TRV");
      await setSpacePassword(a);
      await openWithPassword(a);
      await openSettings(a, "Space");
      const saving = a.waitForEvent("download");
      await a.getByRole("button", { name: "Key for another device" }).click();
      const download = await saving;
      expect(download.suggestedFilename()).toBe("mivo-key-Travel-plans-.mivokey");
      await expect(a.getByText(/someone with the file can try to guess/)).toBeVisible();
      const keyPath = join(dirs[0]!, "key.mivokey");
      await download.saveAs(keyPath);

      const b = await devices[1]!.newPage();
      if (other === "a vault") await localFirstRun(b);
      else await seedPlainSpaces(b, ["Home"]);
      await openSettings(b, "Space");
      await b.getByTestId("space-key-input").setInputFiles(keyPath);
      await expect(b.getByText("This space is password-protected.")).toBeVisible();
      await openWithPassword(b);
      await expect(b.locator(".space-switcher-name")).toHaveText("Travel / plans!");
    } finally {
      for (const device of devices) await device.close();
      for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
    }
  });
}

test("deleting the open space switches to another", async ({ page }) => {
  await seedPlainSpaces(page, ["Space", "Other"]);
  await openSettings(page, "Space");
  await page.getByRole("button", { name: "Delete “Space”" }).click();
  await expect(page.getByText(/This space is open now/)).toBeVisible();
  await page.getByLabel("Type “Space” to confirm").fill("Space ");
  await page.getByRole("button", { name: "Delete permanently" }).click();
  await expect(page.locator(".space-switcher-name")).toHaveText("Other");
  const spaces = await page.evaluate(() => JSON.parse(localStorage.getItem("mivo:spaces")!));
  expect(spaces.map((s: { name: string }) => s.name)).toEqual(["Other"]);
});

test("deleting the open space while a tab holds its databases and never lets go: after the wait, the message, the overlay, nothing lost", async ({
  page,
  context,
}) => {
  // The holder holds no space, as a page going away: the deletion waits for it, which it never
  // gives, before it is refused.
  test.setTimeout(120_000);
  await seedPlainSpaces(page, ["Space", "Other"]);
  await holdDatabases(context);
  await openSettings(page, "Space");
  await page.getByRole("button", { name: "Delete “Space”" }).click();
  await page.getByLabel("Type “Space” to confirm").fill("Space");
  await page.getByRole("button", { name: "Delete permanently" }).click();
  // The overlay offers only a restart, and its words say so.
  const overlay = page.getByRole("alertdialog", { name: "Saving stopped" });
  await expect(overlay.locator(".danger-text")).toHaveText(OTHER_TAB, { timeout: 60_000 });
  await expect(overlay.getByRole("button")).toHaveText(["Restart Mivo"]);
  await expect(page.locator(".settings-error")).toHaveText(OTHER_TAB);
  const spaces = await page.evaluate(() => JSON.parse(localStorage.getItem("mivo:spaces")!));
  expect(spaces.map((s: { name: string }) => s.name)).toEqual(["Space", "Other"]);
});

/** A second tab of the installation, switched to `name`. */
async function tabOn(context: BrowserContext, name: string): Promise<Page> {
  const tab = await context.newPage();
  await tab.goto("/");
  await expect(tab.getByTestId("app")).toBeVisible();
  await tab.locator(".space-switcher-button").click();
  await tab.getByRole("menuitemradio", { name }).click();
  await expect(tab.locator(".space-switcher-name")).toHaveText(name);
  return tab;
}

test("deleting this tab's space after another tab switched: the open space's warning, then the switch", async ({
  page,
  context,
}) => {
  await seedPlainSpaces(page, ["Home", "Work"]);
  const other = await tabOn(context, "Work");
  await openSettings(page, "Space");
  await expect(page.locator(".spaces-row", { hasText: "— open" })).toHaveText(/^Home — open/);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/spaces-own-space-open.png` });
  await page.getByRole("button", { name: "Delete “Home”" }).click();
  await expect(page.getByText(/This space is open now/)).toBeVisible();
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/spaces-delete-open-space.png` });
  await page.getByLabel("Type “Home” to confirm").fill("Home");
  await page.getByRole("button", { name: "Delete permanently" }).click();
  await expect(page.locator(".space-switcher-name")).toHaveText("Work");
  await expect(other.locator(".space-switcher-name")).toHaveText("Work");
});

test("a space open in another tab is not deleted at all, and goes once that tab has closed", async ({
  page,
  context,
}) => {
  await seedPlainSpaces(page, ["Home", "Work"]);
  const other = await tabOn(context, "Work");
  await other.getByRole("button", { name: "New note" }).click();
  await other.locator(".panel-editor .cm-content").click();
  await other.keyboard.type("# Kept\nwork");
  await expect(other.locator(".note-row-title", { hasText: "Kept" })).toBeVisible();
  const databases = () =>
    page.evaluate(async () =>
      (await indexedDB.databases()).map((d) => d.name!).filter((n) => n.startsWith("mivo:01HV")),
    );
  const before = await databases();
  expect(before.length).toBeGreaterThan(0);

  await openSettings(page, "Space");
  await page.getByRole("button", { name: "Delete “Work”" }).click();
  await expect(
    page.getByText("Notes, tasks and canvases in this space are deleted for good."),
  ).toBeVisible();
  await page.getByLabel("Type “Work” to confirm").fill("Work");
  await page.getByRole("button", { name: "Delete permanently" }).click();
  // Names what works here: this section has no "Try again", and Delete can be pressed again.
  await expect(page.locator(".settings-error")).toHaveText(
    "This space is open in another Mivo tab or window; close it and delete the space again.",
  );
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/space-open-elsewhere.png` });
  // Refused before anything went: the other tab goes on saving, every database is still there.
  await other.keyboard.type(" more");
  await other.reload();
  await expect(other.locator(".space-switcher-name")).toHaveText("Work");
  await other.locator(".note-row-title", { hasText: "Kept" }).click();
  await expect(other.locator(".panel-editor .cm-content")).toContainText("work more");
  expect((await databases()).sort()).toEqual([...before].sort());

  await other.close();
  // The browser lets go of a closed tab's hold on its space in its own time.
  await expect
    .poll(() =>
      page.evaluate(
        async () =>
          (await navigator.locks.query()).held?.filter((l) => l.name?.startsWith("mivo:space:"))
            .length,
      ),
    )
    .toBe(1);
  await page.getByRole("button", { name: "Delete “Work”" }).click();
  await page.getByLabel("Type “Work” to confirm").fill("Work");
  await page.getByRole("button", { name: "Delete permanently" }).click();
  await expect(page.locator(".spaces-row", { hasText: "Work" })).toHaveCount(0);
  const left = await page.evaluate(async () => ({
    spaces: JSON.parse(localStorage.getItem("mivo:spaces")!).map((s: { name: string }) => s.name),
    databases: (await indexedDB.databases()).map((d) => d.name!),
  }));
  expect(left.spaces).toEqual(["Home"]);
  expect(left.databases.filter((name) => name.startsWith("mivo:01HV"))).toEqual([]);
});

for (const { what, removed } of [
  { what: "deleting a space", removed: false },
  { what: "Delete now on a removed space", removed: true },
]) {
  test(`${what} held up by a page going away waits for it instead of refusing`, async ({
    page,
    context,
  }) => {
    const work = "01HV0000000000000000000011";
    const { wasBlocked } = await deletionBlocked(context);
    await seedPlainSpaces(page, ["Home", "Work"]);
    if (removed) {
      await page.evaluate((work) => {
        const now = new Date().toISOString();
        const spaces = JSON.parse(localStorage.getItem("mivo:spaces")!) as { id: string }[];
        localStorage.setItem("mivo:spaces", JSON.stringify(spaces.filter((s) => s.id !== work)));
        localStorage.setItem(
          "mivo:spaceQuarantine",
          JSON.stringify([{ id: work, name: "Work", removedAt: now }]),
        );
        // Later than any kept copy: the start reads these records as they are.
        localStorage.setItem("mivo:recordStamp", String(Date.now() + 1e9));
      }, work);
      await page.reload();
    }
    const going = await goingAway(context, `mivo:${work}`);
    await openSettings(page, "Space");
    if (removed) {
      await page.getByRole("button", { name: "Delete now" }).click();
    } else {
      await page.getByRole("button", { name: "Delete “Work”" }).click();
      await page.getByLabel("Type “Work” to confirm").fill("Work");
      await page.getByRole("button", { name: "Delete permanently" }).click();
    }
    await wasBlocked;
    await going.letGo();
    await expect(page.locator(".spaces-name")).toHaveText(["Home — open"]);
    await expect(page.locator(".settings-error")).toHaveCount(0);
    const left = await page.evaluate(async () => ({
      spaces: JSON.parse(localStorage.getItem("mivo:spaces")!).map((s: { name: string }) => s.name),
      removed: localStorage.getItem("mivo:spaceQuarantine"),
      databases: (await indexedDB.databases()).map((d) => d.name!),
    }));
    expect(left.spaces).toEqual(["Home"]);
    expect(left.removed ?? "[]").toBe("[]");
    expect(left.databases.filter((name) => name.startsWith("mivo:01HV"))).toEqual([]);
  });
}

test("the phone's Back leaves a settings section for the list, then closes", async ({ page }) => {
  await page.setViewportSize({ width: 420, height: 820 });
  await seedPlainSpaces(page);
  // On a phone the settings are reached from the Library.
  await page.getByRole("button", { name: "Library" }).click();
  await openSettings(page);
  await expect(page.locator(".settings-nav-item")).toHaveCount(6);
  await page.locator(".settings-nav-item", { hasText: "Interface" }).click();
  await expect(page.getByRole("heading", { name: "Interface" })).toBeVisible();
  const back = () =>
    page.evaluate(() =>
      (window as unknown as { __mivoHandleBack?: () => boolean }).__mivoHandleBack?.(),
    );
  expect(await back()).toBe(true);
  await expect(page.locator(".settings-nav-item")).toHaveCount(6);
  expect(await back()).toBe(true);
  await expect(page.getByRole("dialog", { name: "Settings" })).toHaveCount(0);
});
