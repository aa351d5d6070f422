import { expect, test, type Page } from "@playwright/test";
import { localFirstRun, PASSWORD } from "./fixtures/firstRun";
import { deletionBlocked, goingAway } from "./fixtures/pageGoingAway";
import { seedPlainSpace } from "./plainSpace";

const SHOTS = process.env.MIVO_SHOTS;

async function writeNote(page: Page, text: string): Promise<void> {
  await page.getByRole("button", { name: "New note" }).click();
  const editor = page.locator(".panel-editor .cm-content");
  await editor.click();
  await page.keyboard.type(text);
  // Titles follow the text after a quiet moment; the store writes soon after.
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText("Groceries");
  await page.waitForTimeout(600);
}

async function expectNote(page: Page): Promise<void> {
  await page.locator(".note-row", { hasText: "Groceries" }).click();
  await expect(page.locator(".panel-editor .cm-content")).toContainText("milk and bread");
}

test("a plain space keeps a note across a reload", async ({ page }) => {
  await seedPlainSpace(page);
  await writeNote(page, "# Groceries\nmilk and bread");
  await page.reload();
  await expectNote(page);
});

test("the local first run writes nothing until the code is typed back", async ({ page }) => {
  await page.goto("/");
  await page.getByRole("button", { name: "Start on this device only" }).click();
  await page.getByLabel("Local password").fill("short");
  await page.getByLabel("Repeat password").fill("short");
  await page.getByRole("button", { name: "Start Mivo" }).click();
  await expect(page.getByRole("alert")).toHaveText(
    "Use at least 12 characters, preferably several words",
  );
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Start Mivo" }).click();
  await expect(page.locator(".recovery-phrase")).toBeVisible();
  await page.getByLabel("Repeat the recovery code").fill("abandon ".repeat(12));
  await page.getByRole("button", { name: "Finish setup" }).click();
  await expect(page.getByRole("alert")).toHaveText("Incorrect recovery phrase");
  const keys = await page.evaluate(() => Object.keys(localStorage).sort());
  expect(keys.filter((k) => /spaces|localVault|spaceKeys/.test(k))).toEqual([]);
  // Leaving at this step leaves a first run again.
  await page.reload();
  await expect(page.getByRole("button", { name: "Start on this device only" })).toBeVisible();
});

test("a first run over a first space's leftovers that a page going away holds open waits for it", async ({
  context,
  page,
}) => {
  const { wasBlocked } = await deletionBlocked(context);
  // A root left without registry or envelope, kept open by a page on its way out.
  const going = await goingAway(context, "mivo:default");
  const finished = localFirstRun(page);
  await wasBlocked;
  await going.letGo();
  await finished;
  await writeNote(page, "# Groceries\nmilk and bread");
  await page.reload();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expectNote(page);
});

test("behind a password: a reload locks, a wrong password is refused, the right one opens", async ({
  page,
}) => {
  await localFirstRun(page);
  await writeNote(page, "# Groceries\nmilk and bread");
  await page.reload();
  await expect(page.getByText("This local vault is password-protected.")).toBeVisible();
  await page.getByLabel("Local password").fill("not the password at all");
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByRole("alert")).toHaveText("Incorrect password");
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByLabel("Local password").press("Enter");
  await expect(page.getByTestId("app")).toBeVisible();
  await expectNote(page);
});

test("the recovery code opens the vault when the password is forgotten", async ({ page }) => {
  const phrase = await localFirstRun(page);
  await writeNote(page, "# Groceries\nmilk and bread");
  await page.reload();
  await page.getByRole("button", { name: "Reset password" }).click();
  const words = page.getByLabel("twelve words separated by spaces");
  await words.fill(`${phrase} zzzq`);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByRole("alert")).toContainText("No such word:");
  await words.fill(phrase.split(" ").join(" - "));
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible();
  await expectNote(page);
});

test("a PIN set before a reload stands over the loaded space", async ({ page }) => {
  await seedPlainSpace(page);
  await page.evaluate(async () => {
    const salt = "0011223344556677";
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(`${salt}:2468`));
    const hash = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join(
      "",
    );
    localStorage.setItem("mivo:appPin", JSON.stringify({ salt, hash }));
  });
  await page.reload();
  await expect(page.getByText("App is locked.")).toBeVisible();
  await expect(page.getByTestId("app")).toHaveCount(0);
  const pin = page.getByLabel("PIN");
  await pin.fill("1357");
  await pin.press("Enter");
  await expect(page.getByRole("alert")).toHaveText("Incorrect PIN");
  await expect(pin).toHaveValue("");
  await pin.fill("24a68");
  await expect(page.getByTestId("app")).toBeVisible();
});

