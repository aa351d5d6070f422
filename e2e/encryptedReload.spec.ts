import { expect, test, type Page } from "@playwright/test";
import { localFirstRun, PASSWORD } from "./fixtures/firstRun";

async function unlock(page: Page): Promise<void> {
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible();
}

async function expectNoteKept(page: Page, title: string, line: string): Promise<void> {
  await expect(page.locator(".note-row-title")).toHaveText([title]);
  await page.locator(".note-row").click();
  await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText(line);
}

// A new person's space is sealed: every keystroke is encrypted before it is written, and a reload
// straight after typing must still find all of it.
test("a reload right after typing in a sealed space keeps every key and the title", async ({
  page,
}) => {
  await localFirstRun(page);
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type("# Quick title\nsaffron and thyme");
  await page.reload();
  await unlock(page);
  await expectNoteKept(page, "Quick title", "saffron and thyme");
});

// On a busy machine the browser's cipher may not answer before the page is gone. Here it never
// answers once the typing starts: what the editor showed must still be sealed and on disk.
for (const leave of ["reload", "closed tab"] as const) {
  test(`a ${leave} while the browser's cipher has not answered keeps every key and the title`, async ({
    page,
    context,
  }) => {
    await localFirstRun(page);
    await page.getByRole("button", { name: "New note" }).click();
    await page.locator(".panel-editor .cm-content").click();
    await page.keyboard.type("# Held title\n");
    await page.evaluate(() => {
      crypto.subtle.encrypt = () => new Promise<ArrayBuffer>(() => {});
    });
    await page.keyboard.type("saffron and thyme");
    await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText("saffron and thyme");
    let next = page;
    if (leave === "reload") {
      await page.reload();
    } else {
      await page.close({ runBeforeUnload: true });
      if (!page.isClosed()) await page.waitForEvent("close");
      next = await context.newPage();
      await next.goto("/");
    }
    await unlock(next);
    await expectNoteKept(next, "Held title", "saffron and thyme");
  });
}
