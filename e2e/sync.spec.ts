import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, test, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { startFakeServices, type FakeServices } from "../tools/fake-services/src/index";
import { buildPageScript } from "./buildPageScript";
import { seedEncryptedSpace } from "./fixtures/encryptedSpace";
import { KillableBrowser } from "./fixtures/killableBrowser";
import { PASSWORD, localFirstRun } from "./fixtures/firstRun";
import type { SyncHarness } from "./fixtures/syncHarness";

declare global {
  interface Window {
    mivoSync: SyncHarness;
  }
}

const PATH = "/__sync-harness.html";
const SPACE = "01HZE2ESYNC000000000000000";
let fake: FakeServices;
// The harness comes from a loopback server of its own: Chromium keeps a page whose response was
// made up by the test runner (a routed one) away from loopback sockets.
let harness: Server;
let harnessOrigin = "";

test.beforeAll(async () => {
  fake = await startFakeServices();
  const script = await buildPageScript(
    new URL("./fixtures/syncHarness.ts", import.meta.url),
    "MivoSyncHarness",
  );
  const html = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>${script}</script></body></html>`;
  harness = createServer((req, res) => {
    if (req.url !== PATH) return void res.writeHead(404).end();
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(html);
  });
  await new Promise<void>((resolve) => harness.listen(0, "127.0.0.1", resolve));
  harnessOrigin = `http://127.0.0.1:${(harness.address() as AddressInfo).port}`;
});
test.afterAll(async () => {
  await fake.close();
  harness.closeAllConnections();
  await new Promise((resolve) => harness.close(resolve));
});

async function harnessPage(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(harnessOrigin + PATH);
  return page;
}

const b64 = (bytes: number[]) => Buffer.from(bytes).toString("base64");
const MAGIC = [0x6d, 0x69, 0x76, 0x6f];

test("the frame reads bad DEFLATE and trailing junk back as given, as in Node", async ({
  context,
}) => {
  const page = await harnessPage(context);
  // "hello hello hello" deflated by Node's zlib, raw.
  const deflated = [
    ...(await import("node:zlib")).deflateRawSync(Buffer.from("hello hello hello")),
  ];
  const inputs = [
    b64(MAGIC),
    b64([1, 2, 3, 4]),
    b64([...MAGIC, 3, 1, 2]),
    b64([...MAGIC, 255, 1, 2]),
    b64([...MAGIC, 1, 0xff, 0xff, 0xff]),
    b64([...MAGIC, 1, ...deflated.slice(0, -2)]),
    b64([...MAGIC, 1, ...deflated, 0, 1]),
  ];
  expect(await page.evaluate((i) => window.mivoSync.unpackCases(i), inputs)).toEqual(inputs);
  // 65 MiB of zeros in 65 flushed blocks and an empty final one: past the inflated bound.
  const { constants, deflateRawSync } = await import("node:zlib");
  const block = [
    ...deflateRawSync(new Uint8Array(1 << 20), { finishFlush: constants.Z_FULL_FLUSH }),
  ];
  const bomb = [...Array.from({ length: 65 }, () => block).flat(), 0x03, 0x00];
  const whole = await page.evaluate(
    (i) => window.mivoSync.inflateCases(i),
    [b64(deflated), b64([...deflated, 0]), b64(deflated.slice(0, -1)), b64(bomb)],
  );
  expect(whole).toEqual(["ok:17", "error", "error", "error"]);
  const bombFrame = b64([...MAGIC, 1, ...bomb]);
  expect(await page.evaluate((i) => window.mivoSync.unpackCases(i), [bombFrame])).toEqual([
    bombFrame,
  ]);
  expect(await page.evaluate(() => window.mivoSync.packFormat(""))).toBe(0);
  expect(await page.evaluate(() => window.mivoSync.packFormat("a".repeat(600)))).toBe(1);
});

