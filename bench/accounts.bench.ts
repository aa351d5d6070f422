// Account sign-up, sign-in and unlock against the fake, in Node and in Chromium, each as a multiple
// of one 600,000-iteration derivation in the same engine and run. Expected about 4, 2 and 1: the
// derivations are the whole cost, and the service calls add little beside them.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { chromium } from "@playwright/test";
import { buildPageScript } from "../e2e/buildPageScript.ts";
import { measureAccounts, type AccountTimes } from "../e2e/fixtures/accountBench.ts";
import { startFakeServices } from "../tools/fake-services/src/index.ts";

function report(engine: string, t: AccountTimes): void {
  const x = (value: number) => `${value.toFixed(0)} ms (${(value / t.derivation).toFixed(2)}×)`;
  console.log(
    `${engine}: one derivation ${t.derivation.toFixed(0)} ms; sign-up ${x(t.signUp)} (expected ~4×), ` +
      `sign-in ${x(t.signIn)} (expected ~2×), unlock ${x(t.unlock)} (expected ~1×)`,
  );
}

const fake = await startFakeServices();
try {
  report("Node", await measureAccounts(fake.origin));

  const script = await buildPageScript(
    new URL("../e2e/fixtures/accountBench.ts", import.meta.url),
    "MivoAccountBench",
  );
  const html = `<!doctype html><meta charset="utf-8"><script>${script}</script>`;
  const server = createServer((_req, res) =>
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(html),
  );
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const browser = await chromium.launch({
    executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run"],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${(server.address() as AddressInfo).port}/`);
    const times = await page.evaluate(
      (origin) =>
        (
          window as unknown as {
            mivoAccountBench: { measureAccounts(s: string): Promise<AccountTimes> };
          }
        ).mivoAccountBench.measureAccounts(origin),
      fake.origin,
    );
    report("Chromium", times);
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  await fake.close();
}
