// The Chromium side of the page benchmarks: a fixture script served on a real, secure origin
// through a route (IndexedDB and WebCrypto, no server), and calls into what it puts on `window`.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { chromium, type Page } from "@playwright/test";
import { buildPage } from "../e2e/buildPageScript.ts";

type Bench = Record<string, (...args: unknown[]) => Promise<number>>;

/** How the page benchmarks start Chromium: headless, no GPU, nothing of its own running. */
export function benchChromium(extraArgs: string[] = []) {
  return {
    executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      ...extraArgs,
    ],
  };
}

/** Opens the fixture's page; `call` runs `window[global][name](...args)` there. */
export async function openBenchPage(
  fixture: URL,
  bundleName: string,
  global: string,
  origin: string,
) {
  const { script, css } = await buildPage(fixture, bundleName);
  const browser = await chromium.launch(benchChromium());
  const context = await browser.newContext();
  await context.route(`${origin}/**`, (route) =>
    route.fulfill({
      contentType: "text/html; charset=utf-8",
      body: `<!doctype html><meta charset="utf-8"><style>${css}</style><script>${script}</script>`,
    }),
  );
  const page = await context.newPage();
  page.on("console", (msg) => {
    if (msg.type() === "error") console.error(`page: ${msg.text()}`);
  });
  await page.goto(`${origin}/bench.html`);
  const call = (name: string, ...args: unknown[]) =>
    page.evaluate(
      ([g, n, a]) =>
        (window as unknown as Record<string, Bench>)[g as string]![n as string]!(
          ...(a as unknown[]),
        ),
      [global, name, args] as const,
    );
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  /** The page's main-thread time spent in tasks so far, in milliseconds. */
  const busy = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return 1000 * (metrics.find((m) => m.name === "TaskDuration")?.value ?? Number.NaN);
  };
  return { call, busy, close: () => browser.close() };
}

/** Medians of each contender; they take turns, so a busy machine slows all of them alike. */
export async function medians(
  runs: number,
  ...contenders: Array<() => Promise<number>>
): Promise<number[]> {
  const samples = contenders.map(() => [] as number[]);
  for (let i = 0; i < runs; i++) {
    for (const [c, run] of contenders.entries()) samples[c]!.push(await run());
  }
  return samples.map((s) => s.sort((a, b) => a - b)[Math.floor(s.length / 2)]!);
}

const PASSWORD = "correct horse battery";

const freePort = () =>
  new Promise<number>((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });

/** Builds the whole page and serves it on a free port. */
export async function serveBuiltPage(): Promise<{ port: number; stop: () => void }> {
  execFileSync("npm", ["run", "-s", "build"], { stdio: "ignore" });
  const port = await freePort();
  const server = spawn(
    "node",
    ["scripts/serve.mjs", "--root", "apps/client/dist", "--port", String(port)],
    { stdio: "ignore" },
  );
  return { port, stop: () => server.kill() };
}

/** Opens `url` once the server just started on it answers. */
export async function gotoWhenServed(page: Page, url: string): Promise<void> {
  for (let i = 0; ; i++) {
    try {
      await page.goto(url);
      return;
    } catch (error) {
      if (i > 50) throw error;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

/**
 * Builds the whole page, serves it, and answers a browser's page on it past the local first run,
 * its space sealed under a password; `prepare` runs before the page is first opened.
 */
export async function openBuiltSealedPage(prepare: (page: Page) => Promise<void> = async () => {}) {
  const { port, stop } = await serveBuiltPage();
  const browser = await chromium.launch(benchChromium());
  const close = async () => {
    await browser.close();
    stop();
  };
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    await prepare(page);
    await gotoWhenServed(page, `http://127.0.0.1:${port}/`);
    await page.getByRole("button", { name: "Start on this device only" }).click();
    await page.getByLabel("Local password").fill(PASSWORD);
    await page.getByLabel("Repeat password").fill(PASSWORD);
    await page.getByRole("button", { name: "Start Mivo" }).click();
    const phrase = (await page.locator(".recovery-phrase").textContent())!.trim();
    await page.getByLabel("Repeat the recovery code").fill(phrase.toUpperCase());
    await page.getByRole("button", { name: "Finish setup" }).click();
    await page.getByTestId("app").waitFor();
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}

/** Serves the page cross-origin isolated, so that its clock reads to microseconds. */
export async function isolateCrossOrigin(page: Page): Promise<void> {
  await page.route("**/*", async (route) => {
    const response = await route.fetch();
    await route.fulfill({
      response,
      headers: {
        ...response.headers(),
        "cross-origin-opener-policy": "same-origin",
        "cross-origin-embedder-policy": "require-corp",
      },
    });
  });
}