test("two browser profiles in an encrypted space: edits flow both ways, the server learns nothing", async ({
  browser,
}) => {
  const token = `e2e-${Date.now()}`;
  const rawKey = Buffer.from(crypto.getRandomValues(new Uint8Array(32))).toString("base64");
  const options = { spaceId: SPACE, url: fake.syncUrl, token, rawKey, nameSalt: "e2e-salt" };
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  const [a, b] = await Promise.all(contexts.map(harnessPage));
  for (const page of [a!, b!]) await page.evaluate((o) => window.mivoSync.open(o), options);
  await expect.poll(() => a!.evaluate(() => window.mivoSync.status())).toBe("online");

  const id = await a!.evaluate(() => window.mivoSync.createNote("Groceries", "marmalade"));
  await expect
    .poll(() => b!.evaluate((i) => window.mivoSync.text(i), id), { timeout: 15_000 })
    .toBe("marmalade");
  await b!.evaluate((i) => window.mivoSync.edit(i, " and quince"), id);
  await expect
    .poll(() => a!.evaluate((i) => window.mivoSync.text(i), id), { timeout: 15_000 })
    .toBe("marmalade and quince");

  const ns = fake.namespaceOf(token);
  const names = [...fake.hub.documents(ns).keys()];
  expect(names.length).toBeGreaterThanOrEqual(2);
  for (const name of names) expect(name).toMatch(/^[0-9a-f]{64}$/);
  const stored = fake.hub.payloads(ns).map((p) => Buffer.from(p, "base64").toString("latin1"));
  for (const word of ["marmalade", "quince", "Groceries", SPACE, id]) {
    expect(
      stored.some((s) => s.includes(word)),
      word,
    ).toBe(false);
  }
  expect(fake.breaches(token)).toBe(0);

  // The server goes away: the page shows it and keeps working.
  fake.refuseUpgrades(token, 503);
  fake.dropSockets(token);
  await expect.poll(() => a!.evaluate(() => window.mivoSync.status())).toBe("offline");
  fake.refuseUpgrades(token, null);
  await expect
    .poll(() => a!.evaluate(() => window.mivoSync.status()), { timeout: 10_000 })
    .toBe("online");
  expect(await a!.evaluate(() => window.mivoSync.statuses())).toEqual(
    expect.arrayContaining(["connecting", "online", "offline"]),
  );
  await Promise.all(contexts.map((c) => c.close()));
});

test("three profiles edit offline, the server restarts empty and drops sockets, and all agree", async ({
  browser,
}) => {
  test.setTimeout(90_000);
  const token = `faults-${Date.now()}`;
  const rawKey = Buffer.from(crypto.getRandomValues(new Uint8Array(32))).toString("base64");
  const options = { spaceId: SPACE, url: fake.syncUrl, token, rawKey, nameSalt: "faults-salt" };
  const contexts = await Promise.all([0, 1, 2].map(() => browser.newContext()));
  const pages = await Promise.all(contexts.map(harnessPage));
  for (const page of pages) await page.evaluate((o) => window.mivoSync.open(o), options);
  const shared = await pages[0]!.evaluate(() => window.mivoSync.createNote("Shared", "base"));
  for (let i = 0; i < 6; i++)
    await pages[0]!.evaluate((id) => window.mivoSync.edit(id, " more"), shared);
  const contents = () =>
    Promise.all(pages.map((p) => p.evaluate(() => window.mivoSync.contents())));
  const agreeing = async () => {
    const all = await contents();
    return all.every((c) => JSON.stringify(c) === JSON.stringify(all[0])) ? all[0]! : null;
  };
  await expect.poll(agreeing, { timeout: 20_000 }).not.toBeNull();

  for (const page of pages) await page.evaluate(() => window.mivoSync.stopSync());
  for (const [i, page] of pages.entries()) {
    await page.evaluate(
      ([id, word]) => window.mivoSync.edit(id!, word!),
      [shared, ` offline-${i}`],
    );
    await page.evaluate((n) => window.mivoSync.createNote(`Only ${n}`, `written on ${n}`), i);
  }
  fake.restartEmpty(token);
  await pages[0]!.evaluate(() => window.mivoSync.restartSync());
  await expect.poll(() => pages[0]!.evaluate(() => window.mivoSync.status())).toBe("online");
  for (const page of pages.slice(1)) await page.evaluate(() => window.mivoSync.restartSync());
  setTimeout(() => fake.dropSockets(token), 100);
  await expect.poll(agreeing, { timeout: 30_000 }).not.toBeNull();
  const result = (await agreeing())!;
  expect(result).toHaveLength(4);
  const text = result.find(([id]) => id === shared)![1];
  for (const i of [0, 1, 2]) expect(text).toContain(`offline-${i}`);
  expect(fake.breaches(token)).toBe(0);
  await Promise.all(contexts.map((c) => c.close()));
});

