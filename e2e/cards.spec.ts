import { expect, test, type Page } from "@playwright/test";

// The cards view, the global search and the note window over the real page and IndexedDB.

async function seedPlainSpace(page: Page): Promise<void> {
  await page.goto("/");
  await page.evaluate(() => {
    localStorage.setItem(
      "mivo:spaces",
      JSON.stringify([{ id: "default", name: "Space", added: new Date().toISOString() }]),
    );
    localStorage.setItem("mivo:activeSpace", "default");
  });
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
}

async function writeNote(page: Page, title: string, body: string, tags: string[] = []) {
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.insertText(`${title}\n${body}`);
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText(title);
  for (const tag of tags) {
    await page.getByRole("textbox", { name: "Tags…" }).fill(tag);
    await page.getByRole("textbox", { name: "Tags…" }).press("Enter");
  }
  await page.waitForTimeout(500);
}

async function openCards(page: Page) {
  await page.getByRole("button", { name: "Open cards" }).click();
  await expect(page.getByRole("heading", { name: "Decks" })).toBeVisible();
}

test("a review's tails survive a reload, and a dragged tile changes its section", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1300, height: 800 });
  await seedPlainSpace(page);
  await writeNote(page, "Cells", "membrane :: the cell's skin\nnucleus :: the cell's centre", [
    "cards/biology",
  ]);
  await writeNote(page, "Atoms", "proton :: positive", ["cards/chemistry"]);
  await openCards(page);
  await page.screenshot({ path: "test-results/cards-gallery.png" });

  await page.getByRole("button", { name: /Cells/ }).click();
  await expect(page.getByText("2 left")).toBeVisible();
  await page.keyboard.press("Space");
  await expect(page.getByText("the cell's skin")).toBeVisible();
  await page.screenshot({ path: "test-results/cards-review.png" });
  await page.keyboard.press("ArrowRight");
  await expect(page.getByText("1 left")).toBeVisible();
  await page.keyboard.press("Space");
  await page.keyboard.press("ArrowLeft");
  await expect(page.getByText("1 left")).toBeVisible();
  await page.keyboard.press("Space");
  await page.keyboard.press("ArrowRight");
  await expect(page.getByText("Done for today")).toBeVisible();
  await page.screenshot({ path: "test-results/cards-done.png" });
  await page.getByRole("button", { name: "Back to decks" }).click();
  await expect(page.locator(".cards-tile", { hasText: "Cells" })).toContainText("0 / 2");
  await page.screenshot({ path: "test-results/cards-after-run.png" });
  await page.waitForTimeout(500);

  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
  await page.locator(".note-row", { hasText: "Cells" }).click();
  const tails = page.locator(".panel-editor .cm-content");
  await expect(tails).toContainText(/membrane :: the cell's skin \/\/ \d{6} 1 0/);
  await expect(tails).toContainText(/nucleus :: the cell's centre \/\/ \d{6} 1 1/);

  await openCards(page);
  const tile = page.locator(".cards-tile", { hasText: "Atoms" });
  await tile.dragTo(page.locator('.cards-section[data-section="biology"]'));
  await expect(page.locator('.cards-section[data-section="biology"] .cards-tile')).toHaveCount(2);
  await expect(page.locator('.cards-section[data-section="chemistry"]')).toHaveCount(0);
  await page.locator(".cards-tile", { hasText: "Atoms" }).click({ button: "right" });
  await expect(page.getByRole("menuitem", { name: "Open note" })).toBeVisible();
  await page.screenshot({ path: "test-results/cards-menu.png" });
  await page.getByRole("menuitem", { name: "Open note" }).click();
  await expect(page.getByRole("textbox", { name: "Tags…" }).locator("..")).toContainText("biology");
});

test("a block card forgotten and then remembered in one run keeps both answers", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1300, height: 800 });
  await seedPlainSpace(page);
  // Two blanks end the question's first line: a Markdown line break.
  await writeNote(page, "Energy", "\nWhat does the cell  \nburn for energy?\n?\nATP", ["cards"]);
  await page.getByRole("button", { name: "Study these cards" }).click();
  await expect(page.getByText("1 left")).toBeVisible();
  for (const grade of ["ArrowLeft", "ArrowRight"]) {
    await page.keyboard.press("Space");
    await expect(page.getByText("ATP")).toBeVisible();
    await page.keyboard.press(grade);
    await expect(page.getByText("ATP")).toBeHidden();
  }
  await expect(page.getByText("Done for today")).toBeVisible();
  await page.getByRole("button", { name: "Back to decks" }).click();
  await expect(page.locator(".cards-tile", { hasText: "Energy" })).toContainText("0 / 1");
  await expect(page.getByText("Nothing due today")).toBeVisible();
  await page.locator(".cards-tile", { hasText: "Energy" }).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Open note" }).click();
  // Forgot, then remembered: one lapse and one day.
  await expect(page.locator(".panel-editor .cm-line").nth(2)).toHaveText(
    /^What does the cell \/\/ \d{6} 1 1$/,
  );
});

