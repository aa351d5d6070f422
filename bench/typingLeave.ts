// Types a note and leaves the page at once, by a reload or by closing the tab, many times, in a
// sealed space and in a plain one; then counts every key and title that did not come back.
// Run by typingLeave.bench.sh, pinned to two cores beside a load of its own. Goal: none lost.
import { chromium, type Browser, type BrowserContext, type Page } from "@playwright/test";

const PASSWORD = "correct horse battery";
const ROUNDS = Number(process.env.MIVO_BENCH_ROUNDS ?? "16");
const port = Number(process.env.MIVO_BENCH_PORT);
if (!Number.isInteger(port) || port <= 0) throw new Error("MIVO_BENCH_PORT is not set");
const origin = `http://127.0.0.1:${port}`;

type Kind = "sealed" | "plain";
type Leave = "reload" | "close";

interface Tally {
  rounds: number;
  typed: number;
  lostKeys: number;
  lostTitles: number;
  damaged: number;
}

async function waitVisible(page: Page, testId: string): Promise<void> {
  await page.getByTestId(testId).waitFor({ state: "visible", timeout: 60_000 });
}

/** Opens the page of an existing space: the lock screen first when it is sealed. */
async function enter(page: Page, kind: Kind): Promise<void> {
  await page.goto(`${origin}/`);
  if (kind === "sealed") {
    await page.getByLabel("Local password").fill(PASSWORD);
    await page.getByRole("button", { name: "Open", exact: true }).click();
  }
  await waitVisible(page, "app");
}

/** A fresh space of the kind, with the source editor and the newest note listed first. */
async function startSpace(page: Page, kind: Kind): Promise<void> {
  await page.goto(`${origin}/`);
  await page.evaluate(() => {
    localStorage.setItem("mivo:editorMode", "source");
    localStorage.setItem("mivo:noteSort", "created");
  });
  if (kind === "plain") {
    await page.evaluate(() => {
      const spaces = [{ id: "default", name: "Space", added: new Date().toISOString() }];
      localStorage.setItem("mivo:spaces", JSON.stringify(spaces));
      localStorage.setItem("mivo:activeSpace", "default");
    });
    await page.reload();
    await waitVisible(page, "app");
    return;
  }
  await page.reload();
  await page.getByRole("button", { name: "Start on this device only" }).click();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Start Mivo" }).click();
  const phrase = ((await page.locator(".recovery-phrase").textContent()) ?? "").trim();
  await page.getByLabel("Repeat the recovery code").fill(phrase);
  await page.getByRole("button", { name: "Finish setup" }).click();
  await waitVisible(page, "app");
}

/** The editor's text, line by line, without the widgets drawn in it (fold marks). */
async function editorText(page: Page): Promise<string> {
  await page.locator(".panel-editor .cm-content").waitFor({ timeout: 60_000 });
  return page.locator(".panel-editor .cm-line").evaluateAll((lines) =>
    lines
      .map((line) => {
        const copy = line.cloneNode(true) as Element;
        for (const widget of copy.querySelectorAll("[contenteditable=false]")) widget.remove();
        return copy.textContent ?? "";
      })
      .join("\n"),
  );
}

function commonPrefix(a: string, b: string): number {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return i;
}

// Reports every text the editor shows, tagged with the document it showed in, until the page
// starts to go: only keys shown by then are owed to the disk.
const SHOWN_REPORTER = `(() => {
  const doc = crypto.randomUUID();
  window.__shownDoc = doc;
  let last = null;
  let gone = false;
  addEventListener("pagehide", () => { gone = true; }, { capture: true });
  const read = () => {
    const content = document.querySelector(".panel-editor .cm-content");
    if (!content) return null;
    return [...content.querySelectorAll(".cm-line")].map((line) => {
      const copy = line.cloneNode(true);
      for (const widget of copy.querySelectorAll("[contenteditable=false]")) widget.remove();
      return copy.textContent;
    }).join("\\n");
  };
  new MutationObserver(() => {
    if (gone) return;
    const text = read();
    if (text === null || text === last) return;
    last = text;
    console.debug("mivo-shown " + doc + " " + JSON.stringify(text));
  }).observe(document, { subtree: true, childList: true, characterData: true });
})()`;