test("a fresh profile killed mid-pull keeps every note it stored or counted, and its next start takes the rest", async () => {
  test.setTimeout(180_000);
  const token = `killed-pull-${Date.now()}`;
  const raw = crypto.getRandomValues(new Uint8Array(32));
  const key = await crypto.subtle.importKey("raw", raw, "AES-GCM", false, ["encrypt", "decrypt"]);
  const count = 200;
  const nameSalt = "pull-salt";
  const { texts } = await seedEncryptedSpace(fake, { token, key, spaceId: SPACE, nameSalt, count });
  const options = { spaceId: SPACE, url: fake.syncUrl, token, rawKey: b64([...raw]), nameSalt };
  // Each answer leaves the fake up to twenty seconds late: the pull is still under way long after
  // its first notes are stored.
  fake.delay(token, { maxMs: 20_000 });
  const browser = new KillableBrowser(test.info().project.use.launchOptions ?? {});
  const stored = (page: Page) =>
    page.evaluate(() => window.mivoSync.pullProgress()).then((progress) => progress.stored);
  try {
    let page = await browser.launch();
    await page.goto(harnessOrigin + PATH);
    await page.evaluate((o) => window.mivoSync.open(o), options);
    await expect.poll(() => stored(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(5);
    browser.kill();
    await browser.closed();
    fake.delay(token, null);

    page = await browser.launch();
    await page.goto(harnessOrigin + PATH);
    await page.evaluate((o) => window.mivoSync.open({ ...o, sync: false }), options);
    const cut = await page.evaluate(
      ([url, t]) => window.mivoSync.storedPull(url!, t!),
      [fake.syncUrl, token],
    );
    // Cut short with bodies on disk; each database was made with its note's first data in it.
    expect(cut.stored.length).toBeGreaterThan(0);
    expect(cut.stored.length).toBeLessThan(count);
    for (const [id, text] of [...cut.counted, ...cut.stored]) expect(text, id).toBe(texts.get(id));

    await page.evaluate(() => window.mivoSync.restartSync());
    await expect.poll(() => stored(page), { timeout: 90_000 }).toBe(count);
    const contents = await page.evaluate(() => window.mivoSync.contents());
    expect(new Map(contents)).toEqual(texts);
    expect(fake.breaches(token)).toBe(0);
  } finally {
    await browser.dispose();
  }
});

test("two profiles type on in a body both recorded offline, through the merge and a reload", async ({
  browser,
}) => {
  test.setTimeout(90_000);
  const token = `bodies-${Date.now()}`;
  const rawKey = Buffer.from(crypto.getRandomValues(new Uint8Array(32))).toString("base64");
  const options = { spaceId: SPACE, url: fake.syncUrl, token, rawKey, nameSalt: "bodies-salt" };
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  const pages = await Promise.all(contexts.map(harnessPage));
  const [a, b] = pages as [Page, Page];
  for (const page of pages) await page.evaluate((o) => window.mivoSync.open(o), options);
  const id = await a.evaluate(() => window.mivoSync.createOlderNote("Older"));
  // Known to both, its body opened by neither.
  await expect.poll(() => b.evaluate((i) => window.mivoSync.hasNote(i), id)).toBe(true);

  // Offline, each profile opens the body and so records one of its own.
  for (const [i, page] of pages.entries()) {
    await page.evaluate(() => window.mivoSync.stopSync());
    await page.evaluate((i) => window.mivoSync.openEditor(i), id);
    await page.evaluate(([i, w]) => window.mivoSync.typeInEditor(i!, w!), [id, ` offline-${i}`]);
  }
  for (const page of pages) await page.evaluate(() => window.mivoSync.restartSync());
  const roots = () => Promise.all(pages.map((p) => p.evaluate(() => window.mivoSync.rootState())));
  await expect.poll(async () => new Set(await roots()).size, { timeout: 20_000 }).toBe(1);
  for (const [i, page] of pages.entries())
    await page.evaluate(([i, w]) => window.mivoSync.typeInEditor(i!, w!), [id, ` online-${i}`]);
  const texts = () => Promise.all(pages.map((p) => p.evaluate((i) => window.mivoSync.text(i), id)));
  const words = ["offline-0", "offline-1", "online-0", "online-1"];
  await expect
    .poll(async () => (await texts()).every((t) => words.every((w) => t?.includes(w))), {
      timeout: 20_000,
    })
    .toBe(true);

  // Offline again, the editors type on; only each profile's own disk can keep it.
  for (const [i, page] of pages.entries()) {
    await page.evaluate(() => window.mivoSync.stopSync());
    await page.evaluate(([i, w]) => window.mivoSync.typeInEditor(i!, w!), [id, ` alone-${i}`]);
    await page.evaluate((i) => window.mivoSync.flush(i), id);
  }
  for (const page of pages) {
    await page.reload();
    await page.evaluate((o) => window.mivoSync.open(o), options);
  }
  for (const [i, page] of pages.entries())
    expect(await page.evaluate((i) => window.mivoSync.text(i), id)).toContain(`alone-${i}`);
  await expect
    .poll(
      async () =>
        (await texts()).every((t) => ["alone-0", "alone-1", ...words].every((w) => t?.includes(w))),
      {
        timeout: 20_000,
      },
    )
    .toBe(true);
  expect(fake.breaches(token)).toBe(0);
  await Promise.all(contexts.map((c) => c.close()));
});

/** A plain space as an installation from before encryption has, synced by hand-made settings. */
async function syncedApp(context: BrowserContext, token: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto("/");
  await page.evaluate(
    ({ url, token }) => {
      localStorage.setItem(
        "mivo:spaces",
        JSON.stringify([{ id: "default", name: "Space", added: new Date().toISOString() }]),
      );
      localStorage.setItem("mivo:activeSpace", "default");
      localStorage.setItem("mivo:sync", JSON.stringify({ url, token, enabled: true }));
    },
    { url: fake.syncUrl, token },
  );
  await page.reload();
  await expect(page.getByTestId("app")).toBeVisible();
  return page;
}

test("the organiser syncs a typed note to another profile and shows the state on its badge", async ({
  browser,
}) => {
  const token = `app-${Date.now()}`;
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  const [a, b] = await Promise.all(contexts.map((c) => syncedApp(c, token)));
  const badge = (page: Page) => page.locator(".sync-settings-trigger").first();
  await expect(badge(a!)).toHaveAttribute("title", "Settings · Sync: connected");
  await expect(badge(a!)).toHaveClass(/sync-badge-online/);

  await a!.getByRole("button", { name: "New note" }).click();
  await a!.locator(".panel-editor .cm-content").click();
  await a!.keyboard.type("# Travel\npack the tent");
  await expect(b!.locator(".note-row", { hasText: "Travel" })).toBeVisible({ timeout: 15_000 });
  await b!.locator(".note-row", { hasText: "Travel" }).click();
  await expect(b!.locator(".panel-editor .cm-content")).toContainText("pack the tent", {
    timeout: 15_000,
  });

  fake.refuseUpgrades(token, 503);
  fake.dropSockets(token);
  await expect(badge(a!)).toHaveAttribute(
    "title",
    "Settings · Sync: no connection, edits are saved on this device",
  );
  fake.refuseUpgrades(token, null);
  await expect(badge(a!)).toHaveClass(/sync-badge-online/, { timeout: 10_000 });
  await Promise.all(contexts.map((c) => c.close()));
});

test("a box ticked on two profiles while the server is away is one ticked box on both", async ({
  browser,
}) => {
  // Two profiles and a reconnection after the refusal.
  test.setTimeout(90_000);
  const token = `ticks-${Date.now()}`;
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  const [a, b] = await Promise.all(contexts.map((c) => syncedApp(c, token)));
  await a!.getByRole("button", { name: "New note" }).click();
  await a!.locator(".panel-editor .cm-content").click();
  // The editor carries the list on: the second line gets its box from Enter.
  await a!.keyboard.type("# Shop\n- [ ] milk\nbread");
  await b!.locator(".note-row", { hasText: "Shop" }).click({ timeout: 15_000 });
  const boxes = (page: Page) => page.locator(".panel-editor .cm-task-checkbox");
  await expect(boxes(b!)).toHaveCount(2, { timeout: 15_000 });

  fake.refuseUpgrades(token, 503);
  fake.dropSockets(token);
  for (const page of [a!, b!]) {
    await expect(page.locator(".sync-settings-trigger").first()).not.toHaveClass(
      /sync-badge-online/,
    );
    await boxes(page).first().click();
    await expect(boxes(page).first()).toHaveAttribute("aria-checked", "true");
  }
  fake.refuseUpgrades(token, null);

  for (const page of [a!, b!]) {
    await expect(page.locator(".sync-settings-trigger").first()).toHaveClass(/sync-badge-online/, {
      timeout: 15_000,
    });
    // A doubled mark is no box: its line would be drawn as text.
    await expect(page.locator(".panel-editor .cm-content")).not.toContainText("[", {
      timeout: 15_000,
    });
    await expect(boxes(page)).toHaveCount(2);
    await expect(boxes(page).first()).toHaveAttribute("aria-checked", "true");
    await expect(boxes(page).last()).toHaveAttribute("aria-checked", "false");
  }
  await Promise.all(contexts.map((c) => c.close()));
});

/** Two synced profiles with the tasks column shown. */
async function tasksProfiles(browser: Browser, token: string) {
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  for (const c of contexts) {
    await c.addInitScript(() => localStorage.setItem("mivo:hiddenPanels", "[]"));
  }
  const [a, b] = (await Promise.all(contexts.map((c) => syncedApp(c, token)))) as [Page, Page];
  return { contexts, a, b };
}
const column = (page: Page) => page.locator(".panel-tasks");
const titles = (page: Page) => column(page).locator(".task-row .task-title");

test("tasks two profiles added while the server was away stand in one order on both, out of a cycle", async ({
  browser,
}) => {
  test.setTimeout(90_000);
  const token = `tasks-${Date.now()}`;
  const { contexts, a, b } = await tasksProfiles(browser, token);
  const add = async (page: Page, title: string) => {
    const field = column(page).getByRole("textbox", { name: /^New (sub)?task…$/ });
    await field.fill(title);
    await field.press("Enter");
  };
  const badge = (page: Page) => page.locator(".sync-settings-trigger").first();
  await add(a, "Workout");
  await expect(titles(b)).toHaveText(["Workout"], { timeout: 15_000 });

  fake.refuseUpgrades(token, 503);
  fake.dropSockets(token);
  for (const page of [a, b]) await expect(badge(page)).not.toHaveClass(/sync-badge-online/);
  // Each at the end of the same list: both take the same order key.
  await add(a, "from A");
  await add(b, "from B");
  // One profile makes Workout a cycle while the other gives it a subtask.
  await column(a).locator(".task-row", { hasText: "Workout" }).click({ button: "right" });
  await a.getByRole("menuitem", { name: "Add iterations" }).click();
  await a.getByRole("spinbutton").fill("2");
  await a.getByRole("button", { name: "Make it" }).click();
  await column(b)
    .locator(".task-row", { hasText: "Workout" })
    .getByRole("button", { name: "Open task" })
    .click();
  await add(b, "Stretch");
  await column(b).getByRole("button", { name: "Up one level" }).click();
  fake.refuseUpgrades(token, null);

  for (const page of [a, b]) {
    await expect(badge(page)).toHaveClass(/sync-badge-online/, { timeout: 15_000 });
    await expect(titles(page)).toHaveCount(4, { timeout: 15_000 });
    await column(page).getByRole("button", { name: "Expand all branches" }).click();
  }
  const shown = await titles(a).allTextContents();
  expect(shown.slice(0, 3)).toEqual(["Workout", "Set 1", "Set 2"]);
  expect(shown).toContain("Stretch");
  await expect(titles(b)).toHaveText(shown);
  await Promise.all(contexts.map((c) => c.close()));
});

test("an iteration ticked on one profile while the other shortens its cycle offline comes back on both under its id", async ({
  browser,
}) => {
  test.setTimeout(90_000);
  const token = `cut-${Date.now()}`;
  const { contexts, a, b } = await tasksProfiles(browser, token);
  const row = (page: Page, title: string) =>
    column(page)
      .locator(".task-row")
      .filter({ has: page.locator(".task-title", { hasText: new RegExp(`^${title}$`) }) });
  const sets = (n: number) => ["Workout", ...Array.from({ length: n }, (_, i) => `Set ${i + 1}`)];
  const cycleDialog = async (page: Page, item: string, count: string, confirm: string) => {
    await row(page, "Workout").click({ button: "right" });
    await page.getByRole("menuitem", { name: item }).click();
    await page.getByRole("spinbutton").fill(count);
    await page.getByRole("dialog").getByRole("button", { name: confirm }).click();
  };
  const field = column(a).getByRole("textbox", { name: /^New task…$/ });
  await field.fill("Workout");
  await field.press("Enter");
  await cycleDialog(a, "Add iterations", "12", "Make it");
  for (const page of [a, b]) {
    await expect(row(page, "Workout")).toBeVisible({ timeout: 15_000 });
    await column(page).getByRole("button", { name: "Expand all branches" }).click();
    await expect(titles(page)).toHaveText(sets(12), { timeout: 15_000 });
  }

  const seventh = await row(b, "Set 7").getAttribute("data-task-id");
  expect(seventh).toBeTruthy();

  fake.refuseUpgrades(token, 503);
  fake.dropSockets(token);
  for (const page of [a, b]) await expect(syncBadge(page)).not.toHaveClass(/sync-badge-online/);
  await row(b, "Set 7").getByRole("checkbox", { name: "Mark as done" }).click();
  await expect(row(b, "Set 7").locator(".task-check")).toBeChecked();
  await cycleDialog(a, "Configure iterations", "5", "Save");
  await expect(titles(a)).toHaveText(sets(5));
  fake.refuseUpgrades(token, null);

  for (const page of [a, b]) {
    await expect(syncBadge(page)).toHaveClass(/sync-badge-online/, { timeout: 15_000 });
    await expect(titles(page)).toHaveText(sets(7), { timeout: 15_000 });
    await expect(row(page, "Set 7").locator(".task-check")).toBeChecked();
    await expect(row(page, "Set 6").locator(".task-check")).not.toBeChecked();
    // Back under its own id: whatever names the iteration still finds it.
    await expect(row(page, "Set 7")).toHaveAttribute("data-task-id", seventh!);
  }
  await a.reload();
  await column(a).getByRole("button", { name: "Expand all branches" }).click();
  await expect(titles(a)).toHaveText(sets(7));
  await expect(row(a, "Set 7")).toHaveAttribute("data-task-id", seventh!);
  await expect(row(a, "Set 7").locator(".task-check")).toBeChecked();
  await a.screenshot({ path: test.info().outputPath("shortened.png") });
  await b.screenshot({ path: test.info().outputPath("ticked.png") });
  await Promise.all(contexts.map((c) => c.close()));
});

const cardLines = (page: Page) => page.locator(".panel-editor .cm-line");
const syncBadge = (page: Page) => page.locator(".sync-settings-trigger").first();
const wholeLine = (line: string) => new RegExp(`^${line.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);

/**
 * A deck note of `text` typed on one profile and open on the other, then both cut off from the
 * sync server: the profiles' pages, one typing, one reviewing.
 */
async function deckOffline(browser: Browser, token: string, text: string) {
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  const [a, b] = (await Promise.all(contexts.map((c) => syncedApp(c, token)))) as [Page, Page];
  await a.getByRole("button", { name: "New note" }).click();
  await a.locator(".panel-editor .cm-content").click();
  await a.keyboard.insertText(text);
  await a.getByRole("textbox", { name: "Tags…" }).fill("cards");
  await a.getByRole("textbox", { name: "Tags…" }).press("Enter");
  const title = text.split("\n")[0]!;
  await b.locator(".note-row", { hasText: title }).click({ timeout: 15_000 });
  await expect(cardLines(b)).toHaveText(text.split("\n").map(wholeLine));
  await expect(b.getByRole("button", { name: "Open cards" })).toBeVisible();

  fake.refuseUpgrades(token, 503);
  fake.dropSockets(token);
  for (const page of [a, b]) await expect(syncBadge(page)).not.toHaveClass(/sync-badge-online/);
  return { a, b, title, contexts };
}

/** Answers every card of the deck on `page` as remembered, lets it reconnect and shows the note. */
async function reviewAllAndReconnect(page: Page, token: string, title: string, cards: number) {
  await page.getByRole("button", { name: "Open cards" }).click();
  await page.getByRole("button", { name: new RegExp(title) }).click();
  for (let left = cards; left > 0; left--) {
    await expect(page.getByText(`${left} left`)).toBeVisible();
    await page.keyboard.press("Space");
    await page.keyboard.press("ArrowRight");
  }
  await expect(page.getByText("Done for today")).toBeVisible();
  fake.refuseUpgrades(token, null);
  await page
    .getByRole("navigation", { name: "Main view" })
    .getByRole("button", { name: "Open note" })
    .click();
}

/** Waits for each page to be online again and to show the note's lines as `expected`. */
async function showOnline(pages: Page[], expected: (string | RegExp)[]) {
  for (const page of pages) {
    await expect(syncBadge(page)).toHaveClass(/sync-badge-online/, { timeout: 15_000 });
    await expect(cardLines(page)).toHaveText(expected, { timeout: 15_000 });
  }
}

test("a card deleted on one profile while the other reviews it offline stays deleted on both", async ({
  browser,
}) => {
  // Two profiles, a review run and a reconnection after the refusal.
  test.setTimeout(120_000);
  const token = `cards-${Date.now()}`;
  const { a, b, title, contexts } = await deckOffline(
    browser,
    token,
    "Words\none :: 1\ntwo :: 2\nthree :: 3",
  );
  await cardLines(a).nth(2).click();
  await a.keyboard.press("Home");
  await a.keyboard.press("Shift+ArrowDown");
  await a.keyboard.press("Delete");
  await expect(cardLines(a)).toHaveText(["Words", "one :: 1", "three :: 3"]);

  await reviewAllAndReconnect(b, token, title, 3);
  // The deleted card's new tail must neither open the next line nor follow the one before.
  await showOnline([a, b], ["Words", /^one :: 1 \/\/ \d{6} 1 0$/, /^three :: 3 \/\/ \d{6} 1 0$/]);
  await Promise.all(contexts.map((c) => c.close()));
});

test("a card typed on at its line's end on one profile while the other reviews it offline keeps its answer and its tail", async ({
  browser,
}) => {
  // Two profiles, a review run and a reconnection after the refusal.
  test.setTimeout(120_000);
  const token = `card-ends-${Date.now()}`;
  const { a, b, title, contexts } = await deckOffline(
    browser,
    token,
    "Words\none :: 1\ntwo :: 2\nthree :: 3",
  );
  // Where the reviews will write their tails: whichever profile the merge orders first, one of
  // the two edits lands on the wrong side of its tail unless it is put right.
  await cardLines(a).nth(1).click();
  await a.keyboard.press("End");
  await a.keyboard.type(" more");
  await cardLines(a).nth(2).click();
  await a.keyboard.press("End");
  await a.keyboard.press("Enter");
  await a.keyboard.type("four :: 4");
  await expect(cardLines(a)).toHaveText([
    "Words",
    "one :: 1 more",
    "two :: 2",
    "four :: 4",
    "three :: 3",
  ]);

  await reviewAllAndReconnect(b, token, title, 3);
  const merged = [
    "Words",
    /^one :: 1 more \/\/ \d{6} 1 0$/,
    /^two :: 2 \/\/ \d{6} 1 0$/,
    "four :: 4",
    /^three :: 3 \/\/ \d{6} 1 0$/,
  ];
  await showOnline([a, b], merged);
  // The editor shows what the body holds: a reload draws it from the stored text alone.
  await a.reload();
  await a.locator(".note-row", { hasText: title }).click();
  await expect(cardLines(a)).toHaveText(merged);
  await a.screenshot({ path: "test-results/sync-card-ends-note.png" });
  // The new card is the one left to study; the reviewed ones wait for their day.
  await a.getByRole("button", { name: "Study these cards" }).click();
  await expect(a.getByText("1 left")).toBeVisible();
  await a.keyboard.press("Space");
  await expect(a.getByText("4", { exact: true })).toBeVisible();
  await a.screenshot({ path: "test-results/sync-card-ends-study.png" });
  await Promise.all(contexts.map((c) => c.close()));
});

test("a word typed after a card's last blank, and a line joined to a card, on one profile while the other reviews offline, keep their words apart and the tails at the lines' ends", async ({
  browser,
}) => {
  // Two profiles, a review run and a reconnection after the refusal.
  test.setTimeout(120_000);
  const token = `card-blanks-${Date.now()}`;
  // The first card's line ends in a blank, as typing on after a word leaves it.
  const { a, b, title, contexts } = await deckOffline(
    browser,
    token,
    "Words\none :: 1 \ntwo :: 2\nand a half\nthree :: 3",
  );
  await cardLines(a).nth(1).click();
  await a.keyboard.press("End");
  await a.keyboard.type("more");
  await cardLines(a).nth(2).click();
  await a.keyboard.press("End");
  await a.keyboard.press("Delete");
  await a.keyboard.type(" ");
  await expect(cardLines(a)).toHaveText([
    "Words",
    /^one :: 1 more$/,
    /^two :: 2 and a half$/,
    "three :: 3",
  ]);

  await reviewAllAndReconnect(b, token, title, 3);
  const merged = [
    "Words",
    /^one :: 1 more \/\/ \d{6} 1 0$/,
    /^two :: 2 and a half \/\/ \d{6} 1 0$/,
    /^three :: 3 \/\/ \d{6} 1 0$/,
  ];
  await showOnline([a, b], merged);
  // The editor shows what the body holds: a reload draws it from the stored text alone.
  await b.reload();
  await b.locator(".note-row", { hasText: title }).click();
  await expect(cardLines(b)).toHaveText(merged);
  await b.screenshot({ path: "test-results/sync-card-blanks-note.png" });
  await Promise.all(contexts.map((c) => c.close()));
});

/**
 * Settles once no connection of the page holds the database open: an upgrade of it waits for them
 * all to close, and is then given up, changing nothing.
 */
function closedIn(page: Page, name: string): Promise<void> {
  return page.evaluate(async (name) => {
    const version = (await indexedDB.databases()).find((d) => d.name === name)?.version ?? 0;
    await new Promise<void>((resolve) => {
      const request = indexedDB.open(name, version + 1);
      request.onupgradeneeded = () => {
        request.transaction!.abort();
        resolve();
      };
      request.onerror = () => {};
    });
  }, name);
}

test("a note the organiser left closes; a remote change to it lands on this device all the same", async ({
  browser,
}) => {
  const token = `closed-${Date.now()}`;
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  const [a, b] = await Promise.all(contexts.map((c) => syncedApp(c, token)));
  const newNote = async (page: Page, text: string) => {
    await page.getByRole("button", { name: "New note" }).click();
    await page.locator(".panel-editor .cm-content").click();
    await page.keyboard.type(text);
  };
  await newNote(b!, "# Trip\nday one");
  const trip = b!.locator(".note-row", { hasText: "Trip" });
  await expect(trip).toBeVisible();
  const id = await trip.getAttribute("data-row-key");
  await a!.locator(".note-row", { hasText: "Trip" }).click({ timeout: 15_000 });
  await expect(a!.locator(".panel-editor .cm-content")).toContainText("day one");

  // Notes shown after it on B: the left note rests a while, then its database closes. Data that
  // still comes for it (A's copy going up) opens it again for a moment, so B goes on until it is
  // closed.
  let closed = false;
  const closing = closedIn(b!, `mivo:note:${id}`).then(() => (closed = true));
  for (let i = 0; !closed; i++) {
    expect(i).toBeLessThan(20);
    await newNote(b!, `# Other ${i}`);
  }
  await closing;

  await a!.locator(".panel-editor .cm-content").click();
  await a!.keyboard.press("Control+End");
  await a!.keyboard.type(" by the harbour");

  // B finds the remote words while it shows another note, then goes offline and reloads.
  await b!.getByRole("button", { name: "Search" }).first().click();
  await b!.locator(".notes-search").fill("harbour");
  await expect(b!.locator(".note-row", { hasText: "Trip" })).toBeVisible({ timeout: 15_000 });
  fake.refuseUpgrades(token, 503);
  fake.dropSockets(token);
  await b!.reload();
  await b!.locator(".note-row", { hasText: "Trip" }).click();
  await expect(b!.locator(".panel-editor .cm-content")).toContainText("day one by the harbour");
  fake.refuseUpgrades(token, null);
  await Promise.all(contexts.map((c) => c.close()));
});

