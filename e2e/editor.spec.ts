import { expect, test, type Page } from "@playwright/test";

const port = Number(process.env.MIVO_E2E_PORT ?? "4681") + 1;
const url = `http://127.0.0.1:${port}/`;

async function openEditor(page: Page, text: string) {
  await page.goto(url);
  await page.waitForFunction(() => window.fixture?.ready);
  await page.evaluate((t) => window.fixture.setText(t), text);
  await expect(page.locator(".cm-content")).toContainText(text.split("\n")[0]!);
}

async function selectText(page: Page, from: number, to: number) {
  await page.evaluate(([a, b]) => window.fixture.select(a!, b!), [from, to]);
}

test.describe("the editor in a real engine", () => {
  // Two devices typing at one place: the other's insert lands right at the caret when its letters
  // sort after this device's, and before them otherwise; either way the next key goes where this
  // person was typing, so that no word of either is split.
  for (const after of [true, false]) {
    test(`a remote insert ${after ? "at" : "before"} the caret leaves the caret where the person types`, async ({
      page,
    }) => {
      await openEditor(page, "base");
      await page.locator(".cm-content").click();
      await page.keyboard.press("Control+End");
      await page.evaluate((a) => window.fixture.replica(a), after);
      await page.keyboard.type(" ");
      await expect.poll(() => page.evaluate(() => window.fixture.text())).toBe("base ");
      await page.evaluate(() => window.fixture.replicaTypes(" theirs"));
      await page.keyboard.type("mine");
      expect(await page.evaluate(() => window.fixture.text())).toBe(
        after ? "base mine theirs" : "base theirs mine",
      );
    });
  }

  test("Mod-I makes italic and Mod-Shift-L toggles checkboxes", async ({ page }) => {
    await openEditor(page, "one word here");
    await page.locator(".cm-content").click();
    await selectText(page, 4, 8);
    await page.keyboard.press("Control+i");
    await expect.poll(() => page.evaluate(() => window.fixture.text())).toBe("one *word* here");
    await page.keyboard.press("Control+Shift+L");
    await expect
      .poll(() => page.evaluate(() => window.fixture.text()))
      .toBe("- [ ] one *word* here");
    await page.keyboard.press("Control+Shift+L");
    await expect.poll(() => page.evaluate(() => window.fixture.text())).toBe("one *word* here");
  });

  // Typing may open the link completion, which takes Escape for itself: the grant must hold anyway.
  for (const [name, typed] of [
    ["right after typing", "more"],
    ["with the link completion open", "[[Pl"],
  ] as const) {
    test(`Escape then Tab leaves the editor ${name}`, async ({ page }) => {
      await openEditor(page, "text");
      await page.locator(".cm-content").click();
      await page.keyboard.press("End");
      await page.keyboard.type(typed);
      await page.keyboard.press("Escape");
      await page.keyboard.press("Tab");
      await expect(page.locator("#after")).toBeFocused();
      expect(await page.evaluate(() => window.fixture.text())).toBe(`text${typed}`);
      await page.locator(".cm-content").click();
      await page.keyboard.press("Escape");
      await page.keyboard.press("Shift+Tab");
      await expect(page.locator("#before")).toBeFocused();
    });
  }

  test("Escape then Tab leaves the editor; later Tab indents again", async ({ page }) => {
    await openEditor(page, "text");
    await page.locator(".cm-content").click();
    await page.keyboard.press("Escape");
    await page.keyboard.press("Tab");
    await expect(page.locator("#after")).toBeFocused();
    await page.locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.keyboard.press("Tab");
    await expect.poll(() => page.evaluate(() => window.fixture.text())).toBe("text  ");
    await expect(page.locator(".cm-content")).toBeFocused();
  });

  test("what is typed is still there after a reload", async ({ page }) => {
    await openEditor(page, "# Kept\n");
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("typed by hand");
    await expect
      .poll(() => page.evaluate(() => window.fixture.text()))
      .toBe("# Kept\ntyped by hand");
    // Let the store's write land, as a person pausing would.
    await page.waitForTimeout(300);
    await page.reload();
    await page.waitForFunction(() => window.fixture?.ready);
    await expect(page.locator(".cm-content")).toContainText("typed by hand");
    expect(await page.evaluate(() => window.fixture.text())).toBe("# Kept\ntyped by hand");
  });
});

