import { expect, test, type Page } from "@playwright/test";
import { buildPageScript } from "./buildPageScript";
import type { SearchHarness } from "./fixtures/searchHarness";

declare global {
  interface Window {
    mivoSearch: SearchHarness;
  }
}

const SPACE = "01HV0000000000000000000000";
const KEY = Array.from({ length: 32 }, (_, i) => (i * 53 + 7) % 256);
const PATH = "/__search-harness.html";

let bundle: Promise<string> | null = null;

test.beforeEach(async ({ context }) => {
  bundle ??= buildPageScript(
    new URL("./fixtures/searchHarness.ts", import.meta.url),
    "MivoSearchHarness",
  );
  const script = await bundle;
  const html = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>${script}</script></body></html>`;
  await context.route(`**${PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
});

async function open(page: Page, key: number[] | null): Promise<void> {
  await page.goto(PATH);
  await page.evaluate(([space, raw]) => window.mivoSearch.open(space, raw), [SPACE, key] as const);
}

for (const encrypted of [false, true]) {
  test(`${encrypted ? "sealed" : "plain"} index: read back after a reload, missing texts refilled from bodies`, async ({
    page,
  }) => {
    await open(page, encrypted ? KEY : null);
    const ids = await page.evaluate(async () => {
      const h = window.mivoSearch;
      const indexed = await h.createNote("Indexed", "Plan for Almaty 2026", true);
      const missing = await h.createNote("Missing", "Only in the body: Қазақстан", false);
      await h.close();
      return { indexed, missing };
    });
    await page.reload();
    await open(page, encrypted ? KEY : null);
    const after = await page.evaluate(async ({ indexed, missing }) => {
      const h = window.mivoSearch;
      await h.load();
      return { texts: [h.text(indexed), h.text(missing)], found: h.found("Қазақстан") };
    }, ids);
    expect(after).toEqual({
      texts: ["Plan for Almaty 2026", "Only in the body: Қазақстан"],
      found: [ids.missing],
    });

    const records = await page.evaluate(async (name) => {
      await window.mivoSearch.close();
      return window.mivoSearch.records(name);
    }, `mivo:${SPACE}:search`);
    expect(records.map((r) => [r.key, r.sealed]).sort()).toEqual(
      [
        [ids.indexed, encrypted],
        [ids.missing, encrypted],
      ].sort(),
    );
    const plain = Buffer.from("Almaty");
    const holdsPlain = records.some((r) => Buffer.from(r.bytes).includes(plain));
    expect(holdsPlain).toBe(!encrypted);
  });
}
