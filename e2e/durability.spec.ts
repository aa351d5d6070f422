// What the real page wrote survives a browser killed at chosen moments: right after the first run
// says done, as soon as a renamed space shows its name, half way through deleting a space, half
// way through applying a restore. Each kill comes at a fixed point of the flow, told by the page
// itself, never after a guessed delay.
import { expect, test, type Page } from "@playwright/test";
import { numberedBackup } from "./fixtures/numberedBackup";
import { localFirstRun, PASSWORD } from "./fixtures/firstRun";
import { KillableBrowser } from "./fixtures/killableBrowser";

test.describe.configure({ timeout: 240_000 });

const SHOTS = process.env.MIVO_SHOTS;

let browser: KillableBrowser;

test.beforeEach(({ baseURL }) => {
  browser = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
});
test.afterEach(async () => {
  await browser.dispose();
});

async function unlockVault(page: Page): Promise<void> {
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible({ timeout: 60_000 });
}

async function typeNote(page: Page, text: string): Promise<void> {
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type(text);
  const title = text.split("\n")[0]!.replace(/^# /, "");
  await expect(page.locator(".note-row-title", { hasText: title })).toBeVisible();
}

async function databaseNames(page: Page): Promise<string[]> {
  return page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name!).sort());
}

/** What the start-up error screen says, or null while none is shown. */
async function startFailure(page: Page): Promise<string | null> {
  const shown = page.locator(".startup-error");
  if ((await shown.count().catch(() => 0)) === 0) return null;
  return shown.innerText().catch(() => null);
}

/**
 * Kills the browser when the page calls `window[name]` (the page then stands still until the kill
 * lands). The answer waits for that kill and for the browser to be gone: a test never goes on
 * past a flow that the kill missed. A start that fails before the kill point ends the wait at
 * once, with what its error screen says.
 */
async function killPoint(page: Page, name: string): Promise<() => Promise<void>> {
  let killed = false;
  await page.exposeFunction(name, () => {
    killed = true;
    browser.kill();
    return new Promise(() => {});
  });
  return async () => {
    const outcome = async () => (killed ? "killed" : ((await startFailure(page)) ?? "running"));
    await expect.poll(outcome, { timeout: 60_000 }).not.toBe("running");
    expect(await outcome()).toBe("killed");
    await browser.closed();
  };
}

test("a browser killed as soon as the first run says done keeps the space, and its key opens it", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  // The main screen is the first run's "done"; local storage reaches the disk seconds later.
  browser.kill();
  await browser.closed();

  page = await browser.launch();
  await page.goto("/");
  await expect(page.getByText("This local vault is password-protected.")).toBeVisible();
  await unlockVault(page);
  await typeNote(page, "# After the crash\nstill writes");
  await page.reload();
  await unlockVault(page);
  await expect(page.locator(".note-row-title")).toHaveText(["After the crash"]);
});