/** Turns sync on and opens the vault again after the reload. */
async function syncAndUnlock(page: Page, token: string): Promise<void> {
  await page.evaluate(
    ({ url, token }) =>
      localStorage.setItem("mivo:sync", JSON.stringify({ url, token, enabled: true })),
    { url: fake.syncUrl, token },
  );
  await page.reload();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByLabel("Local password").press("Enter");
  await expect(page.getByTestId("app")).toBeVisible();
}

test("a profile that installed the other's vault package syncs its encrypted space both ways", async ({
  browser,
}) => {
  test.setTimeout(120_000);
  const token = `vault-${Date.now()}`;
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  const [a, b] = await Promise.all(contexts.map((c) => c.newPage()));
  await localFirstRun(a!);
  // The vault package as the export writes it: the vault and each space with its envelope.
  const pack = await a!.evaluate(() => {
    const read = (key: string) => JSON.parse(localStorage.getItem(key)!) as unknown;
    const envelopes = read("mivo:spaceKeys") as Record<string, unknown>;
    const spaces = read("mivo:spaces") as { id: string; name: string; added: string }[];
    return JSON.stringify({
      format: "mivo-local-vault",
      v: 1,
      vault: read("mivo:localVault"),
      spaces: spaces.map(({ id, name, added }) => ({
        space: { id, name, added },
        envelope: envelopes[id],
      })),
    });
  });
  await b!.goto("/");
  await b!.getByRole("button", { name: "Start on this device only" }).click();
  const chooser = b!.waitForEvent("filechooser");
  await b!.getByRole("button", { name: "Connect an existing vault" }).click();
  await (
    await chooser
  ).setFiles({ name: "space.mivovault", mimeType: "application/json", buffer: Buffer.from(pack) });
  await expect(b!.getByLabel("Local password")).toBeVisible();
  await syncAndUnlock(a!, token);
  await syncAndUnlock(b!, token);
  const badge = (page: Page) => page.locator(".sync-settings-trigger").first();
  await expect(badge(b!)).toHaveClass(/sync-badge-online/);

  await a!.getByRole("button", { name: "New note" }).click();
  await a!.locator(".panel-editor .cm-content").click();
  await a!.keyboard.type("# Orchard\nplum and damson");
  await b!.locator(".note-row", { hasText: "Orchard" }).click({ timeout: 20_000 });
  const editorB = b!.locator(".panel-editor .cm-content");
  await expect(editorB).toContainText("plum and damson", { timeout: 20_000 });
  await editorB.click();
  await b!.keyboard.press("Control+End");
  await b!.keyboard.type(" and medlar");
  await a!.locator(".note-row", { hasText: "Orchard" }).click();
  await expect(a!.locator(".panel-editor .cm-content")).toContainText("and medlar", {
    timeout: 20_000,
  });

  const ns = fake.namespaceOf(token);
  for (const name of fake.hub.documents(ns).keys()) expect(name).toMatch(/^[0-9a-f]{64}$/);
  const stored = fake.hub.payloads(ns).map((p) => Buffer.from(p, "base64").toString("latin1"));
  for (const word of ["Orchard", "damson", "medlar", "default"]) {
    expect(
      stored.some((s) => s.includes(word)),
      word,
    ).toBe(false);
  }
  expect(fake.breaches(token)).toBe(0);
  await Promise.all(contexts.map((c) => c.close()));
});

