import { expect, test } from "@playwright/test";
import { buildPageScript } from "./buildPageScript";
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

test("hard notes exported to a browser folder come back whole from a reloaded page's databases", async ({
  context,
  page,
}) => {
  const script = await buildPageScript(
    new URL("./fixtures/transferHarness.ts", import.meta.url),
    "MivoTransferHarness",
  );
  const html = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>${script}</script></body></html>`;
  await context.route(`**${PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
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
  const got = TRICKY_NOTES.filter((row) => row.body).map(({ name, body, back = body }) => {
    const copies = notes.filter((n) => n.body === back);
    return { name, copies: copies.length, tags: copies[0]?.tags };
  });
  expect(got).toEqual(
    TRICKY_NOTES.filter((row) => row.body).map(({ name, tags = [] }) => ({
      name,
      copies: 1,
      tags: [...tags, "notes/active"],
    })),
  );
});
