// The editor, the reading view and the lists in the real page, as a person meets them.
import { expect, test, type Page } from "@playwright/test";
import { pasteNewNote, seedPlainSpace } from "./plainSpace";

const SHOTS = process.env.MIVO_SHOTS;

test("a reload right after typing keeps the note's title and makes it searchable", async ({
  page,
}) => {
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Quick title\nsaffron");
  // Well within the quiet period after which the title and the search text follow the text.
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
  await expect(page.locator(".note-row-title")).toHaveText(["Quick title"]);
  await page.locator("input.notes-search").fill("saffron");
  await expect(page.locator(".note-row-title")).toHaveText(["Quick title"]);
  await page.locator(".note-row").click();
  await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText("saffron");
});

/** Writes a note through the page as a person pastes it, with the given tags. */
async function pasteNote(page: Page, text: string, tags: string[] = []): Promise<void> {
  await pasteNewNote(page, text);
  for (const tag of tags) {
    await page.locator(".tag-bar-field").fill(tag);
    await page.keyboard.press("Enter");
  }
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText(
    text.split("\n")[0]!.replace(/^#\s*/, ""),
  );
}

test("the reading view colours code and sets a card's answer apart; the columns fit", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1400, height: 900 });
  await seedPlainSpace(page);
  await pasteNote(page, "# Capitals\nFrance :: Paris", ["cards"]);
  await pasteNote(
    page,
    "# Code\n```js\nconst x = 1; // one\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |",
  );

  // The tag chips start where the text does, in the pane and in focus mode.
  const chipAndText = () =>
    page.evaluate(() => {
      const text = document.querySelector(".panel-editor .cm-line")!;
      const pad = parseFloat(getComputedStyle(text).paddingLeft);
      return [
        document.querySelector(".tag-chip")!.getBoundingClientRect().x,
        text.getBoundingClientRect().x + pad,
      ];
    });
  await page.locator(".tag-bar-field").fill("work");
  await page.keyboard.press("Enter");
  let [chip, text] = await chipAndText();
  expect(Math.abs(chip! - text!)).toBeLessThan(2);

  // No row of the Library is wider than its column.
  const overflowing = await page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>(".library-row"))
      .filter((row) => {
        const column = row.closest(".library-body")!.getBoundingClientRect();
        const box = row.getBoundingClientRect();
        return row.scrollWidth > row.clientWidth || box.right > column.right + 0.5;
      })
      .map((row) => row.textContent),
  );
  expect(overflowing).toEqual([]);

  await page.getByRole("button", { name: "Reading mode" }).first().click();
  const keyword = page.locator(".reading-article .tok-keyword").first();
  await expect(keyword).toHaveText("const");
  expect(await keyword.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(154, 52, 18)");
  const comment = page.locator(".reading-article .tok-comment").first();
  expect(await comment.evaluate((el) => getComputedStyle(el).fontStyle)).toBe("italic");
  await expect(page.locator(".reading-article .md-table-wrap table")).toBeVisible();

  await page.locator(".note-row", { hasText: "Capitals" }).click();
  const question = page.locator(".md-card-q");
  const answer = page.locator(".md-card-a");
  await expect(question).toHaveText("France");
  const q = (await question.boundingBox())!;
  const a = (await answer.boundingBox())!;
  // The answer stands below the question, past the rule between them.
  expect(a.y).toBeGreaterThanOrEqual(q.y + q.height);

  await page.getByRole("button", { name: "Reading mode" }).first().click();
  await page.locator(".note-row", { hasText: "Code" }).click();
  await page.getByRole("button", { name: /focus/i }).first().click();
  [chip, text] = await chipAndText();
  expect(Math.abs(chip! - text!)).toBeLessThan(2);
});

