import { expect, test, type Locator, type Page } from "@playwright/test";

const port = Number(process.env.MIVO_E2E_PORT ?? "4681") + 2;
const url = `http://127.0.0.1:${port}/`;

/** The test page at `query`, once its editor stands; what stopped it, if something did. */
async function openAt(page: Page, query = "") {
  await page.goto(url + query);
  await page.waitForFunction(() => window.lists?.ready || window.listsFailure);
  const failure = await page.evaluate(() => (window.lists?.ready ? null : window.listsFailure));
  if (failure) throw new Error(`the lists page stopped before it was ready: ${failure}`);
}

async function centre(locator: Locator) {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Presses on a row and moves in small steps, as a hand does. */
async function pickUp(page: Page, row: Locator) {
  await row.scrollIntoViewIfNeeded();
  const from = await centre(row);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 3, from.y + 3, { steps: 3 });
  await page.mouse.move(from.x + 8, from.y + 8, { steps: 3 });
}

const noteRow = (page: Page, title: string) =>
  page.locator(".note-row").filter({ has: page.getByText(title, { exact: true }) });

test.describe("dragging notes in a real engine", () => {
  test("a note dropped on a tag of the Library gets that tag", async ({ page }) => {
    await openAt(page);
    const tag = page.locator('[data-tag-branch="work"]');
    await pickUp(page, noteRow(page, "Alpha"));
    const to = await centre(tag);
    await page.mouse.move(to.x, to.y, { steps: 8 });
    await expect(tag).toHaveClass(/drag-over/);
    await page.mouse.up();
    await expect.poll(() => page.evaluate(() => window.lists.tags("Alpha"))).toEqual(["work"]);
    await expect(tag).not.toHaveClass(/drag-over/);
    await expect(tag.locator(".library-row-count")).toHaveText("2");
  });

  test("a note dropped into the open note writes a wiki link there", async ({ page }) => {
    await openAt(page);
    await pickUp(page, noteRow(page, "Alpha"));
    const line = page.locator(".cm-line").filter({ hasText: "first line" });
    const box = (await line.boundingBox())!;
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    await expect
      .poll(() => page.evaluate(() => window.lists.text("Open note")))
      .toContain("[[Alpha]]");
  });

  test("holding a note near the bottom of the list scrolls it, faster nearer the edge", async ({
    page,
  }) => {
    // A list far longer than the drag can scroll in the test's time: one that reaches its end
    // between the test's steps (a busy machine runs them seconds apart) has nothing left to
    // scroll, and its steps read as none.
    await openAt(page, "?many=2000");
    const list = page.locator(".notes-list");
    const box = (await list.boundingBox())!;
    await pickUp(page, noteRow(page, "Many 1999"));
    const scrollTop = () => list.evaluate((el) => el.scrollTop);
    // The list's step per animation frame, the unit the drag scrolls in: frames, not wall time,
    // so that a busy machine's slower frames change nothing.
    const step = () =>
      list.evaluate(async (el) => {
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        const steps: number[] = [];
        let last = el.scrollTop;
        for (let i = 0; i < 12; i++) {
          await frame();
          if (el.scrollTop !== last) steps.push(el.scrollTop - last);
          last = el.scrollTop;
        }
        steps.sort((a, b) => a - b);
        return steps.length === 0 ? 0 : steps[Math.floor(steps.length / 2)]!;
      });
    const frames = (n: number) =>
      list.evaluate(async (_el, n) => {
        for (let i = 0; i < n; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
      }, n);
    expect(await scrollTop()).toBe(0);
    await page.mouse.move(box.x + 60, box.y + box.height - 40, { steps: 5 });
    await expect.poll(scrollTop).toBeGreaterThan(0);
    const slow = await step();
    expect(slow).toBeGreaterThan(0);
    await page.mouse.move(box.x + 60, box.y + box.height - 2, { steps: 2 });
    const fast = await step();
    expect(fast).toBeGreaterThan(slow);
    await page.mouse.up();
    // Released: the list stays where it was taken.
    await frames(2);
    const after = await scrollTop();
    await frames(6);
    expect(await scrollTop()).toBe(after);
  });
});

test.describe("a long list drawn only near its viewport", () => {
  const MANY = 2000;
  const TOTAL = MANY + 63;

  async function openLong(page: Page) {
    await openAt(page, `?many=${MANY}&pinned=300`);
    await expect(page.locator(".note-row").first()).toHaveAttribute("aria-setsize", String(TOTAL));
  }
  /** Where the focused element's row stands in the whole list, and whether the element is in view. */
  const focusedRow = (page: Page) =>
    page.evaluate(() => {
      const row = document.activeElement?.closest(".note-row");
      const list = document.querySelector(".notes-list")!.getBoundingClientRect();
      const box = row ? document.activeElement!.getBoundingClientRect() : null;
      return {
        position: Number(row?.getAttribute("aria-posinset") ?? 0),
        inView: !!box && box.top >= list.top - 1 && box.bottom <= list.bottom + 1,
      };
    });
  const drawn = (page: Page) => page.locator(".note-row").count();
  /** The long list with the focus taken by Tab into its third row; answers the list. */
  async function focusThirdRow(page: Page) {
    await openLong(page);
    await page.getByRole("button", { name: "New note" }).focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press("Tab");
    return page.locator(".notes-list");
  }

  test("Tab and Shift+Tab walk the rows' controls one row at a time, each in view", async ({
    page,
  }) => {
    await openLong(page);
    expect(await drawn(page)).toBeLessThan(60);
    await page.getByRole("button", { name: "New note" }).focus();
    for (let i = 1; i <= 40; i++) {
      await page.keyboard.press("Tab");
      expect(await focusedRow(page)).toEqual({ position: i, inView: true });
    }
    for (let i = 39; i >= 1; i--) {
      await page.keyboard.press("Shift+Tab");
      expect(await focusedRow(page)).toEqual({ position: i, inView: true });
    }
    expect(await drawn(page)).toBeLessThan(60);
  });

  test("the focused row stays when scrolled away, Tab goes on from it, and the end is reachable", async ({
    page,
  }) => {
    const list = await focusThirdRow(page);
    expect(await focusedRow(page)).toEqual({ position: 3, inView: true });
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const last = page.locator(`.note-row[aria-posinset="${TOTAL}"]`);
    await expect(last).toContainText("Open note");
    // The last row ends where the list does: every measured and estimated height adds up.
    await expect
      .poll(async () => {
        const [row, box] = [await last.boundingBox(), await list.boundingBox()];
        return Math.abs(row!.y + row!.height - (box!.y + box!.height));
      })
      .toBeLessThan(2);
    expect((await focusedRow(page)).position).toBe(3);
    await page.keyboard.press("Tab");
    // The rows around the new place are drawn and measured over the next frames.
    await expect.poll(() => focusedRow(page)).toEqual({ position: 4, inView: true });
  });

  // A row at the end of a list held at its end grows (its preview arrives), and the list is moved
  // before it is drawn again: by a key that moves the focus after the row was measured, or by a
  // scroll in the very frame that measures it (a busy machine draws late). It stays where moved.
  for (const move of ["focus", "scroll"] as const) {
    test(`a list held at its end stays where it is moved before its next draw (${move})`, async ({
      page,
    }) => {
      const list = await focusThirdRow(page);
      await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
      const last = page.locator(`.note-row[aria-posinset="${TOTAL}"]`);
      await expect(last).toBeInViewport();
      const moved = await list.evaluate(
        (el, { move, total }) =>
          new Promise<{ to: number; now: number }>((resolve) => {
            const lastRow = () => el.querySelector(`.note-row[aria-posinset="${total}"]`)!;
            let row = lastRow();
            const was = row.getBoundingClientRect().height;
            let to = 0;
            if (move === "scroll") {
              // Scrolled in the frame that lays the grown row out, before it is measured. The
              // whole list is watched: the row may be drawn anew rather than changed. Only once
              // it holds the new preview: scrolled on an earlier change, a busy page drew the list
              // at its new place first, and the row left the page without ever growing.
              const drawn = new MutationObserver(() => {
                if (!lastRow()?.outerHTML.includes("a second paragraph")) return;
                drawn.disconnect();
                requestAnimationFrame(() => (to = el.scrollTop = el.scrollTop - 3000));
              });
              drawn.observe(el, { subtree: true, childList: true, attributes: true });
            }
            // Made after the list's own: told of the grown row right after the list is.
            const measured = new ResizeObserver(() => {
              if (!row.isConnected) {
                measured.unobserve(row);
                row = lastRow();
                measured.observe(row);
                return;
              }
              if (Math.abs(row.getBoundingClientRect().height - was) < 0.5) return;
              measured.disconnect();
              if (move === "focus") {
                el.querySelector<HTMLElement>('.note-row[aria-posinset="4"]')!.focus();
                to = el.scrollTop;
              }
              resolve({ to, now: el.scrollTop });
            });
            measured.observe(row);
            window.lists.setText(
              "Open note",
              "Open note\n\na second paragraph long enough to wrap",
            );
          }),
        { move, total: TOTAL },
      );
      expect(Math.abs(moved.now - moved.to)).toBeLessThan(1);
      if (move === "focus") {
        await expect.poll(() => focusedRow(page)).toEqual({ position: 4, inView: true });
      } else {
        // The rows at the new place are drawn: the list has been drawn since it was moved.
        await page.waitForFunction(() => {
          const box = document.querySelector(".notes-list")!.getBoundingClientRect();
          const at = document.elementFromPoint(box.x + 60, box.y + box.height / 2);
          return at?.closest(".note-row") !== null;
        });
      }
      await expect(last).not.toBeInViewport();
    });
  }

  test("previews that arrive after the first draw set the height every row not yet drawn counts", async ({
    page,
  }) => {
    await openAt(page, `?many=${MANY}&late=1`);
    const list = page.locator(".notes-list");
    const first = page.locator(".note-row").first();
    await expect(first.locator(".note-row-title")).toHaveText(/^Many /);
    const titleOnly = (await first.boundingBox())!.height;
    await page.evaluate(() => window.lists.fillPreviews());
    await expect(first.locator(".note-row-preview")).toHaveAttribute(
      "data-preview",
      /of a preview/,
    );
    const full = (await first.boundingBox())!.height;
    expect(full).toBeGreaterThan(titleOnly * 1.5);
    // 2000 rows with previews and 63 without: the list is as long as that before it is scrolled.
    const height = () => list.evaluate((el) => el.scrollHeight);
    await expect.poll(height).toBeGreaterThan(MANY * full);
    const before = await height();
    // Halfway down, the rows drawn there are as tall as counted: the scrollbar does not jump.
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    await page.waitForFunction(() => {
      const box = document.querySelector(".notes-list")!.getBoundingClientRect();
      const at = document.elementFromPoint(box.x + 60, box.y + box.height - 5);
      return at?.closest(".note-row") !== null;
    });
    // Rows are measured before the frame after they are laid out.
    await page.evaluate(
      () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
    );
    expect(Math.abs((await height()) - before)).toBeLessThan(full * 2);
  });

  test("choosing a note keeps the list where it is; the choice shows wherever it is drawn", async ({
    page,
  }) => {
    await openLong(page);
    const list = page.locator(".notes-list");
    await list.evaluate((el) => (el.scrollTop = 40_000));
    // The row drawn at the middle of the list, once the rows around the new place are drawn.
    const position = await page.waitForFunction(() => {
      const box = document.querySelector(".notes-list")!.getBoundingClientRect();
      const at = document.elementFromPoint(box.x + 60, box.y + box.height / 2);
      return Number(at?.closest(".note-row")?.getAttribute("aria-posinset") ?? 0) || null;
    });
    const row = page.locator(`.note-row[aria-posinset="${await position.jsonValue()}"]`);
    await expect(row).toBeInViewport();
    const title = (await row.locator(".note-row-title").textContent())!;
    const before = await list.evaluate((el) => el.scrollTop);
    await row.click();
    expect(await page.evaluate(() => window.lists.selected())).toBe(title);
    await expect(row).toHaveClass(/selected/);
    expect(await list.evaluate((el) => el.scrollTop)).toBe(before);
    // Chosen elsewhere (a link, a search result): the list stays put, as it does when drawn whole.
    await page.evaluate(() => window.lists.select("Many 0000"));
    await expect(row).not.toHaveClass(/selected/);
    expect(await list.evaluate((el) => el.scrollTop)).toBe(before);
    await list.evaluate((el) => (el.scrollTop = 0));
    await expect(page.locator(".note-row.selected .note-row-title")).toHaveText("Many 0000");
  });
});

test.describe("a row's preview", () => {
  test("shows at most two lines, is read out with its row, and holds no text a caret could walk", async ({
    page,
  }) => {
    await openAt(page, "?long=1");
    // The text in the list a caret could pass through is the titles' alone: placing a caret in
    // WebKit steps through every character of the unselectable text between it and the nearest
    // selectable place, so previews held as text made every note opened pay for those in view.
    const listTexts = await page.locator(".notes-list").evaluate((list) => {
      const walker = document.createTreeWalker(list, NodeFilter.SHOW_TEXT);
      const texts: string[] = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n.textContent ?? "");
      return texts.join("|");
    });
    const titles = await page.locator(".notes-list .note-row-title").allTextContents();
    expect(listTexts).toBe(titles.join("|"));
    const row = noteRow(page, "Long preview");
    const words = Array.from({ length: 40 }, (_, i) => `word${i}`).join(" ");
    await expect(row.locator(".note-row-preview")).toHaveAttribute(
      "data-preview",
      words.slice(0, 160),
    );
    // Clamped: as tall as two lines of a one-line preview, however long the text.
    const height = (title: string) =>
      noteRow(page, title)
        .locator(".note-row-preview")
        .evaluate((el) => el.getBoundingClientRect().height);
    expect(Math.round((await height("Long preview")) / (await height("Alpha")))).toBe(2);
    await expect(row).toMatchAriaSnapshot("- listitem: /Long preview word0 word1 word2 .*/");
  });
});

test.describe("renaming a tag in the Library", () => {
  for (const { row, other } of [
    { row: "another tag", other: (page: Page) => page.locator('[data-tag-branch="home"]') },
    { row: "a note", other: (page: Page) => noteRow(page, "Alpha") },
  ]) {
    test(`a click on ${row} closes the rename field and keeps the typed name`, async ({ page }) => {
      await openAt(page);
      await page.locator('[data-tag-branch="work"]').click({ button: "right" });
      await page.getByRole("menuitem", { name: "Rename" }).click();
      const field = page.locator(".tag-rename-field");
      await expect(field).toBeFocused();
      await field.fill("job");
      await other(page).click();
      await expect(field).toHaveCount(0);
      await expect.poll(() => page.evaluate(() => window.lists.tags("Tagged"))).toContain("job");
    });
  }
});