test("the view switcher folds at a header of 560 px and keeps the search button", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1300, height: 800 });
  await seedPlainSpace(page);
  const header = page.locator(".scene-header");
  const fold = page.getByRole("button", { name: "Main view" });
  const calendar = page.getByRole("button", { name: "Open calendar" });
  const search = page.getByRole("button", { name: "Search notes, tasks, and canvases" });
  await expect(fold).toBeHidden();
  await expect(calendar).toBeVisible();
  // Library 240 + notes list... the header is the scene's width: narrow the window around it.
  const others = await page.evaluate(
    () =>
      window.innerWidth - document.querySelector(".scene-header")!.getBoundingClientRect().width,
  );
  await page.setViewportSize({ width: Math.round(others + 560), height: 800 });
  await expect.poll(() => header.evaluate((h) => h.getBoundingClientRect().width)).toBe(560);
  await expect(fold).toBeVisible();
  await expect(calendar).toBeHidden();
  await expect(search).toBeVisible();
  await page.setViewportSize({ width: Math.round(others + 561), height: 800 });
  await expect(fold).toBeHidden();
  await expect(calendar).toBeVisible();
  await page.setViewportSize({ width: Math.round(others + 560), height: 800 });
  await fold.click();
  await page.getByRole("menuitemradio", { name: "Calendar" }).click();
  await expect(page.locator(".calendar-panel")).toBeAttached();
});

test("entering focus keeps the note's buttons still to the pixel", async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 800 });
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  const back = page.getByRole("button", { name: "Back", exact: true });
  const reading = page.getByRole("button", { name: "Publish note" });
  const left = async () => [(await back.boundingBox())!.x, (await reading.boundingBox())!.x];
  const before = await left();
  await page.getByRole("button", { name: "Focus: only the editor" }).click();
  await expect(page.locator(".app-focus")).toBeAttached();
  await expect(page.locator(".panel-notes")).toHaveCount(0);
  const during = await left();
  expect(Math.abs(during[0]! - before[0]!)).toBeLessThanOrEqual(0.5);
  expect(Math.abs(during[1]! - before[1]!)).toBeLessThanOrEqual(0.5);
  await page.getByRole("button", { name: "Leave focus" }).click();
  await expect(page.locator(".panel-notes")).toBeVisible();
  // A second entry behaves like the first.
  await page.getByRole("button", { name: "Focus: only the editor" }).click();
  const again = await left();
  expect(Math.abs(again[0]! - before[0]!)).toBeLessThanOrEqual(0.5);
  expect(Math.abs(again[1]! - before[1]!)).toBeLessThanOrEqual(0.5);
});

/** Lets every timer the last key press started run, and the screen follow what they changed. */
async function settle(page: Page): Promise<void> {
  await page.evaluate(
    () => new Promise((done) => setTimeout(() => requestAnimationFrame(() => setTimeout(done)))),
  );
}

// What Escape closes in focus, and what shows while it is open.
const CLOSED_BY_ESCAPE: [string, (page: Page) => Promise<void>, string][] = [
  [
    "the editor's menu",
    (page) => page.locator(".cm-content").click({ button: "right" }),
    ".editor-context-menu",
  ],
  ["the link completion", (page) => page.keyboard.type(" [[Sh"), ".cm-tooltip-autocomplete"],
  [
    "the link completion asked again by the next key",
    async (page) => {
      await page.keyboard.press("End");
      await page.keyboard.type("\n[[Sh");
      await expect(page.locator(".cm-tooltip-autocomplete")).toBeVisible();
      await page.keyboard.type("o");
    },
    ".cm-tooltip-autocomplete",
  ],
  ["the find bar", (page) => page.keyboard.press("Control+f"), ".find-bar"],
  ["the search", (page) => page.keyboard.press("Control+k"), "[role=dialog]"],
];

