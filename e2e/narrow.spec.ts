import { expect, test, type CDPSession, type Page } from "@playwright/test";

// The narrow shell by touch: real touch input through the engine, phone and tablet sizes.

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };

const SHOTS = process.env.MIVO_SHOTS;

const SECOND = { id: "01HV0000000000000000000002", name: "Work" };

async function seed(page: Page, hiddenViews: string[] = [], spaces = 1): Promise<void> {
  await page.goto("/");
  await page.evaluate(
    ([hidden, more]) => {
      const added = new Date().toISOString();
      localStorage.setItem(
        "mivo:spaces",
        JSON.stringify([
          { id: "default", name: "Space", added },
          ...more.map((s) => ({ ...s, added })),
        ]),
      );
      localStorage.setItem("mivo:activeSpace", "default");
      localStorage.setItem("mivo:hiddenViews", JSON.stringify(hidden));
    },
    [hiddenViews, spaces > 1 ? [SECOND] : []] as const,
  );
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
}

/** One finger: down at `from`, through `steps` moves `ms` apart, up at the end. */
async function swipe(
  cdp: CDPSession,
  from: { x: number; y: number },
  by: { x: number; y?: number },
  options: { steps?: number; ms?: number; lift?: boolean } = {},
): Promise<void> {
  const { steps = 8, ms = 16, lift = true } = options;
  const dy = by.y ?? 0;
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [from] });
  for (let i = 1; i <= steps; i++) {
    await new Promise((r) => setTimeout(r, ms));
    await cdp.send("Input.dispatchTouchEvent", {
      type: "touchMove",
      touchPoints: [{ x: from.x + (by.x * i) / steps, y: from.y + (dy * i) / steps }],
    });
  }
  if (lift) await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

// The pager's current page, or the lone scene where the pager stands aside.
const currentScene = (page: Page) =>
  page
    .locator(".mobile-pager-slot:not([aria-hidden]), .app-narrow > .mobile-scene")
    .getAttribute("data-scene");

async function newNote(page: Page, text: string): Promise<void> {
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type(text);
}

/** Adds a task through the composer with `placeholder` and opens its page. */
async function openNewTask(page: Page, placeholder: string, title: string): Promise<void> {
  const composer = page.getByPlaceholder(placeholder);
  await composer.fill(title);
  await composer.press("Enter");
  await page.getByRole("button", { name: "Open task" }).first().tap();
}

