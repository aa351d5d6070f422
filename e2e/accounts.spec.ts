import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, test, type Page } from "@playwright/test";
import { startFakeServices, type FakeServices } from "../tools/fake-services/src/index";
import { buildPageScript } from "./buildPageScript";
import type { AccountHarness } from "./fixtures/accountHarness";

declare global {
  interface Window {
    mivoAccount: AccountHarness;
  }
}

// The account session in a real profile: the token sealed in IndexedDB across reloads, and the
// cross-origin failures only a browser produces.

const PATH = "/__account-harness.html";
let fake: FakeServices;
let harness: Server;
let origin = "";

test.beforeAll(async () => {
  fake = await startFakeServices();
  const script = await buildPageScript(
    new URL("./fixtures/accountHarness.ts", import.meta.url),
    "MivoAccountHarness",
  );
  const html = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>${script}</script></body></html>`;
  // A loopback server of its own: routed pages are kept away from loopback sockets.
  harness = createServer((req, res) => {
    if (req.url !== PATH) return void res.writeHead(404).end();
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(html);
  });
  await new Promise<void>((resolve) => harness.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${(harness.address() as AddressInfo).port}`;
});
test.afterAll(async () => {
  await fake.close();
  harness.closeAllConnections();
  await new Promise((resolve) => harness.close(resolve));
});

async function open(page: Page): Promise<void> {
  await page.goto(origin + PATH);
}

test("the session token stays sealed at rest and opens again after a reload", async ({ page }) => {
  await open(page);
  await page.evaluate((server) => window.mivoAccount.create(server, "pw"), fake.origin);
  const token = await page.evaluate(() => window.mivoAccount.token());
  expect(token).toBeTruthy();
  const stored = await page.evaluate(() => localStorage.getItem("mivo:cloud"));
  expect(stored).not.toContain(token!);

  await page.reload();
  expect(await page.evaluate(() => window.mivoAccount.token())).toBe(token);
  expect(await page.evaluate(() => window.mivoAccount.unlock("pw"))).toBe(true);
  expect(await page.evaluate(() => window.mivoAccount.rejected())).toBe(false);

  // The device key gone (a copied storage file on another machine): the session counts as rejected.
  await page.evaluate(() => indexedDB.deleteDatabase("mivo-device"));
  await page.reload();
  expect(await page.evaluate(() => window.mivoAccount.rejected())).toBe(true);
});

test("a server without accounts is told apart from one that is down", async ({ page }) => {
  await open(page);
  fake.setNoAccounts(true);
  try {
    expect(await page.evaluate((s) => window.mivoAccount.saltFailure(s), fake.origin)).toBe(
      "server-without-accounts 0",
    );
  } finally {
    fake.setNoAccounts(false);
  }
  expect(await page.evaluate(() => window.mivoAccount.saltFailure("http://127.0.0.1:9"))).toBe(
    "offline 0",
  );
});
