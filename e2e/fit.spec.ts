import { expect, test, type Locator, type Page } from "@playwright/test";

// What a person sees on the real page: words that fit, the editor's size in reading, themed controls.

async function seed(page: Page, language = "en"): Promise<void> {
  await page.goto("/");
  await page.evaluate((lang) => {
    localStorage.setItem(
      "mivo:spaces",
      JSON.stringify([{ id: "default", name: "Space", added: new Date().toISOString() }]),
    );
    localStorage.setItem("mivo:activeSpace", "default");
    localStorage.setItem("mivo:language", lang);
  }, language);
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
}

/** Whether an element shows all of its text: nothing cut, nothing wrapped onto a second line. */
const whole = (locator: Locator) =>
  locator.evaluate((el) => {
    const line = parseFloat(getComputedStyle(el).lineHeight) || 20;
    return el.scrollWidth <= el.clientWidth && el.getBoundingClientRect().height < line * 1.9;
  });

test.describe("the week's title at the host's default width", () => {
  test.use({ viewport: { width: 1280, height: 800 }, timezoneId: "Europe/Berlin" });

  for (const language of ["en", "ru", "kk-Cyrl", "kk-Latn"]) {
    test(`is never cut, in ${language}`, async ({ page }) => {
      // Two weeks from the 28th of December: the longest title, across two months and years.
      await page.clock.setFixedTime(new Date("2026-12-28T10:00:00+01:00"));
      await seed(page, language);
      await page.locator(".view-switcher .view-button").nth(1).click();
      await page.locator(".calendar-tab").nth(2).click();
      const title = page.locator(".calendar-title");
      await expect(title).toContainText("28");
      expect(await whole(title)).toBe(true);
    });
  }

  test("keeps its whole form where the bar has room", async ({ page }) => {
    await page.clock.setFixedTime(new Date("2026-12-14T10:00:00+01:00"));
    await page.setViewportSize({ width: 1440, height: 900 });
    await seed(page);
    await page.getByRole("button", { name: "Open calendar" }).first().click();
    await page.locator(".calendar-tab", { hasText: "Week" }).click();
    await expect(page.locator(".calendar-title")).toHaveText("14–27 December 2026");
    await page.setViewportSize({ width: 1280, height: 800 });
    await expect(page.locator(".calendar-title")).toHaveText("14–27 Dec");
    await page.setViewportSize({ width: 1440, height: 900 });
    await expect(page.locator(".calendar-title")).toHaveText("14–27 December 2026");
  });
});

test.describe("the calendar's title after an arrow press", () => {
  test.use({ timezoneId: "Europe/Berlin" });

  // Scene widths where the week's title is whole with the tabs, short with the tabs, and short
  // with the scale menu beside it.
  for (const { width, form } of [
    { width: 1440, form: "whole, tabs" },
    { width: 1280, form: "short, tabs" },
    { width: 1180, form: "short, menu" },
  ]) {
    test(`is painted in its fitting form in the press's first frame: ${form}`, async ({ page }) => {
      await page.clock.setFixedTime(new Date("2026-12-14T10:00:00+01:00"));
      await page.setViewportSize({ width, height: 800 });
      await seed(page);
      await page.getByRole("button", { name: "Open calendar" }).first().click();
      await page.locator(".calendar-tab", { hasText: "Week" }).click();
      /** The title and whether the scale menu stands in for the tabs, once nothing changes. */
      const settled = async () => {
        let last = "";
        await expect
          .poll(async () => {
            const was = last;
            last = await page.evaluate(() =>
              JSON.stringify([
                document.querySelector(".calendar-title")!.textContent,
                document.querySelector(".calendar-scale-button") !== null,
              ]),
            );
            return last === was;
          })
          .toBe(true);
        return last;
      };
      /**
       * The same, as the first frame after a press of the arrow paints it: read by a resize
       * observer of the test's own, made after the page's, on a box resized as that frame starts.
       * Its turn comes after the page's observers in the frame's layout and before the paint.
       */
      const firstFrame = (label: string) =>
        page.evaluate(
          (l) =>
            new Promise<string>((resolve) => {
              const probe = document.createElement("div");
              probe.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px";
              document.body.append(probe);
              let started = false;
              const observer = new ResizeObserver(() => {
                if (!started) return;
                observer.disconnect();
                probe.remove();
                resolve(
                  JSON.stringify([
                    document.querySelector(".calendar-title")!.textContent,
                    document.querySelector(".calendar-scale-button") !== null,
                  ]),
                );
              });
              observer.observe(probe);
              // Its first report, of its first size, comes before the press.
              requestAnimationFrame(() =>
                setTimeout(() => {
                  document.querySelector<HTMLElement>(`[aria-label="${l}"]`)!.click();
                  requestAnimationFrame(() => {
                    started = true;
                    probe.style.width = "2px";
                  });
                }),
              );
            }),
          label,
        );
      const here = await settled();
      expect(here).toBe(
        JSON.stringify([
          form.startsWith("whole") ? "14–27 December 2026" : "14–27 Dec",
          form.endsWith("menu"),
        ]),
      );
      await page.getByRole("button", { name: "Next period" }).click();
      const next = await settled();
      expect(next).not.toBe(here);
      expect(await firstFrame("Previous period")).toBe(here);
      expect(await firstFrame("Next period")).toBe(next);
      expect(await firstFrame("Previous period")).toBe(here);
    });
  }
});