test.describe("phone", () => {
  test.use(PHONE);

  test("the bar shows the destinations that are not hidden; More opens the rest", async ({
    page,
  }) => {
    await seed(page, ["calendar", "kanban"]);
    const bar = page.getByRole("navigation", { name: "Main views" });
    await expect(bar.getByRole("button")).toHaveText(["Notes", "Tasks", "More"]);
    await bar.getByRole("button", { name: "More" }).tap();
    await expect(page.getByRole("menuitemradio")).toHaveText(["Canvas", "Cards"]);
    await page.getByRole("menuitemradio", { name: "Cards" }).tap();
    await expect(bar.getByRole("button", { name: "Cards" })).toHaveAttribute(
      "aria-current",
      "page",
    );
    expect(await currentScene(page)).toBe("cards");
    await bar.getByRole("button", { name: "Notes" }).tap();
    expect(await currentScene(page)).toBe("note");

    await seed(page, ["calendar", "kanban", "canvas", "cards"]);
    await expect(bar.getByRole("button")).toHaveText(["Notes", "Tasks"]);
  });

  test("a note page keeps the bar, hides the create button, and Tasks opens the tree", async ({
    page,
  }) => {
    await seed(page);
    await newNote(page, "# Groceries");
    await page.locator(".cm-content").evaluate((e) => (e as HTMLElement).blur());
    await expect(page.locator(".app-mobile-detail")).toBeVisible();
    await expect(page.getByRole("navigation", { name: "Main views" })).toBeVisible();
    await expect(page.locator(".mobile-create")).toHaveCount(0);
    await page.getByRole("button", { name: "Tasks" }).tap();
    expect(await currentScene(page)).toBe("tasks");
    await expect(page.locator(".app-mobile-detail")).toHaveCount(0);
    // The notes scene keeps the open note behind the list's place; Notes goes home.
    await page.getByRole("button", { name: "Notes" }).tap();
    await expect(page.locator(".notes-panel")).toBeVisible();
  });

  test("Tasks in the bar returns to the tree's root, not the task page left open", async ({
    page,
  }) => {
    await seed(page);
    await page.getByRole("button", { name: "Tasks" }).tap();
    await openNewTask(page, "New task…", "Paint the fence");
    await expect(page.locator(".app-mobile-detail")).toBeVisible();
    await page.getByRole("button", { name: "Notes" }).tap();
    await page.getByRole("button", { name: "Tasks" }).tap();
    await expect(page.locator(".app-mobile-detail")).toHaveCount(0);
    await expect(page.getByPlaceholder("New task…")).toBeVisible();
    expect(await currentScene(page)).toBe("tasks");
  });

  test("70 px changes the scene, a slow 60 px springs back, a pull opens the Library", async ({
    page,
  }) => {
    await seed(page);
    const cdp = await page.context().newCDPSession(page);
    await swipe(cdp, { x: 300, y: 400 }, { x: -70 });
    await expect.poll(() => currentScene(page)).toBe("tasks");
    await swipe(cdp, { x: 100, y: 400 }, { x: 60 }, { steps: 6, ms: 60 });
    await page.waitForTimeout(500);
    expect(await currentScene(page)).toBe("tasks");
    await swipe(cdp, { x: 100, y: 400 }, { x: 70 });
    await expect.poll(() => currentScene(page)).toBe("note");

    // At the first scene a pull opens the Library once the finger has gone 14 px.
    await swipe(cdp, { x: 100, y: 400 }, { x: 12 }, { steps: 2, lift: false });
    await expect(page.locator(".mobile-drawer")).toHaveCount(0);
    await cdp.send("Input.dispatchTouchEvent", {
      type: "touchMove",
      touchPoints: [{ x: 116, y: 400 }],
    });
    await expect(page.locator(".mobile-drawer")).toBeVisible();
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    expect(await currentScene(page)).toBe("note");
    await page.waitForTimeout(400);
    await expect(page.locator(".mobile-drawer")).toBeVisible();

    // A leftward swipe on the drawer closes it after its slide-out. The slide-out is recorded as
    // it starts: on a busy machine it may be over before a look at the page could catch it.
    await page.evaluate(() => {
      const drawer = document.querySelector(".mobile-drawer")!;
      const seen = window as unknown as { drawerSlidOut?: boolean };
      seen.drawerSlidOut = false;
      new MutationObserver(() => {
        if (drawer.classList.contains("mobile-drawer-closing")) seen.drawerSlidOut = true;
      }).observe(drawer, { attributes: true, attributeFilter: ["class"] });
    });
    await swipe(cdp, { x: 200, y: 400 }, { x: -80 });
    await expect(page.locator(".mobile-drawer")).toHaveCount(0);
    expect(
      await page.evaluate(() => (window as unknown as { drawerSlidOut?: boolean }).drawerSlidOut),
    ).toBe(true);
  });

  test("an element that owns the swipe scrolls first; `always` and a selection never page", async ({
    page,
  }) => {
    await seed(page);
    await page.evaluate(() => {
      const slot = document.querySelector(".mobile-pager-slot:not([aria-hidden])")!;
      const strip = document.createElement("div");
      strip.id = "strip";
      strip.setAttribute("data-owns-swipe", "");
      strip.style.cssText =
        "position:absolute;top:300px;left:0;width:390px;height:80px;overflow-x:auto";
      strip.innerHTML = '<div style="width:560px;height:60px"></div>';
      const wall = document.createElement("div");
      wall.id = "wall";
      wall.setAttribute("data-owns-swipe", "always");
      wall.style.cssText = "position:absolute;top:420px;left:0;width:390px;height:80px";
      const text = document.createElement("p");
      text.id = "text";
      text.textContent = "Some words to select across the scene";
      text.style.cssText = "position:absolute;top:540px;left:10px;font-size:20px";
      slot.append(strip, wall, text);
    });
    const cdp = await page.context().newCDPSession(page);
    await swipe(cdp, { x: 300, y: 460 }, { x: -120 });
    await page.waitForTimeout(300);
    expect(await currentScene(page)).toBe("note");

    await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById("text")!);
      getSelection()!.addRange(range);
    });
    await swipe(cdp, { x: 300, y: 620 }, { x: -120 });
    await page.waitForTimeout(300);
    expect(await currentScene(page)).toBe("note");
    await page.evaluate(() => getSelection()!.removeAllRanges());

    // 170 px of room: the strip takes the first of the finger, then the scenes page.
    await swipe(cdp, { x: 350, y: 340 }, { x: -300 }, { steps: 20 });
    await expect.poll(() => currentScene(page)).toBe("tasks");
    const scrolled = await page.evaluate(() => document.getElementById("strip")?.scrollLeft ?? -1);
    expect(scrolled).toBeGreaterThan(100);
  });

  test("an edge swipe of 150 px closes the note; 100 px slowly springs back", async ({ page }) => {
    await seed(page);
    await newNote(page, "# Edge");
    await page.locator(".cm-content").evaluate((e) => (e as HTMLElement).blur());
    const cdp = await page.context().newCDPSession(page);
    await swipe(cdp, { x: 30, y: 400 }, { x: 100 }, { steps: 10, ms: 80 });
    await page.waitForTimeout(400);
    await expect(page.locator(".app-mobile-detail")).toBeVisible();
    // Sprung back: the page stands in its place again.
    await expect
      .poll(() =>
        page
          .locator(".app-narrow > .panel-editor")
          .evaluate((e) => (e as HTMLElement).style.transform),
      )
      .toBe("");
    await swipe(cdp, { x: 30, y: 400 }, { x: 150 });
    await expect(page.locator(".app-mobile-detail")).toHaveCount(0);
    await expect(page.locator(".notes-panel")).toBeVisible();
  });

  test("an edge swipe on a subtask's page goes up to its parent's page, and from there to the tree", async ({
    page,
  }) => {
    await seed(page);
    await page.getByRole("button", { name: "Tasks" }).tap();
    await openNewTask(page, "New task…", "Paint the fence");
    await openNewTask(page, "New subtask…", "Buy paint");
    const heading = page.locator(".task-page-title");
    await expect(heading).toHaveValue("Buy paint");
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const cdp = await page.context().newCDPSession(page);
    await swipe(cdp, { x: 20, y: 400 }, { x: 150 });
    await expect(heading).toHaveValue("Paint the fence");
    await expect(page.locator(".app-mobile-detail")).toBeVisible();
    await swipe(cdp, { x: 20, y: 400 }, { x: 150 });
    await expect(page.locator(".app-mobile-detail")).toHaveCount(0);
    await expect(page.getByText("Paint the fence")).toBeVisible();
    expect(await currentScene(page)).toBe("tasks");
  });

  test("turning the phone while a task is typed keeps the field and its keyboard", async ({
    page,
  }) => {
    await seed(page);
    await page.getByRole("button", { name: "Tasks" }).tap();
    const composer = page.getByPlaceholder("New task…");
    await composer.tap();
    await page.keyboard.type("Call the");
    await page.setViewportSize({ width: 844, height: 390 });
    await expect(page.locator(".app-layout-short")).toBeVisible();
    await expect(composer).toBeFocused();
    await page.keyboard.type(" plumber");
    await page.keyboard.press("Enter");
    await expect(page.locator(".task-title", { hasText: "Call the plumber" })).toBeVisible();
  });

  test("turning the phone keeps the tasks search and what it found", async ({ page }) => {
    await seed(page);
    await page.getByRole("button", { name: "Tasks" }).tap();
    const field = page.locator(".tasks-field");
    for (const title of ["Call the plumber", "Buy bread"]) {
      await field.tap();
      await page.keyboard.type(title);
      await page.keyboard.press("Enter");
    }
    const search = page.getByRole("button", { name: "Search tasks" });
    await search.tap();
    await expect(field).toBeFocused();
    await page.keyboard.type("plumb");
    const titles = page.locator(".task-title");
    await expect(titles).toHaveText(["Call the plumber"]);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/tasks-search-upright.png` });
    await page.setViewportSize({ width: 844, height: 390 });
    await expect(page.locator(".app-layout-short")).toBeVisible();
    await expect(search).toHaveAttribute("aria-pressed", "true");
    await expect(field).toBeFocused();
    await expect(titles).toHaveText(["Call the plumber"]);
    await page.keyboard.type("er");
    await expect(field).toHaveValue("plumber");
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/tasks-search-sideways.png` });
    // The search taken over ends as any other does.
    await page.keyboard.press("Escape");
    await expect(search).toHaveAttribute("aria-pressed", "false");
    await expect(titles).toHaveText(["Call the plumber", "Buy bread"]);
  });

  test("a title typed just before Back shows in the list at once", async ({ page }) => {
    await seed(page);
    // Within the quiet period after the keys: the editor's clean-up writes the title as the list
    // mounts, before the list has started to listen.
    await newNote(page, "# Alpha apples\nAbout");
    await page.getByRole("button", { name: "Back to notes" }).tap();
    await expect(page.locator(".note-row .note-row-title")).toHaveText(["Alpha apples"]);
  });

  test("Back over a note's dialog closes the note with it; the next note opens bare", async ({
    page,
  }) => {
    await seed(page);
    await newNote(page, "# Under a dialog");
    await page.locator(".cm-content").evaluate((e) => (e as HTMLElement).blur());
    const dialog = page.locator(".modal-backdrop");
    for (const item of ["Note history", "Insert template"]) {
      await page.getByRole("button", { name: "Note actions" }).tap();
      await page.getByRole("menuitem", { name: item }).tap();
      await expect(dialog, item).toBeVisible();
      const back = () =>
        (window as unknown as { __mivoHandleBack?: () => boolean }).__mivoHandleBack?.();
      expect(await page.evaluate(back)).toBe(true);
      await expect(page.locator(".app-mobile-detail")).toHaveCount(0);
      await page.locator(".note-row").first().tap();
      await expect(page.locator(".app-mobile-detail")).toBeVisible();
      await expect(dialog, item).toHaveCount(0);
    }
  });

  test("the keyboard hides the bar while the editor has focus in a shrunk view", async ({
    page,
  }) => {
    await seed(page);
    await newNote(page, "# Typing");
    await page.setViewportSize({ width: 390, height: 500 });
    await expect(page.locator("body")).toHaveClass(/mivo-keyboard-open/);
    await expect(page.getByRole("navigation", { name: "Main views" })).toHaveCount(0);
    await page.setViewportSize({ width: 390, height: 844 });
    await expect(page.locator("body")).not.toHaveClass(/mivo-keyboard-open/);
    await expect(page.getByRole("navigation", { name: "Main views" })).toBeVisible();
  });

  test("press, slide and release on Note actions archives the note", async ({ page }) => {
    await seed(page);
    await newNote(page, "# Archive me");
    await page.locator(".cm-content").evaluate((e) => (e as HTMLElement).blur());
    const button = await page.getByRole("button", { name: "Note actions" }).boundingBox();
    await page.mouse.move(button!.x + button!.width / 2, button!.y + button!.height / 2);
    await page.mouse.down();
    const archive = await page.getByRole("menuitem", { name: "Archive" }).boundingBox();
    await page.mouse.move(archive!.x + 40, archive!.y + archive!.height / 2, { steps: 8 });
    await page.mouse.up();
    await expect(page.getByRole("menu")).toHaveCount(0);
    await page.getByRole("button", { name: "Note actions" }).click();
    await expect(page.getByRole("menuitem", { name: "Restore from archive" })).toBeVisible();
  });

  test("a last place whose note is not in this space opens the list, and a note from it", async ({
    page,
  }) => {
    await seed(page, [], 2);
    await newNote(page, "# Left open");
    await expect(page.locator(".app-mobile-detail")).toBeVisible();
    const place = () => page.evaluate(() => localStorage.getItem("mivo:lastPlace"));
    await expect.poll(place).toContain('"noteId":"');
    // Another space on the next start, then a note of this space purged since.
    for (const gone of ["another space", "a purged note"]) {
      await page.evaluate(
        ([which, second]) => {
          if (which === "another space") localStorage.setItem("mivo:activeSpace", second);
          else
            localStorage.setItem(
              "mivo:lastPlace",
              JSON.stringify({ noteId: "01HV0000000000000000000099", view: "note" }),
            );
        },
        [gone, SECOND.id] as const,
      );
      await page.reload();
      await expect(page.locator(".notes-panel"), gone).toBeVisible();
      await expect(page.locator(".app-mobile-detail")).toHaveCount(0);
      await expect.poll(place).toBe('{"noteId":null,"view":"note"}');
    }
    await newNote(page, "# Work");
    await expect(page.locator(".app-mobile-detail")).toBeVisible();
  });
});

