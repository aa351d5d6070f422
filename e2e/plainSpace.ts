import { expect, type Page } from "@playwright/test";

/** A registry without envelopes: a plain space, as an installation from before encryption has. */
export async function seedPlainSpace(page: Page): Promise<void> {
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

/** Starts a new note and pastes its text into the editor, as a person does. */
export async function pasteNewNote(page: Page, text: string): Promise<void> {
  await page.getByRole("button", { name: "New note" }).click();
  const editor = page.locator(".panel-editor .cm-content");
  await editor.click();
  await editor.evaluate((el, t) => {
    const data = new DataTransfer();
    data.setData("text/plain", t);
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
  }, text);
}

/** A new note written through the page as a person pastes it, shown selected in the list. */
export async function newNote(page: Page, text: string): Promise<void> {
  await pasteNewNote(page, text);
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText(
    text.split("\n")[0]!.replace(/^#\s*/, ""),
  );
}
