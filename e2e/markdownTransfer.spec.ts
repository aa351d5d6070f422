import { expect, test, type BrowserContext } from "@playwright/test";
import { buildPageScript } from "./buildPageScript";
import { KillableBrowser } from "./fixtures/killableBrowser";
import type { TransferHarness } from "./fixtures/transferHarness";
import { TRICKY_NOTES } from "../apps/client/test/fixtures/trickyNotes";

declare global {
  interface Window {
    mivoTransfer: TransferHarness;
  }
}

const PATH = "/__transfer-harness.html";
const SOURCE = "01HV0000000000000000000001";
const TARGET = "01HV0000000000000000000002";

let bundle: Promise<string> | null = null;

async function routeHarness(context: BrowserContext): Promise<void> {
  bundle ??= buildPageScript(
    new URL("./fixtures/transferHarness.ts", import.meta.url),
    "MivoTransferHarness",
  );
  const html = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>${await bundle}</script></body></html>`;
  await context.route(`**${PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
}

/** Each note of the table that has text, how many times it came back and with which tags. */
function comeBack(notes: { tags: string[]; body: string }[]) {
  return TRICKY_NOTES.filter((row) => row.body).map(({ name, body, back = body }) => {
    const copies = notes.filter((n) => n.body === back);
    return { name, copies: copies.length, tags: copies[0]?.tags };
  });
}

const WHOLE = TRICKY_NOTES.filter((row) => row.body).map(({ name, tags = [] }) => ({
  name,
  copies: 1,
  tags: [...tags, "notes/active"],
}));

test("hard notes exported to a browser folder come back whole from a reloaded page's databases", async ({
  context,
  page,
}) => {
  await routeHarness(context);
  await page.goto(PATH);
  const folder = await page.evaluate((id) => window.mivoTransfer.exportTable(id), SOURCE);
  // Every note, then tasks.md and projects.md.
  const count = await page.evaluate(([id, name]) => window.mivoTransfer.importInto(id, name), [
    TARGET,
    folder,
  ] as const);
  expect(count).toBe(TRICKY_NOTES.length + 2);

  await page.reload();
  const notes = await page.evaluate((id) => window.mivoTransfer.read(id), TARGET);
  expect(comeBack(notes)).toEqual(WHOLE);
});

test("a browser killed as the import count is shown keeps every note it counted", async ({
  baseURL,
}) => {
  test.setTimeout(120_000);
  const browser = new KillableBrowser(
    { ...test.info().project.use.launchOptions, baseURL },
    routeHarness,
  );
  try {
    const first = await browser.launch();
    await first.goto(PATH);
    const folder = await first.evaluate((id) => window.mivoTransfer.exportTable(id), SOURCE);
    let told = -1;
    await first.exposeFunction("mivoImported", (count: number) => {
      told = count;
      browser.kill();
    });
    void first
      .evaluate(([id, name]) => window.mivoTransfer.importAndHold(id, name), [
        TARGET,
        folder,
      ] as const)
      .catch(() => {});
    await expect.poll(() => told, { timeout: 60_000 }).toBe(TRICKY_NOTES.length + 2);
    await browser.closed();

    const second = await browser.launch();
    await second.goto(PATH);
    const notes = await second.evaluate((id) => window.mivoTransfer.read(id), TARGET);
    expect(notes).toHaveLength(told);
    expect(comeBack(notes)).toEqual(WHOLE);
  } finally {
    await browser.dispose();
  }
});