// Every narrow layout's Library names the open space and switches to another.
for (const [layout, viewport, openLibrary] of [
  ["phone", { width: 390, height: 844 }, "the list's Library action"],
  ["tablet", { width: 820, height: 1180 }, "the list's Library action"],
  ["sideways phone", { width: 844, height: 390 }, "the rail"],
] as const) {
  test.describe(layout, () => {
    test.use({ viewport, hasTouch: true, isMobile: true });

    test(`the Library, opened from ${openLibrary}, carries the space switcher`, async ({
      page,
    }) => {
      await seed(page, [], 2);
      await page.getByRole("button", { name: "Library" }).first().tap();
      const switcher = page.locator(".space-switcher-button");
      await expect(switcher).toHaveText("Space");
      await switcher.tap();
      await expect(page.getByRole("menuitemradio")).toHaveText(["Space", "Work"]);
      await expect(page.getByRole("menuitem", { name: "Add space" })).toBeVisible();
      const reloaded = page.waitForEvent("load");
      await page.getByRole("menuitemradio", { name: "Work" }).tap();
      await reloaded;
      await expect(page.getByTestId("app")).toBeVisible();
      expect(await page.evaluate(() => localStorage.getItem("mivo:activeSpace"))).toBe(SECOND.id);
      await page.getByRole("button", { name: "Library" }).first().tap();
      await expect(page.locator(".space-switcher-button")).toHaveText("Work");
    });
  });
}