// A row's preview is drawn from an attribute, not held as text.
const rowPreviewing = (start: string) =>
  `.note-row:has(.note-row-preview[data-preview^="${start}"])`;

test("a note of a shared name that another profile deletes leaves the open chooser", async ({
  browser,
}) => {
  const token = `chooser-${Date.now()}`;
  const contexts = await Promise.all([browser.newContext(), browser.newContext()]);
  const [a, b] = await Promise.all(contexts.map((c) => syncedApp(c, token)));
  for (const text of ["# Same\nfirst", "# Same\nsecond", "# Hub\nsee [[Same]]"]) {
    await a!.getByRole("button", { name: "New note" }).click();
    await a!.locator(".panel-editor .cm-content").click();
    await a!.keyboard.type(text);
  }
  await b!.locator(".note-row", { hasText: "Hub" }).click({ timeout: 15_000 });
  await b!.locator(".panel-editor .cm-wiki-link").click({ modifiers: ["Control"] });
  const chooser = b!.getByRole("dialog", { name: "Choose note “Same”" });
  const choices = chooser.getByRole("button", { name: /^Same/ });
  await expect(choices).toHaveCount(2);

  await a!.locator(rowPreviewing("second")).click({ button: "right" });
  await a!.getByRole("menuitem", { name: "Delete", exact: true }).click();
  await expect(a!.locator(rowPreviewing("second"))).toHaveCount(0);
  await expect(b!.locator(rowPreviewing("second"))).toHaveCount(0, { timeout: 15_000 });
  await expect(choices).toHaveCount(1);
  await expect(choices).toContainText("first");
  await Promise.all(contexts.map((c) => c.close()));
});