test.describe("at phone width", () => {
  test.use({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });

  test("the canvas tools and the versions' actions keep their words on one line", async ({
    page,
  }) => {
    await seed(page);
    await page.getByRole("button", { name: "More" }).tap();
    await page.getByRole("menuitemradio", { name: "Canvas" }).tap();
    await page.getByLabel("New canvas name").fill("A canvas with a long name for a phone");
    await page.keyboard.press("Enter");
    for (const name of ["Add card", "Show all"]) {
      expect(await whole(page.getByRole("button", { name, exact: true })), name).toBe(true);
    }

    await page.getByRole("button", { name: "Notes" }).tap();
    await page.getByRole("button", { name: "New note" }).tap();
    await page.locator(".cm-content").click();
    await page.keyboard.type("# Draft\n\nfirst words");
    await page.getByRole("button", { name: "Note actions" }).click();
    await page.getByRole("menuitem", { name: "Note history" }).click();
    await page.getByRole("button", { name: "Save current version" }).click();
    await page.getByRole("dialog", { name: "Save version" }).getByRole("textbox").fill("Before");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.locator(".versions-mark").first().click();
    for (const name of ["Restore this version", "Name"]) {
      expect(await whole(page.getByRole("button", { name, exact: true })), name).toBe(true);
    }
  });
});

test("reading a note looks like editing it: the editor's size, a loose list without gaps", async ({
  page,
}) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await seed(page);
  await page.getByRole("button", { name: "New note" }).first().click();
  await page.locator(".cm-content").click();
  // Blank lines between the items make a loose list, whose items hold paragraphs.
  await page.keyboard.type("# Shopping\n\nBefore Friday.\n\n");
  await page.locator(".cm-content").evaluate(() => {});
  await page.keyboard.insertText("- apples\n\n- bread\n\n- milk\n");
  const editorSize = await page
    .locator(".cm-content")
    .evaluate((el) => getComputedStyle(el).fontSize);
  await page.getByRole("button", { name: "Reading mode" }).first().click();
  const article = page.locator(".reading-article");
  await expect(article.locator("li")).toHaveCount(3);
  await expect(article.locator("li > p")).toHaveCount(3);
  expect(await article.evaluate((el) => getComputedStyle(el).fontSize)).toBe(editorSize);
  const tops = await article
    .locator("li")
    .evaluateAll((items) => items.map((li) => li.getBoundingClientRect().top));
  const line = await article.evaluate((el) => parseFloat(getComputedStyle(el).lineHeight));
  expect(tops[1]! - tops[0]!).toBeLessThan(line * 1.5);
  expect(tops[2]! - tops[1]!).toBeLessThan(line * 1.5);
});

test("controls without a look of their own wear the theme", async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  const look = (locator: Locator) =>
    locator.evaluate((el) => {
      const s = getComputedStyle(el);
      return { radius: s.borderTopLeftRadius, border: s.borderTopStyle, font: s.fontFamily };
    });
  const themed = async (locator: Locator, what: string) => {
    const bodyFont = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    expect(await look(locator), what).toEqual({ radius: "6px", border: "solid", font: bodyFont });
  };

  await page.goto("/");
  await themed(page.getByRole("button", { name: "I already use Mivo" }), "welcome");

  await seed(page);
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Daily reminder" }).click();
  await themed(page.getByLabel("Daily reminder", { exact: true }), "reminder");
  await page.keyboard.press("Escape");

  await page.getByRole("button", { name: "Open kanban" }).first().click();
  const todo = page.getByLabel("New task in “To do”");
  await todo.fill("Call the bank");
  await todo.press("Enter");
  await page.locator(".kanban-card", { hasText: "Call the bank" }).click({ button: "right" });
  await page.getByText("Add date").click();
  await themed(
    page.getByRole("dialog", { name: "Choose date" }).getByRole("button", { name: "Today" }),
    "date",
  );
});