test.describe("phone first run", () => {
  test.use(PHONE);

  test("a focused password field is scrolled into what the keyboard leaves", async ({ page }) => {
    await page.goto("/");
    await page.getByRole("button", { name: "Start on this device only" }).tap();
    const field = page.getByLabel("Repeat password");
    await field.focus();
    // The keyboard leaves 300 px: the field would sit under it.
    await page.setViewportSize({ width: 390, height: 300 });
    await expect
      .poll(() => page.locator(".first-run").evaluate((e) => e.scrollTop))
      .toBeGreaterThan(0);
    const box = (await field.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(300);
  });
});

test.describe("phone in the mobile host", () => {
  test.use(PHONE);

  test("the host's keyboard report opens the keyboard and ends the page above it", async ({
    page,
  }) => {
    await page.addInitScript(() => {
      (window as unknown as { MivoNative: unknown }).MivoNative = {
        insets: () =>
          JSON.stringify({ top: 24, right: 0, bottom: 48, left: 0, ime: 300, imeVisible: true }),
      };
    });
    await seed(page);
    const root = () =>
      page.evaluate(() => document.documentElement.style.getPropertyValue("--mivo-inset-bottom"));
    expect(await root()).toBe("0px");
    await newNote(page, "# Host");
    await expect(page.locator("body")).toHaveClass(/mivo-keyboard-open/);
    await expect(page.getByRole("navigation", { name: "Main views" })).toHaveCount(0);
  });

  test("the bar takes the bottom inset once, down to the screen's edge, under the create button", async ({
    page,
  }) => {
    await page.addInitScript(() => {
      (window as unknown as { MivoNative: unknown }).MivoNative = {
        insets: () => JSON.stringify({ top: 24, right: 0, bottom: 48, left: 0 }),
      };
    });
    await seed(page);
    const bar = page.getByRole("navigation", { name: "Main views" });
    await expect(bar).toBeVisible();
    const root = await page.getByTestId("app").evaluate((el) => getComputedStyle(el).paddingBottom);
    const barBox = (await bar.boundingBox())!;
    const inner = await bar.evaluate(
      (el) => el.clientHeight - parseFloat(getComputedStyle(el).paddingBottom),
    );
    expect(root).toBe("0px");
    expect(barBox.y + barBox.height).toBe(844);
    expect(inner).toBe(50);
    const more = (await bar.getByRole("button", { name: "More" }).boundingBox())!;
    const create = (await page.locator(".mobile-create").boundingBox())!;
    expect(create.y + create.height).toBeLessThanOrEqual(more.y);
  });
});

test.describe("tablet upright", () => {
  test.use({ viewport: { width: 820, height: 1180 }, hasTouch: true, isMobile: true });

  test("list and note side by side; the tasks slot takes the list's place, the outline replaces it", async ({
    page,
  }) => {
    await seed(page);
    await page.locator(".notes-panel").getByRole("button", { name: "New note" }).tap();
    await expect(page.locator(".mobile-split > .panel-notes")).toBeVisible();
    await expect(page.locator(".mobile-split > .panel-editor")).toBeVisible();
    await page.locator(".mobile-note-head").getByRole("button", { name: "Tasks" }).tap();
    await expect(page.locator(".mobile-split > .tablet-slot").first()).toBeVisible();
    await expect(page.locator(".mobile-split > .panel-notes")).toHaveCount(0);
    await page.getByRole("button", { name: "Outline" }).tap();
    await expect(page.locator(".mobile-split > .panel-outline-slot")).toBeVisible();
    await expect(page.locator(".tablet-tasks")).toHaveCount(0);
  });
});

test.describe("phone sideways", () => {
  test.use({ viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true });

  test("the rail holds every destination and toggles the Library column; no pager", async ({
    page,
  }) => {
    await seed(page);
    const rail = page.getByRole("navigation", { name: "Main views" });
    await expect(rail.getByRole("button")).toHaveText([
      "Library",
      "Notes",
      "Tasks",
      "Calendar",
      "Kanban",
      "Canvas",
      "Cards",
      "Search",
      "Settings",
    ]);
    await expect(page.locator(".mobile-pager")).toHaveCount(0);
    await expect(page.locator(".mobile-create, .mobile-search-fab")).toHaveCount(0);
    await rail.getByRole("button", { name: "Library" }).tap();
    await expect(page.locator(".mobile-library-column")).toBeVisible();
    await rail.getByRole("button", { name: "Library" }).tap();
    await expect(page.locator(".mobile-library-column")).toHaveCount(0);
  });
});

// A layout change while typing draws the note in another editor: the next key still goes where the
// caret was, not before the note's title.
const TURNS = [
  [
    "a desktop window narrowed and widened",
    {},
    [{ width: 1300, height: 800 }, /^(?!.*app-narrow)/],
    [{ width: 780, height: 800 }, /app-narrow/],
  ],
  [
    "a phone turned sideways and back",
    PHONE,
    [PHONE.viewport, /app-layout-compact/],
    [{ width: 844, height: 390 }, /app-layout-short/],
  ],
] as const;

for (const [name, device, from, to] of TURNS) {
  test(`${name} keeps the caret of the note being written`, async ({ browser, baseURL }) => {
    const context = await browser.newContext({ ...device, viewport: from[0], baseURL });
    const page = await context.newPage();
    await seed(page);
    await page.getByRole("button", { name: "New note" }).first().click();
    await page.locator(".panel-editor .cm-content").click();
    await page.keyboard.type("# Trip\n\nfirst line\nsecond line");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("End");
    for (const [[size, layout], key] of [
      [to, "X"],
      [from, "Y"],
    ] as const) {
      await page.setViewportSize(size);
      // A phone passes through the upright tablet's layout on its way: typed once it has arrived.
      await expect(page.getByTestId("app")).toHaveClass(layout);
      await expect(page.locator(".panel-editor .cm-content")).toBeFocused();
      await page.keyboard.type(key);
    }
    await expect(page.locator(".panel-editor .cm-line")).toHaveText([
      // A heading shows its fold mark, and its hashes where the caret is.
      /^\W*Trip$/,
      "",
      "first lineXY",
      "second line",
    ]);
    await context.close();
  });
}

for (const [name, device, from, to] of TURNS) {
  test(`${name} keeps what undo and redo take back`, async ({ browser, baseURL }) => {
    const context = await browser.newContext({ ...device, viewport: from[0], baseURL });
    const page = await context.newPage();
    await seed(page);
    await page.getByRole("button", { name: "New note" }).first().click();
    const content = page.locator(".panel-editor .cm-content");
    await content.click();
    // One edit, so one undo step whatever the machine's pace.
    await page.keyboard.insertText("# Trip\n\nfirst line");
    const lines = page.locator(".panel-editor .cm-line");
    await expect(lines).toHaveText([/Trip$/, "", "first line"]);
    for (const [[size, layout], key, after] of [
      // Empty, the note shows its placeholder.
      [to, "ControlOrMeta+z", ["Write…"]],
      [from, "ControlOrMeta+Shift+z", [/Trip$/, "", "first line"]],
    ] as const) {
      await page.setViewportSize(size);
      await expect(page.getByTestId("app")).toHaveClass(layout);
      await expect(content).toBeFocused();
      await page.keyboard.press(key);
      await expect(lines, key).toHaveText(after);
      if (SHOTS)
        await page.screenshot({
          path: `${SHOTS}/undo-${device === PHONE ? "phone" : "desktop"}-${size.width}.png`,
        });
    }
    await context.close();
  });
}

for (const [name, device, from, to] of TURNS) {
  test(`${name} keeps the place in a note being read`, async ({ browser, baseURL }) => {
    const context = await browser.newContext({ ...device, viewport: from[0], baseURL });
    const page = await context.newPage();
    await seed(page);
    await page.getByRole("button", { name: "New note" }).first().click();
    await page.locator(".panel-editor .cm-content").click();
    const steps = Array.from({ length: 60 }, (_, i) => `## Step ${i + 1}\n\nWalk on.`);
    await page.keyboard.insertText(`# Route\n\n${steps.join("\n\n")}`);
    await page.getByRole("button", { name: "Reading mode" }).click();
    const view = page.locator(".panel-editor .reading-view");
    await expect(view.getByRole("heading", { name: "Step 60" })).toBeAttached();
    // How far the heading stands below the top of the view.
    const below = () =>
      view.evaluate((element) => {
        const heading = [...element.querySelectorAll("h2")].find(
          (h) => h.textContent === "Step 30",
        );
        return Math.round(
          heading!.getBoundingClientRect().top - element.getBoundingClientRect().top,
        );
      });
    // Scrolled as a finger does: the view hears of it before the layout changes.
    await view.evaluate(
      (element) =>
        new Promise((scrolled) => {
          element.addEventListener("scroll", scrolled, { once: true });
          const heading = [...element.querySelectorAll("h2")].find(
            (h) => h.textContent === "Step 30",
          );
          element.scrollTop +=
            heading!.getBoundingClientRect().top - element.getBoundingClientRect().top;
        }),
    );
    expect(await view.evaluate((element) => element.scrollTop)).toBeGreaterThan(1000);
    expect(await below()).toBe(0);
    for (const [size, layout] of [to, from]) {
      await page.setViewportSize(size);
      await expect(page.getByTestId("app")).toHaveClass(layout);
      await expect(view.getByRole("heading", { name: "Step 60" })).toBeAttached();
      await expect.poll(below).toBe(0);
      if (SHOTS)
        await page.screenshot({
          path: `${SHOTS}/reading-${device === PHONE ? "phone" : "desktop"}-${size.width}.png`,
        });
    }
    await context.close();
  });
}