/** The last text each document's editor showed, from the reporter's messages. */
function watchShown(context: BrowserContext): Map<string, string> {
  const shown = new Map<string, string>();
  const watch = (page: Page) =>
    page.on("console", (message) => {
      const m = /^mivo-shown (\S+) (.*)$/s.exec(message.text());
      if (m) shown.set(m[1]!, JSON.parse(m[2]!) as string);
    });
  context.on("page", watch);
  for (const page of context.pages()) watch(page);
  return shown;
}

async function round(
  context: BrowserContext,
  shown: Map<string, string>,
  page: Page,
  kind: Kind,
  leave: Leave,
  n: number,
  tally: Tally,
): Promise<Page> {
  const title = `Round ${n} ${kind}`;
  const head = `# ${title}\nsaffron and thyme ${n}`;
  const tail = ", then cumin and mace";
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  const doc = await page.evaluate(() => (window as unknown as { __shownDoc: string }).__shownDoc);
  await page.keyboard.type(head);
  // The last keys and the leaving go out together, as when a person types and reloads at once.
  const typing = page.keyboard.type(tail).catch(() => {});
  if (leave === "reload") {
    await page.reload();
  } else {
    const closed = new Promise<void>((resolve) => page.once("close", () => resolve()));
    await page.close({ runBeforeUnload: true });
    await closed;
    page = await context.newPage();
  }
  await typing;
  const owed = shown.get(doc) ?? "";
  await enter(page, kind);
  const firstRow = page.locator(".note-row").first();
  await firstRow.waitFor({ timeout: 60_000 });
  const rows = await page.locator(".note-row").count();
  const rowTitle = (await page.locator(".note-row-title").first().textContent()) ?? "";
  await firstRow.click();
  const found = await editorText(page);
  // A note whose creation was lost leaves an older note on top: every key of this one is lost.
  const kept = rows <= n ? 0 : commonPrefix(found, owed);
  tally.rounds += 1;
  tally.typed += owed.length;
  tally.lostKeys += owed.length - kept;
  if (rowTitle !== title) tally.lostTitles += 1;
  // Keys shown after pagehide may land too; anything else than one text extending the other is
  // damage.
  if (rows <= n || !(owed.startsWith(found) || found.startsWith(owed))) tally.damaged += 1;
  if (kept < owed.length || rowTitle !== title) {
    console.log(
      `  ${kind} ${leave} round ${n}: shown ${JSON.stringify(owed)}, kept ${JSON.stringify(found)}, ` +
        `title ${JSON.stringify(rowTitle)}`,
    );
  }
  return page;
}

async function run(browser: Browser, kind: Kind): Promise<Tally> {
  const tally: Tally = { rounds: 0, typed: 0, lostKeys: 0, lostTitles: 0, damaged: 0 };
  const context = await browser.newContext();
  await context.addInitScript(SHOWN_REPORTER);
  const shown = watchShown(context);
  try {
    let page = await context.newPage();
    await startSpace(page, kind);
    for (let n = 0; n < ROUNDS; n++) {
      const leave = n % 2 === 0 ? "reload" : "close";
      page = await round(context, shown, page, kind, leave, n, tally);
    }
  } finally {
    await context.close();
  }
  return tally;
}

const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});
let lost = 0;
try {
  for (const kind of ["sealed", "plain"] as const) {
    const t = await run(browser, kind);
    lost += t.lostKeys + t.lostTitles;
    console.log(
      `typing then leaving at once (reload, closed tab), ${kind.padEnd(6)} space: ` +
        `${t.lostKeys} of ${t.typed} keys shown were lost, ${t.lostTitles} of ${t.rounds} titles lost` +
        `${t.damaged ? `, ${t.damaged} notes damaged` : ""}   goal: none`,
    );
  }
} finally {
  await browser.close();
}
console.log(`keys and titles lost in all: ${lost}   goal: 0 ${lost === 0 ? "ok" : "OVER"}`);