test("a browser killed as soon as a renamed space shows its new name keeps that name", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Space" }).click();
  await page.getByRole("button", { name: "Rename “Space”" }).click();
  await page.getByRole("textbox", { name: "Name" }).fill("Home");

  // Killed in the same task that puts the new name on screen: nothing the page does later runs.
  const killed = await killPoint(page, "mivoRenamed");
  await page.evaluate(() => {
    const shown = () =>
      [...document.querySelectorAll(".spaces-name")].some((name) =>
        name.firstChild?.textContent?.startsWith("Home"),
      );
    new MutationObserver(() => {
      if (!shown()) return;
      (window as unknown as { mivoRenamed(): void }).mivoRenamed();
      // The page must not go on past the kill point while the kill is on its way.
      for (const until = Date.now() + 60_000; Date.now() < until;);
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  // The kill lands before the click returns; a click that missed leaves `killed` to time out.
  const click = page
    .getByRole("dialog", { name: "Rename space" })
    .getByRole("button", { name: "Rename" })
    .click()
    .catch(() => {});
  await killed();
  await click;

  page = await browser.launch();
  await page.goto("/");
  await unlockVault(page);
  await expect(page.locator(".space-switcher-name")).toHaveText("Home");
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Space" }).click();
  await expect(page.locator(".spaces-name")).toHaveText(["Home — open"]);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/renamed-after-kill.png` });
});

for (const [when, titleFirst] of [
  ["before its title was stored", false],
  ["after its title was stored", true],
] as const) {
  test(`a browser killed while a note is typed into, ${when}, keeps every stored word, and its title and search text follow unopened`, async () => {
    let page = await browser.launch();
    await localFirstRun(page);
    await page.getByRole("button", { name: "New note" }).click();
    await page.locator(".panel-editor .cm-content").click();
    await page.keyboard.type("Kill test");
    await page.keyboard.press("Enter");
    // Stored, the title leaves only the search text behind at the kill.
    if (titleFirst) await expect(page.locator(".note-row-title")).toHaveText(["Kill test"]);
    // A word counts as stored once the body's database holds a record past the ones it held before
    // it, read through a connection of its own; the words go on while the kill is on its way.
    const stored = await page.evaluate(async () => {
      const request = <T>(r: IDBRequest<T>) =>
        new Promise<T>((resolve, reject) => {
          r.onsuccess = () => resolve(r.result);
          r.onerror = () => reject(r.error);
        });
      let name: string | undefined;
      // Opened only once the page has made it: an open of a missing database would make it bare.
      while (!name) {
        name = (await indexedDB.databases()).map((d) => d.name!).find((n) => n.includes(":note:"));
        if (!name) await new Promise((r) => setTimeout(r, 20));
      }
      const lastKey = async () => {
        const db = await request(indexedDB.open(name));
        try {
          const store = db.transaction("updates", "readonly").objectStore("updates");
          const keys = await request(store.getAllKeys());
          return Number(keys.at(-1) ?? 0);
        } finally {
          db.close();
        }
      };
      const words: string[] = [];
      for (let i = 0; i < 20; i++) {
        const word = `w${String(i).padStart(3, "0")}`;
        const before = await lastKey();
        document.execCommand("insertText", false, (i === 0 ? "" : " ") + word);
        while ((await lastKey()) <= before) await new Promise((r) => setTimeout(r, 5));
        words.push(word);
      }
      void (async () => {
        for (let i = 20; i < 30; i++) {
          document.execCommand("insertText", false, ` w${String(i).padStart(3, "0")}`);
          await new Promise((r) => setTimeout(r, 0));
        }
      })();
      return words;
    });
    browser.kill();
    await browser.closed();

    page = await browser.launch();
    await page.goto("/");
    await unlockVault(page);
    // Before the note is opened anywhere: its last stored word finds it, under its title.
    const filter = page.locator("input.notes-search");
    await filter.fill(stored.at(-1)!);
    await expect(page.locator(".note-row-title")).toHaveText(["Kill test"]);
    await filter.fill("");
    await page.locator(".note-row").click();
    const lines = page.locator(".panel-editor .cm-line");
    await expect(lines.first()).toHaveText("Kill test");
    const kept = (await lines.nth(1).textContent())!.split(" ");
    expect(kept.slice(0, stored.length)).toEqual(stored);
    kept.forEach((word, i) => expect(word).toBe(`w${String(i).padStart(3, "0")}`));
    // The kill may come before the title and the search text were written; opened, they follow.
    await expect(page.locator(".note-row-title")).toHaveText(["Kill test"]);
    await expect(page.locator(".note-row-preview")).toHaveAttribute(
      "data-preview",
      new RegExp(`^${kept.slice(0, 3).join(" ")}`),
    );
  });
}

test("a note deleted for good stays deleted from a browser killed as it leaves the trash", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  await typeNote(page, "# Kept\nstays");
  await typeNote(page, "# Old draft\ngoes");
  await page.locator(".note-row", { hasText: "Old draft" }).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
  // A reload hands over what the page holds: the note is in the stored trash before the purge.
  await page.reload();
  await unlockVault(page);
  const trash = async (shown: Page) => {
    await shown.locator(".panel-tags").getByText("Trash", { exact: true }).click();
    await expect(shown.locator(".panel-tags .library-row.selected")).toContainText("Trash");
  };
  await trash(page);
  await page.locator(".note-row", { hasText: "Old draft" }).click({ button: "right" });
  await browser.killAsGone(
    page,
    ".panel-notes",
    "Old draft",
    page.getByRole("menuitem", { name: "Delete permanently" }),
  );

  page = await browser.launch();
  await page.goto("/");
  await unlockVault(page);
  await expect(page.locator(".note-row", { hasText: "Kept" })).toBeVisible();
  await trash(page);
  await expect(page.locator(".note-row", { hasText: "Kept" })).toHaveCount(0);
  await expect(page.locator(".note-row", { hasText: "Old draft" })).toHaveCount(0);
});

/** The whole text of the note in the editor, past what its window shows. */
function editorText(page: Page): Promise<string> {
  return page.locator(".panel-editor .cm-content").evaluate((el) => {
    type Tiled = { cmTile?: { root?: { view?: { state: { doc: { toString(): string } } } } } };
    const view = (el as Tiled).cmTile?.root?.view;
    if (!view) throw new Error("no editor view on .cm-content");
    return view.state.doc.toString();
  });
}

/** The size of the largest record in the one note's database, read through a page of its own. */
async function largestNoteRecord(reader: Page): Promise<number> {
  return reader.evaluate(async () => {
    const request = <T>(r: IDBRequest<T>) =>
      new Promise<T>((resolve, reject) => {
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
    const name = (await indexedDB.databases())
      .map((d) => d.name!)
      .find((n) => n.includes(":note:"));
    if (!name) return 0;
    const db = await request(indexedDB.open(name));
    try {
      const values = await request(db.transaction("updates").objectStore("updates").getAll());
      return Math.max(0, ...values.map((v: ArrayBufferView) => v.byteLength));
    } finally {
      db.close();
    }
  });
}

/**
 * Pastes `text` into the open note, and stands the page still at the end of the paste's own task,
 * before any promise of it runs; settles once it stands.
 */
async function pasteAndStandStill(page: Page, text: string): Promise<void> {
  let standing = false;
  await page.exposeFunction("mivoStanding", () => {
    standing = true;
  });
  void page
    .locator(".panel-editor .cm-content")
    .evaluate((el, pasted) => {
      const data = new DataTransfer();
      data.setData("text/plain", pasted);
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
      (window as unknown as { mivoStanding(): void }).mivoStanding();
      for (const until = Date.now() + 300_000; Date.now() < until;);
    }, text)
    .catch(() => {});
  await expect.poll(() => standing, { timeout: 60_000 }).toBe(true);
}

/**
 * A new note "Pasted" in a fresh sealed space, and `count` lines of numbered words for it: a part
 * lost anywhere, or a part from an older state, shows in the comparison.
 */
async function pastedNote(count: number) {
  const page = await browser.launch();
  await localFirstRun(page);
  await typeNote(page, "# Pasted\n");
  const lines = Array.from({ length: count }, (_, i) =>
    Array.from({ length: 8 }, (_, j) => `w${i}x${j}`).join(" "),
  );
  return { page, lines, pasted: lines.join("\n") };
}

// The page hands a paste's sealed update to IndexedDB in the paste's own task; the browser itself
// finishes the write a while later (longer on a busy machine, and the larger the record), and a kill
// before then can beat any page. So the paste's page stands still at the end of that task, the kill
// waits for the record, read from another page, and nothing the page did after the task counts. Past
// 4 MiB the page once left sealing to the engine's cipher, after the paste's task.
for (const { size, count, least } of [
  { size: "a long paste", count: 3_500, least: 200_000 },
  { size: "a paste of over 4 MiB", count: 75_000, least: 4.5 * 1024 * 1024 },
]) {
  test(`${size} into a sealed note is handed over in the paste's own task and stays from a browser killed then`, async () => {
    const { page, lines, pasted } = await pastedNote(count);
    expect(pasted.length).toBeGreaterThan(least);
    await pasteAndStandStill(page, pasted);
    const reader = await browser.context!.newPage();
    await reader.goto("/favicon.png");
    await expect
      .poll(() => largestNoteRecord(reader), { timeout: 60_000 })
      .toBeGreaterThan(pasted.length);
    browser.kill();
    await browser.closed();
    await expectPasted(lines);
  });
}

/** After a kill: the note "Pasted" holds its title line and every one of `lines`, in order. */
async function expectPasted(lines: string[]): Promise<void> {
  const page = await browser.launch();
  await page.goto("/");
  await unlockVault(page);
  await page.locator(".note-row", { hasText: "Pasted" }).click();
  await expect
    .poll(async () => (await editorText(page)).split("\n").length, { timeout: 60_000 })
    .toBe(lines.length + 1);
  const text = await editorText(page);
  expect(text === `# Pasted\n${lines.join("\n")}`, "every pasted word, in order").toBe(true);
}

test("a first run over what a lost one left behind does not dead-end", async () => {
  const page = await browser.launch();
  await localFirstRun(page);
  await typeNote(page, "# Sealed away\nwith a key now lost");
  // What a crash before the fix left: the databases, and no record of how to open them.
  await page.evaluate(async () => {
    localStorage.clear();
    await new Promise((done) => (indexedDB.deleteDatabase("mivo:records").onsuccess = done));
  });
  await localFirstRun(page);
  await typeNote(page, "# Fresh\nnew space");
  await page.reload();
  await unlockVault(page);
  await expect(page.locator(".note-row-title")).toHaveText(["Fresh"]);
});

test("a deletion cut short by a crash ends whole at the next start", async () => {
  let page = await browser.launch();
  await localFirstRun(page);
  await page.locator(".space-switcher-button").click();
  await page.getByRole("menuitem", { name: "Add space" }).click();
  await page.getByLabel("Name").fill("Work");
  await page.getByRole("button", { name: "Create" }).click();
  await unlockVault(page);
  await expect(page.locator(".space-switcher-name")).toHaveText("Work");
  for (const n of [1, 2, 3]) await typeNote(page, `# Work ${n}\ntext ${n}`);
  const work = await page.evaluate(() => localStorage.getItem("mivo:activeSpace")!);
  await page.locator(".space-switcher-button").click();
  await page.getByRole("menuitemradio", { name: "Space" }).click();
  await unlockVault(page);
  expect((await databaseNames(page)).filter((name) => name.includes(work)).length).toBeGreaterThan(
    3,
  );

  // Killed as soon as the first of Work's databases is gone.
  const killed = await killPoint(page, "mivoDeletedOne");
  await page.evaluate((work) => {
    const remove = IDBFactory.prototype.deleteDatabase;
    // The page must not go on past the kill point while the kill is on its way.
    const standStill = () => {
      (window as unknown as { mivoDeletedOne(): void }).mivoDeletedOne();
      for (const until = Date.now() + 60_000; Date.now() < until;);
    };
    IDBFactory.prototype.deleteDatabase = function (this: IDBFactory, name: string) {
      const request = remove.call(this, name);
      if (name.includes(work)) {
        request.addEventListener("success", standStill);
      }
      return request;
    };
  }, work);
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Space" }).click();
  await page.getByRole("button", { name: "Delete “Work”" }).click();
  await page.getByLabel("Type “Work” to confirm").fill("Work");
  await page.getByRole("button", { name: "Delete permanently" }).click();
  await killed();

  page = await browser.launch();
  await page.goto("/");
  await unlockVault(page);
  await page.locator(".space-switcher-button").click();
  await expect(page.getByRole("menuitemradio")).toHaveText(["Space"]);
  expect((await databaseNames(page)).filter((name) => name.includes(work))).toEqual([]);
});

for (const [when, nth] of [
  ["once it has opened the fourth copy's body", 4],
  // The root's copies were handed to IndexedDB in the task that made them, just before.
  ["as it opens the first copy's body", 1],
] as const) {
  test(`a restore cut short by a crash ${when} comes back whole, leaving no note database that no note owns`, async () => {
    const NOTES = 12;
    let page = await browser.launch();
    await localFirstRun(page);
    await typeNote(page, "# Before\nold text");
    await page.locator(".settings-trigger").first().click();
    await page.locator(".settings-nav-item", { hasText: "Data" }).click();

    // The restore runs at the next start; killed once it has opened the nth copy's body.
    const killed = await killPoint(page, "mivoCopyOpened");
    await browser.context!.addInitScript((nth) => {
      const open = IDBFactory.prototype.open;
      let opened = 0;
      IDBFactory.prototype.open = function (this: IDBFactory, name: string, version?: number) {
        const request = open.call(this, name, version);
        if (name.startsWith("mivo:note:")) {
          request.addEventListener("success", () => {
            opened += 1;
            if (opened !== nth) return;
            (window as unknown as { mivoCopyOpened(): void }).mivoCopyOpened();
            // The page must not go on past the kill point while the kill is on its way.
            for (const until = Date.now() + 60_000; Date.now() < until;);
          });
        }
        return request;
      };
    }, nth);
    await page.getByTestId("restore-file").setInputFiles({
      name: "twelve.mivo",
      mimeType: "application/vnd.mivo.backup+json",
      buffer: Buffer.from(numberedBackup(NOTES)),
    });
    await page.getByRole("alertdialog").getByRole("button", { name: "Restore" }).click();
    await page.getByLabel("Local password").fill(PASSWORD);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await killed();

    page = await browser.launch();
    await page.goto("/");
    await unlockVault(page);
    await expect(page.locator(".note-row-title")).toHaveText(
      Array.from({ length: NOTES }, (_, i) => `Restored ${NOTES - i}`),
    );
    // Cleared once the start is done, by the page that holds the space alone.
    await expect
      .poll(
        async () => (await databaseNames(page)).filter((n) => n.startsWith("mivo:note:")).length,
      )
      .toBe(NOTES);
    for (const n of [1, 7, NOTES]) {
      await page.locator(".note-row-title").getByText(`Restored ${n}`, { exact: true }).click();
      await expect(page.locator(".panel-editor .cm-line").nth(1)).toHaveText(`line ${n}`);
    }
  });
}

for (const [how, start] of [
  // The note was just typed into: its body rests open.
  ["its deck opened from the note", "note"],
  // After a reload nothing rests open: the answer opens the deck's body itself.
  ["its deck opened from the gallery after a reload", "gallery"],
] as const) {
  test(`a card answer is kept by a browser killed as the next card shows, ${how}`, async () => {
    let page = await browser.launch();
    await localFirstRun(page);
    await typeNote(page, "# Cells\nmembrane :: the cell's skin\nnucleus :: the cell's centre");
    await page.getByRole("textbox", { name: "Tags…" }).fill("cards");
    await page.getByRole("textbox", { name: "Tags…" }).press("Enter");
    if (start === "note") {
      await page.getByRole("button", { name: "Study these cards" }).click();
    } else {
      await expect(page.getByRole("button", { name: "Study these cards" })).toBeVisible();
      await page.reload();
      await unlockVault(page);
      await page.getByRole("button", { name: "Open cards" }).click();
      await page.getByRole("button", { name: /Cells/ }).click();
    }
    await expect(page.getByText("2 left")).toBeVisible();
    await page.keyboard.press("Space");
    await expect(page.getByText("the cell's skin")).toBeVisible();
    await browser.killAsGone(
      page,
      ".cards-question",
      "membrane",
      page.getByRole("button", { name: "Remembered" }),
    );

    page = await browser.launch();
    await page.goto("/");
    await unlockVault(page);
    await page.locator(".note-row", { hasText: "Cells" }).click();
    const lines = page.locator(".panel-editor .cm-line");
    await expect(lines.nth(1)).toHaveText(/^membrane :: the cell's skin \/\/ \d{6} 1 0$/);
    await expect(lines.nth(2)).toHaveText("nucleus :: the cell's centre");
  });
}
