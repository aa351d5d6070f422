// An Enter that picks an input method's candidate only ends the composition: it neither submits a
// dialog nor commits a field. WebKit ends the composition before that Enter arrives, so the key
// comes with `isComposing` false and only its key code 229 tells it apart; the composition here is
// Chromium's own, driven over the protocol, with the keys in WebKit's order.
import { expect, test, type Locator, type Page } from "@playwright/test";
import { seedPlainSpace } from "./plainSpace";

/** Composes "日本" from its reading, then presses the Enter that picks it, as WebKit orders them. */
async function composeAndPick(page: Page): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  for (const text of ["に", "にほ", "にほん", "日本"]) {
    await cdp.send("Input.imeSetComposition", {
      text,
      selectionStart: text.length,
      selectionEnd: text.length,
    });
  }
  await cdp.send("Input.insertText", { text: "日本" });
  const key = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 229 };
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
  await cdp.detach();
}

async function newTaggedNote(page: Page, tag: string): Promise<void> {
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Trip");
  await page.locator(".tag-bar-field").fill(tag);
  await page.keyboard.press("Enter");
  await expect(page.locator(".tag-chip-name")).toHaveText([tag]);
}

const cases: {
  name: string;
  open(page: Page): Promise<Locator>;
  kept(page: Page): Promise<void>;
  done(page: Page): Promise<void>;
}[] = [
  {
    name: "the rename dialog of a space",
    async open(page) {
      await page.locator(".settings-trigger").first().click();
      await page.locator(".settings-nav-item", { hasText: "Space" }).click();
      await page.getByRole("button", { name: "Rename “Space”" }).click();
      const field = page.getByRole("dialog", { name: "Rename space" }).getByLabel("Name");
      await field.fill("");
      return field;
    },
    async kept(page) {
      await expect(page.getByRole("dialog", { name: "Rename space" })).toBeVisible();
      await expect(page.locator(".spaces-name")).toHaveText(["Space — open"]);
    },
    async done(page) {
      await expect(page.getByRole("dialog", { name: "Rename space" })).toHaveCount(0);
      await expect(page.locator(".spaces-name")).toHaveText(["日本 — open"]);
    },
  },
  {
    name: "a note's tag field",
    async open(page) {
      await newTaggedNote(page, "home");
      const field = page.locator(".tag-bar-field");
      await field.click();
      return field;
    },
    async kept(page) {
      await expect(page.locator(".tag-chip-name")).toHaveText(["home"]);
    },
    async done(page) {
      await expect(page.locator(".tag-chip-name")).toHaveText(["home", "日本"]);
    },
  },
  {
    name: "a tag renamed in place",
    async open(page) {
      await newTaggedNote(page, "home");
      await page.locator(".library-tags").getByText("home").click({ button: "right" });
      await page.getByRole("menuitem", { name: "Rename" }).click();
      const field = page.locator(".tag-rename-field");
      await field.fill("");
      return field;
    },
    async kept(page) {
      await expect(page.locator(".tag-rename-field")).toBeFocused();
      await expect(page.locator(".tag-chip-name")).toHaveText(["home"]);
    },
    async done(page) {
      await expect(page.locator(".tag-rename-field")).toHaveCount(0);
      await expect(page.locator(".tag-chip-name")).toHaveText(["日本"]);
    },
  },
  {
    name: "a canvas's name",
    async open(page) {
      await page.getByRole("button", { name: "Open canvases" }).click();
      await page.getByLabel("New canvas name").fill("Trip");
      await page.getByLabel("New canvas name").press("Enter");
      const field = page.getByLabel("Canvas name");
      await expect(field).toHaveValue("Trip");
      await field.fill("");
      return field;
    },
    async kept(page) {
      await expect(page.getByLabel("Canvas name")).toBeFocused();
    },
    async done(page) {
      await expect(page.getByLabel("Canvas name")).not.toBeFocused();
      await page.getByRole("button", { name: "All canvases" }).click();
      await expect(page.getByRole("button", { name: "Open canvas “日本”" })).toBeVisible();
    },
  },
];

for (const { name, open, kept, done } of cases) {
  test(`the Enter that picks a composed word does not submit ${name}; the next Enter does`, async ({
    page,
  }) => {
    await seedPlainSpace(page);
    const field = await open(page);
    await composeAndPick(page);
    await expect(field).toHaveValue("日本");
    await kept(page);
    await field.press("Enter");
    await done(page);
  });
}