test("a note opened from the list starts at its top with the caret in it, wherever the last one was", async ({
  page,
}) => {
  await seedPlainSpace(page);
  const long = (title: string) =>
    `# ${title}\n` + Array.from({ length: 150 }, (_, i) => `${title} line ${i}`).join("\n");
  await pasteNote(page, long("First"));
  await pasteNote(page, long("Second"));
  const scroller = page.locator(".panel-editor .cm-scroller");
  await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await expect(page.locator(".panel-editor .cm-line").last()).toHaveText("Second line 149");

  await page.locator(".note-row", { hasText: "First" }).click();
  await expect(page.locator(".panel-editor .cm-line").first()).toHaveText(/# First$/);
  await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBe(0);
  // The caret is in the note just opened: typing lands there and nowhere else.
  await page.keyboard.type("Z");
  await expect(page.locator(".panel-editor .cm-line").first()).toHaveText(/Z# First$/);
  await page.locator(".note-row", { hasText: "Second" }).click();
  await expect(page.locator(".panel-editor .cm-line").first()).toHaveText(/# Second$/);
  await page.keyboard.type("Y");
  await expect(page.locator(".panel-editor .cm-line").first()).toHaveText(/Y# Second$/);
  await page.locator(".note-row", { hasText: "First" }).click();
  await expect(page.locator(".panel-editor .cm-line").first()).toHaveText(/Z# First$/);
});

/** A plain space with the notes Alpha and Beta, Beta open; opens a note by its row. */
async function alphaAndBeta(page: Page): Promise<(title: string) => Promise<void>> {
  await seedPlainSpace(page);
  await pasteNote(page, "# Alpha\none");
  await pasteNote(page, "# Beta\ntwo");
  return async (title) => {
    await page.locator(".note-row").filter({ hasText: title }).click();
    await expect(page.locator(".note-row.selected .note-row-title")).toHaveText(title);
  };
}

test("a tag typed but not entered lands on its note when another note is clicked in the list", async ({
  page,
}) => {
  const open = await alphaAndBeta(page);
  await page.locator(".tag-bar-field").click();
  await page.keyboard.type("urgent");
  await open("Alpha");
  await expect(page.locator(".tag-bar-field")).toHaveValue("");
  await expect(page.locator('[data-tag-branch="urgent"] .library-row-count')).toHaveText("1");
  await expect(page.locator(".tag-chip")).toHaveCount(0);
  await open("Beta");
  await expect(page.locator(".tag-chip")).toHaveAttribute("title", "urgent");
});

test("the tag field offers the tags notes have now, after tags added and removed", async ({
  page,
}) => {
  const open = await alphaAndBeta(page);
  const field = page.locator(".tag-bar-field");
  const offered = page.locator(".tag-suggestion");
  await field.click();
  await page.keyboard.type("garden");
  await page.keyboard.press("Enter");
  await expect(page.locator(".tag-chip")).toHaveAttribute("title", "garden");
  await open("Alpha");
  for (const [typed, shown] of [
    ["GA", ["garden"]],
    ["r", ["garden"]],
  ] as const) {
    await field.click();
    await page.keyboard.type(typed);
    await expect(offered).toHaveText(shown);
    await page.keyboard.press("Escape");
    await expect(offered).toHaveCount(0);
    // A tag of this note's own, added while the other's are counted.
    await page.keyboard.type("rain");
    await page.keyboard.press("Enter");
  }
  await open("Beta");
  await page.getByRole("button", { name: "Remove tag garden" }).click();
  await field.click();
  await page.keyboard.type("r");
  await expect(offered).toHaveText(["rain"]);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/tag-suggestions.png` });
});

test("a row the pointer rests on has its note read ahead; bodies read ahead and never shown are let go, and every word stays", async ({
  page,
}) => {
  await seedPlainSpace(page);
  const titles = ["One", "Two", "Three", "Four", "Five", "Six", "Seven"];
  for (const title of titles) await pasteNote(page, `# ${title}\n${title} words`);
  // A new page holds no body but the one it shows.
  await page.reload();
  await page.locator(".note-row", { hasText: "Seven" }).click();
  await expect(page.locator(".panel-editor .cm-line").first()).toHaveText(/# Seven$/);
  const row = (title: string) => page.locator(".note-row", { hasText: title });
  // Whether a connection holds the note's database: one asking to upgrade it is then blocked.
  // An upgrade that does run is aborted, so the database stays as it was.
  const held = async (title: string) => {
    const id = await row(title).getAttribute("data-row-key");
    return page.evaluate(async (noteId) => {
      const name = (await indexedDB.databases())
        .map((d) => d.name!)
        .find((n) => n.endsWith(`note:${noteId}`));
      if (!name) return "none";
      const version = await new Promise<number>((resolve, reject) => {
        const probe = indexedDB.open(name);
        probe.onsuccess = () => {
          resolve(probe.result.version);
          probe.result.close();
        };
        probe.onerror = () => reject(probe.error);
      });
      return new Promise<string>((resolve) => {
        const upgrade = indexedDB.open(name, version + 1);
        upgrade.onblocked = () => resolve("held");
        upgrade.onupgradeneeded = () => upgrade.transaction!.abort();
        upgrade.onerror = (event) => {
          event.preventDefault();
          resolve("free");
        };
      });
    }, id);
  };
  expect(await held("One")).toBe("free");
  for (const title of titles.slice(0, 6)) {
    await row(title).hover();
    await expect.poll(() => held(title)).toBe("held");
  }
  // Six read ahead, none shown: the oldest are closed again.
  await expect.poll(() => held("One")).toBe("free");
  await expect.poll(() => held("Two")).toBe("free");

  await row("Three").click();
  await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText("Three words");
  await page.locator(".panel-editor .cm-line").nth(1).click();
  await page.keyboard.press("End");
  await page.keyboard.type(" more");
  await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText("Three words more");
  await page.reload();
  for (const title of titles) {
    await row(title).click();
    await expect(page.locator(".panel-editor .cm-line")).toHaveText([
      new RegExp(`# ${title}$`),
      title === "Three" ? "Three words more" : `${title} words`,
    ]);
  }
});
