import { expect, test, type Page } from "@playwright/test";
import { buildPageScript } from "./buildPageScript";
import type { LifecycleHarness } from "./fixtures/lifecycleHarness";
import { deletionBlocked, goingAway } from "./fixtures/pageGoingAway";

declare global {
  interface Window {
    mivoLifecycle: LifecycleHarness;
  }
}

const SPACE = "01HV0000000000000000000000";
const OTHER = "01HV0000000000000000000001";
const PATH = "/__lifecycle-harness.html";
// A refused deletion names what works from the storage overlay, which offers only a restart.
const OTHER_TAB = "Mivo is open in another tab or window; close it and press “Restart Mivo”.";
const ENVELOPE = { v: 2 as const, vault: { iv: "iv", wrapped: "w" }, nameSalt: "salt" };

let bundle: Promise<string> | null = null;

test.beforeEach(async ({ context }) => {
  bundle ??= buildPageScript(
    new URL("./fixtures/lifecycleHarness.ts", import.meta.url),
    "MivoLifecycleHarness",
  );
  const html = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>${await bundle}</script></body></html>`;
  await context.route(`**${PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
});

async function openSpace(page: Page): Promise<void> {
  await page.goto(PATH);
  await page.evaluate((ids) => window.mivoLifecycle.open(ids), [SPACE, OTHER]);
}

test("a note born with text, marked and restored, is the same after a reload", async ({ page }) => {
  await openSpace(page);
  const id = await page.evaluate(async () => {
    const h = window.mivoLifecycle;
    const note = await h.createNote("# Plan\nmilk");
    await h.saveMark(note, "first");
    await h.replaceText(note, "# Other\nbread");
    await h.restore(note, "first");
    await h.rootBarrier();
    return note;
  });
  await page.reload();
  await openSpace(page);
  const after = await page.evaluate(async (note) => {
    const h = window.mivoLifecycle;
    return { text: await h.text(note), title: h.title(note), marks: h.marks(note) };
  }, id);
  expect(after).toEqual({
    text: "# Plan\nmilk",
    title: "Plan",
    marks: ["Before restore", "first"],
  });
});

test("a dangling link pressed twice: what is typed in the opened note survives a reload", async ({
  page,
}) => {
  await openSpace(page);
  const id = await page.evaluate(async () => {
    const h = window.mivoLifecycle;
    const note = await h.pressDanglingTwice("Idea", "typed");
    await h.rootBarrier();
    return note;
  });
  expect(await page.evaluate(() => window.mivoLifecycle.selections())).toEqual([id]);
  await page.reload();
  await openSpace(page);
  const after = await page.evaluate(async (note) => {
    const h = window.mivoLifecycle;
    return { text: await h.text(note), title: h.title(note) };
  }, id);
  expect(after).toEqual({ text: "# Idea\ntyped", title: "Idea" });
});

test("deleting the open space while a window holds its root and never lets go: refused after the wait, shown, still listed", async ({
  context,
}) => {
  // The holder holds no space, as a page going away: the deletion waits for it, which it never
  // gives, before it is refused.
  test.setTimeout(120_000);
  const page = await context.newPage();
  await openSpace(page);
  await page.evaluate(async () => {
    await window.mivoLifecycle.createNote("# kept");
    await window.mivoLifecycle.rootBarrier();
  });
  const other = await context.newPage();
  await other.goto(PATH);
  await other.evaluate((name) => window.mivoLifecycle.hold(name), `mivo:${SPACE}`);
  const answer = await page.evaluate((id) => window.mivoLifecycle.deleteSpace(id), SPACE);
  const failure = await page.evaluate(() => window.mivoLifecycle.failure());
  expect(answer).toBe(OTHER_TAB);
  expect(failure).toBe(answer);
  expect(await page.evaluate(() => window.mivoLifecycle.spaceIds())).toEqual([SPACE, OTHER]);
  await other.evaluate(() => window.mivoLifecycle.release());
});

test("locking an empty space wipes it before the envelope is written", async ({ context }) => {
  // The holder holds no space, as a page going away: the wipe waits for it, which it never
  // gives, before it is refused.
  test.setTimeout(120_000);
  const page = await context.newPage();
  await openSpace(page);
  const other = await context.newPage();
  await other.goto(PATH);
  await other.evaluate((name) => window.mivoLifecycle.hold(name), `mivo:${SPACE}`);
  const refused = await page.evaluate((envelope) => window.mivoLifecycle.lock(envelope), ENVELOPE);
  expect(refused).toBe(OTHER_TAB);
  expect(await page.evaluate((id) => window.mivoLifecycle.locked(id), SPACE)).toBe(false);
  await other.evaluate(() => window.mivoLifecycle.release());

  // Next time, with nothing holding it: wiped, locked, reloaded.
  await page.reload();
  await openSpace(page);
  await Promise.all([
    page.waitForEvent("load"),
    page.evaluate((envelope) => void window.mivoLifecycle.lock(envelope), ENVELOPE),
  ]);
  expect(await page.evaluate((id) => window.mivoLifecycle.locked(id), SPACE)).toBe(true);
  const names = await page.evaluate(() => window.mivoLifecycle.databases());
  expect(names.filter((name) => name.startsWith(`mivo:${SPACE}`))).toEqual([]);
});

test("locking an empty space held up by a page going away waits for it, then locks", async ({
  context,
}) => {
  const { wasBlocked } = await deletionBlocked(context);
  const page = await context.newPage();
  await openSpace(page);
  const going = await goingAway(context, `mivo:${SPACE}`);
  const reloaded = page.waitForEvent("load");
  const locking = page.evaluate((envelope) => window.mivoLifecycle.lock(envelope), ENVELOPE);
  await wasBlocked;
  await going.letGo();
  // A refusal answers with its text; the lock answers nothing, or its reload cuts the call off.
  expect(["undefined", "cut off"]).toContain(await locking.catch(() => "cut off"));
  await reloaded;
  expect(await page.evaluate((id) => window.mivoLifecycle.locked(id), SPACE)).toBe(true);
  const names = await page.evaluate(() => window.mivoLifecycle.databases());
  expect(names.filter((name) => name.startsWith(`mivo:${SPACE}`))).toEqual([]);
});

test("a removed space that another window shows is not deleted by Delete now, and put back it stays whole", async ({
  context,
}) => {
  const work = (page: Page) =>
    page.evaluate(
      async (id: string) =>
        (await indexedDB.databases()).map((d) => d.name!).filter((n) => n.startsWith(`mivo:${id}`)),
      OTHER,
    );
  // The other window shows Work, which holds a note.
  const other = await context.newPage();
  await other.goto("/");
  await other.evaluate(
    ([home, work]: [string, string]) => {
      const added = new Date().toISOString();
      localStorage.setItem(
        "mivo:spaces",
        JSON.stringify([
          { id: home, name: "Home", added },
          { id: work, name: "Work", added },
        ]),
      );
      localStorage.setItem("mivo:activeSpace", work);
    },
    [SPACE, OTHER] as [string, string],
  );
  await other.reload();
  await other.getByRole("button", { name: "New note" }).click();
  await other.locator(".panel-editor .cm-content").click();
  await other.keyboard.insertText("Work note\nthe words of work");
  await expect(other.locator(".note-row-title")).toHaveText(["Work note"]);
  await expect.poll(() => work(other)).toHaveLength(3);

  // This window shows Home; Work was removed on another device and waits in quarantine.
  const page = await context.newPage();
  await page.goto("/");
  await page.evaluate(
    ([home, work]: [string, string]) => {
      const now = new Date().toISOString();
      localStorage.setItem("mivo:spaces", JSON.stringify([{ id: home, name: "Home", added: now }]));
      localStorage.setItem("mivo:activeSpace", home);
      localStorage.setItem(
        "mivo:spaceQuarantine",
        JSON.stringify([{ id: work, name: "Work", removedAt: now }]),
      );
      // Later than any kept copy: the start reads these records as they are.
      localStorage.setItem("mivo:recordStamp", String(Date.now() + 1e9));
    },
    [SPACE, OTHER] as [string, string],
  );
  await page.reload();
  await page.locator(".settings-trigger").first().click();
  await page.locator(".settings-nav-item", { hasText: "Space" }).click();
  await page.getByRole("button", { name: "Delete now" }).click();
  await expect(page.locator(".spaces-quarantine [role=alert]")).toHaveText(
    "This space is open in another Mivo tab or window; close it and delete the space again.",
  );
  if (process.env.MIVO_SHOTS)
    await page.screenshot({ path: `${process.env.MIVO_SHOTS}/quarantine-held-elsewhere.png` });
  await page.getByRole("button", { name: "Restore", exact: true }).click();
  await expect(page.locator(".spaces-name")).toHaveText(["Home — open", "Work"]);
  if (process.env.MIVO_SHOTS)
    await page.screenshot({ path: `${process.env.MIVO_SHOTS}/quarantine-put-back.png` });
  await other.close();

  // A start of Work, queued behind whatever the closed window held back.
  await page.evaluate((work) => localStorage.setItem("mivo:activeSpace", work), OTHER);
  await page.reload();
  await expect(page.locator(".note-row-title")).toHaveText(["Work note"]);
  await page.locator(".note-row", { hasText: "Work note" }).click();
  await expect(page.locator(".panel-editor .cm-content")).toContainText("the words of work");
  expect(await work(page)).toHaveLength(3);
});