test("the find bar counts, and closes when writing resumes in the text", async ({ page }) => {
  await openEditor(page, "cat cat cat\ndog");
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+f");
  const field = page.locator(".find-bar .find-field");
  await expect(field).toBeFocused();
  await field.pressSequentially("cat");
  // Each letter extends the first match instead of skipping to the next one.
  await expect(page.locator(".find-count")).toHaveText("1/3");
  expect(await page.evaluate(() => window.fixture.head())).toBe(3);
  await field.fill("(");
  await page.locator(".find-regexp").click();
  await expect(page.locator(".find-count")).toHaveText("");
  await field.fill("zebra");
  await page.locator(".find-regexp").click();
  await expect(page.locator(".find-count")).toHaveText("Nothing found");
  await page.locator(".cm-content").click();
  await page.keyboard.type("x");
  await expect(page.locator(".find-bar")).toHaveCount(0);
});

test("the find bar takes a query typed key by key, and keeps it through Enter", async ({
  page,
}) => {
  await openEditor(page, "alpha beta Alpha gamma alphabet");
  await page.locator(".cm-content").click();
  await page.keyboard.press("Control+f");
  const field = page.locator(".find-bar .find-field");
  await expect(field).toBeFocused();
  await page.keyboard.type("Alpha", { delay: 120 });
  await expect(field).toHaveValue("Alpha");
  await expect(page.locator(".find-count")).toHaveText("1/3");
  await page.keyboard.press("Enter");
  await expect(page.locator(".find-count")).toHaveText("2/3");
  // The field's text is selected only when the bar opens: typing on extends the query.
  await page.keyboard.type("b");
  await expect(field).toHaveValue("Alphab");
  await expect(page.locator(".find-count")).toHaveText("1/1");
  expect(await page.evaluate(() => window.fixture.head())).toBe(29);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+f");
  await expect(field).toBeFocused();
  const selected = await field.evaluate((f: HTMLInputElement) => [
    f.selectionStart,
    f.selectionEnd,
  ]);
  expect(selected).toEqual([0, 6]);
});

test("a dragged note shows where it lands and drops in as a spaced link", async ({ page }) => {
  await openEditor(page, "alpha beta");
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  // The point just before "beta".
  const box = await page.evaluate(() => {
    const text = document.querySelector(".cm-line")!.firstChild!;
    const range = document.createRange();
    range.setStart(text, 6);
    range.setEnd(text, 7);
    const r = range.getBoundingClientRect();
    return { x: r.left + 1, y: r.top + r.height / 2 };
  });
  await page.evaluate(
    ({ x, y }) =>
      document
        .querySelector('[data-note-drop="editor"]')!
        .dispatchEvent(
          new CustomEvent("mivo:dragover", { detail: { clientX: x, clientY: y }, bubbles: true }),
        ),
    box,
  );
  expect(await page.evaluate(() => window.fixture.head())).toBe(6);
  await expect(page.locator(".cm-content")).not.toBeFocused();
  expect(await page.evaluate(({ x, y }) => window.fixture.drop("Plan", x, y), box)).toBe(true);
  await expect.poll(() => page.evaluate(() => window.fixture.text())).toBe("alpha [[Plan]] beta");
  await expect(page.locator(".cm-content")).toBeFocused();
  expect(await page.evaluate(() => window.fixture.drop("Plan", 2, 2))).toBe(false);
});

test.describe("tapping links", () => {
  test.use({ hasTouch: true });

  test("a tap on a link opens it without focusing the editor", async ({ page }) => {
    await page.addInitScript(() => {
      (window as unknown as { opened: string[] }).opened = [];
      window.open = ((u: string) => {
        (window as unknown as { opened: string[] }).opened.push(u);
        return null;
      }) as typeof window.open;
    });
    await openEditor(page, "first\n\n[[Plan|the plan]] and [site](https://example.org/x)\n");
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const wiki = page.locator(".cm-wiki-link");
    await wiki.tap();
    await expect.poll(() => page.evaluate(() => window.fixture.wiki)).toEqual(["Plan"]);
    const site = page.locator(".cm-live-link", { hasText: "site" });
    await site.tap();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { opened: string[] }).opened))
      .toEqual(["https://example.org/x"]);
    await expect(page.locator(".cm-content")).not.toBeFocused();
  });
});