test("Ctrl+K, typing and Enter open a note", async ({ page }) => {
  await page.setViewportSize({ width: 1300, height: 800 });
  await seedPlainSpace(page);
  await writeNote(page, "Almaty trip", "Book the train to Almaty");
  await writeNote(page, "Groceries", "milk and bread");
  await page.keyboard.press("Control+k");
  const field = page.getByRole("searchbox", { name: "Search Mivo" });
  await expect(field).toBeFocused();
  await page.screenshot({ path: "test-results/search-empty.png" });
  await field.pressSequentially("almaty");
  await expect(page.locator(".global-search-result")).toHaveCount(1);
  await page.screenshot({ path: "test-results/search-results.png" });
  await field.press("Enter");
  await expect(page.locator(".global-search")).toHaveCount(0);
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText("Almaty trip");
});

const noteDatabases = (page: Page) =>
  page.evaluate(async () =>
    (await indexedDB.databases()).map((d) => d.name ?? "").filter((n) => n.includes(":note:")),
  );

test("a note window's title follows its note; links open unique titles only", async ({ page }) => {
  await page.setViewportSize({ width: 700, height: 700 });
  await seedPlainSpace(page);
  await writeNote(page, "Shared", "one");
  await writeNote(page, "Shared", "two");
  await writeNote(page, "Unique", "only one");
  const before = await noteDatabases(page);
  await writeNote(page, "Window note", "see [[Shared]] and [[Unique]]");
  const created = (await noteDatabases(page)).filter((n) => !before.includes(n));
  expect(created).toHaveLength(1);
  const id = created[0]!.split(":note:")[1];

  await page.goto(`/?note=${id}`);
  await expect(page.getByTestId("note-window")).toBeVisible();
  await expect(page).toHaveTitle("Window note");
  const content = page.locator(".note-window .cm-content");
  await content.click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("End");
  await page.keyboard.insertText(" renamed");
  await expect(page).toHaveTitle("Window note renamed");
  await expect(page.locator(".note-window-head")).toHaveText("Window note renamed");
  await page.screenshot({ path: "test-results/note-window.png" });

  await content.getByText("Shared", { exact: true }).click({ modifiers: ["Control"] });
  await page.waitForTimeout(300);
  await expect(page).toHaveTitle("Window note renamed");
  await content.getByText("Unique", { exact: true }).click({ modifiers: ["Control"] });
  await expect(page).toHaveTitle("Unique");
  await expect(page.locator(".note-window .cm-content")).toContainText("only one");
  await expect(page.getByRole("button", { name: "Open note “Window note renamed”" })).toBeVisible();
  await page.screenshot({ path: "test-results/note-window-followed.png" });
});

test("a put-away deck offers no study that would start nothing, and offers it again once back", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1300, height: 800 });
  await seedPlainSpace(page);
  await writeNote(page, "Cells", "membrane :: the cell's skin", ["cards/biology"]);
  const study = page.getByRole("button", { name: "Study these cards" });
  await expect(study).toBeVisible();

  await page.locator(".note-row.selected").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Archive" }).click();
  await page.locator(".library-row[data-note-drop=\"archive\"]").click();
  await page.locator(".note-row", { hasText: "Cells" }).click();
  await expect(page.locator(".panel-editor .cm-content")).toContainText("membrane");
  await expect(study).toHaveCount(0);
  await page.screenshot({ path: "test-results/cards-archived-deck.png" });

  // The phone's note actions leave it out too.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.getByRole("button", { name: "Note actions" }).click();
  await expect(page.getByRole("menuitem", { name: "Restore from archive" })).toBeVisible();
  await expect(page.getByRole("menuitem", { name: "Study these cards" })).toHaveCount(0);
  await page.getByRole("menuitem", { name: "Restore from archive" }).click();
  await page.getByRole("button", { name: "Note actions" }).click();
  await page.getByRole("menuitem", { name: "Study these cards" }).click();
  await expect(page.getByText("1 left")).toBeVisible();
});