test("Escape that closes something in focus leaves focus on; the next one leaves it", async ({
  page,
}) => {
  await seedPlainSpace(page);
  for (const text of ["# Shopping", "# Plan\n\nmilk"]) {
    await page.getByRole("button", { name: "New note" }).click();
    await page.locator(".panel-editor .cm-content").click();
    await page.keyboard.type(text);
  }
  // The completion lists the other notes by their titles.
  await expect(page.locator(".note-row-title", { hasText: "Shopping" })).toBeVisible();
  await page.getByRole("button", { name: "Focus: only the editor" }).click();
  for (const [name, openIt, shown] of CLOSED_BY_ESCAPE) {
    await page.locator(".panel-editor .cm-line").last().click();
    await openIt(page);
    await expect(page.locator(shown), name).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.locator(shown), name).toHaveCount(0);
    await settle(page);
    await expect(page.getByTestId("app"), name).toHaveClass(/app-focus/);
  }
  await page.keyboard.press("Escape");
  await expect(page.getByTestId("app")).not.toHaveClass(/app-focus/);
});

// Keys typed and Escape pressed back to back: the completion asked for by the last key has shown no
// list yet, and the one Escape leaves focus.
test("Escape right after typing leaves focus when no list is shown", async ({ page }) => {
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  const app = page.getByTestId("app");
  const lines = page.locator(".panel-editor .cm-line");
  for (const [typed, text] of [
    ["# Plan", [/Plan$/]],
    ["\n[[Nothing", [/Plan$/, "[[Nothing"]],
  ] as const) {
    await page.getByRole("button", { name: "Focus: only the editor" }).click();
    await expect(app).toHaveClass(/app-focus/);
    await page.locator(".panel-editor .cm-content").click();
    await page.keyboard.press("ControlOrMeta+End");
    await page.keyboard.type(typed);
    await page.keyboard.press("Escape");
    await expect(app, typed).not.toHaveClass(/app-focus/);
    await expect(page.locator(".cm-tooltip-autocomplete")).toHaveCount(0);
    await expect(lines).toHaveText(text);
  }
});

test("a note purged in focus leaves focus, and the columns come back", async ({ page }) => {
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Old draft");
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText("Old draft");
  await page.locator(".note-row.selected").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
  await page.locator(".panel-tags").getByText("Trash", { exact: true }).click();
  await page.locator(".note-row", { hasText: "Old draft" }).click();
  await page.getByRole("button", { name: "Focus: only the editor" }).click();
  await expect(page.locator(".panel-notes")).toHaveCount(0);
  await page.getByRole("button", { name: "Note in trash" }).click();
  await page.getByRole("menuitem", { name: "Delete permanently" }).click();
  await expect(page.getByText("Select a note or create a new one")).toBeVisible();
  await expect(page.getByTestId("app")).not.toHaveClass(/app-focus/);
  await expect(page.locator(".panel-notes")).toBeVisible();
  await expect(page.locator(".panel-tags")).toBeVisible();
  // A note opened now opens beside the columns, not in focus again.
  await page.locator(".panel-tags").getByText("All notes", { exact: true }).click();
  await page.getByRole("button", { name: "New note" }).click();
  await expect(page.locator(".panel-editor .cm-content")).toBeFocused();
  await expect(page.locator(".panel-notes")).toBeVisible();
});

// Buttons pressed while writing, each with what it changed: the words typed next go on into the note.
const PRESSED_WHILE_WRITING: [string, (page: Page) => Promise<void>][] = [
  ["Show right panel", (page) => expect(page.locator(".tasks-panel")).toBeVisible()],
  ["Hide right panel", (page) => expect(page.locator(".tasks-panel")).toHaveCount(0)],
  ["Hide left panel", (page) => expect(page.locator(".panel-tags")).toHaveCount(0)],
  ["Show left panel", (page) => expect(page.locator(".panel-tags")).toBeVisible()],
  [
    "Typewriter: keep the line I write in the middle",
    (page) =>
      expect(
        page.getByRole("button", { name: "Typewriter: keep the line I write in the middle" }),
      ).toHaveAttribute("aria-pressed", "true"),
  ],
  ["Outline", (page) => expect(page.locator(".panel-outline-slot")).toBeVisible()],
  ["Focus: only the editor", (page) => expect(page.getByTestId("app")).toHaveClass(/app-focus/)],
];

test("the note's tools and the column arrows leave the keys in the note being written", async ({
  page,
}) => {
  // Narrow enough that the tasks column starts hidden.
  await page.setViewportSize({ width: 1000, height: 800 });
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Essay\n\nOne");
  const words: string[] = ["One"];
  for (const [name, changed] of PRESSED_WHILE_WRITING) {
    await page.getByRole("button", { name, exact: true }).click();
    const word = `w${words.length}`;
    await page.keyboard.type(` ${word}`);
    words.push(word);
    await changed(page);
  }
  await expect(page.locator(".panel-editor .cm-line").last()).toHaveText(words.join(" "));
});

test("reading mode and back keeps the caret where it was left, through a window narrowed meanwhile", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1300, height: 800 });
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Trip\n\nfirst line\nsecond line");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("End");
  const reading = page.getByRole("button", { name: "Reading mode" });
  const app = page.getByTestId("app");
  for (const [key, narrowed] of [
    ["X", false],
    ["Y", true],
  ] as const) {
    await reading.click();
    await expect(page.locator(".reading-view")).toBeAttached();
    if (narrowed) {
      await page.setViewportSize({ width: 780, height: 800 });
      await expect(app).toHaveClass(/app-narrow/);
      await expect(page.locator(".reading-view")).toBeAttached();
    }
    await reading.click();
    await expect(page.locator(".panel-editor .cm-content")).toBeFocused();
    await page.keyboard.type(key);
  }
  await expect(page.locator(".panel-editor .cm-line")).toHaveText([
    /^\W*Trip$/,
    "",
    "first lineXY",
    "second line",
  ]);
});

test("a change of editor mode keeps the caret and what undo takes back", async ({ page }) => {
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  const content = page.locator(".panel-editor .cm-content");
  await content.click();
  // One edit, so one undo step whatever the machine's pace.
  await page.keyboard.insertText("# Trip\n\nfirst line\nsecond line");
  const lines = page.locator(".panel-editor .cm-line");
  // Each key goes in after a move of the caret, so no two edits join into one undo step.
  for (const [mode, move, key] of [
    ["Plain Markdown", "ArrowUp", "X"],
    ["Live preview", "ArrowDown", "Y"],
  ] as const) {
    await page.keyboard.press(move);
    await page.keyboard.press("End");
    await page.locator(".settings-trigger").first().click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await page.locator(".settings-nav-item", { hasText: "Interface" }).click();
    await settings.getByRole("radio", { name: mode }).click();
    await expect(settings.getByRole("radio", { name: mode })).toHaveAttribute(
      "aria-checked",
      "true",
    );
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/mode-${key}-settings.png` });
    await page.keyboard.press("Escape");
    await expect(settings).toBeHidden();
    await expect(content).toBeFocused();
    await page.keyboard.type(key);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/mode-${key}.png` });
  }
  await expect(lines).toHaveText([/^\W*Trip$/, "", "first lineX", "second lineY"]);
  for (const after of [
    [/^\W*Trip$/, "", "first lineX", "second line"],
    [/^\W*Trip$/, "", "first line", "second line"],
    ["Write…"],
  ]) {
    await page.keyboard.press("ControlOrMeta+z");
    await expect(lines).toHaveText(after);
  }
});

test("reading mode opens at the same place in a long note", async ({ page }) => {
  await page.setViewportSize({ width: 1300, height: 700 });
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  const lines = Array.from({ length: 150 }, (_, i) => `Line ${i} of a long note.`);
  await page.keyboard.insertText(`# Long\n\n${lines.join("\n\n")}`);
  const ratio = (selector: string) =>
    page.locator(selector).evaluate((el) => el.scrollTop / (el.scrollHeight - el.clientHeight));
  await page.locator(".panel-editor .cm-scroller").evaluate((el) => {
    el.scrollTop = (el.scrollHeight - el.clientHeight) / 2;
  });
  // The editor measures the lines it scrolled to and corrects its heights over a few frames: read
  // the place once it holds still.
  let before = -1;
  await expect
    .poll(async () => {
      const now = await ratio(".panel-editor .cm-scroller");
      const settled = Math.abs(now - before) < 0.002;
      before = now;
      return settled;
    })
    .toBe(true);
  expect(before).toBeGreaterThan(0.3);
  await page.getByRole("button", { name: "Reading mode" }).click();
  await expect.poll(() => ratio(".panel-editor .reading-view")).toBeCloseTo(before, 1);
  await page.getByRole("button", { name: "Reading mode" }).click();
  await expect.poll(() => ratio(".panel-editor .cm-scroller")).toBeCloseTo(before, 1);
});
