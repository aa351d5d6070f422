// The Chromium side of the page benchmarks: a fixture script served on a real, secure origin
// through a route (IndexedDB and WebCrypto, no server), and calls into what it puts on `window`.
import { chromium } from "@playwright/test";
import { buildPageScript } from "../e2e/buildPageScript.ts";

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
  const script = await buildPageScript(fixture, bundleName);
  const browser = await chromium.launch(benchChromium());
  const context = await browser.newContext();
  await context.route(`${origin}/**`, (route) =>
    route.fulfill({
      contentType: "text/html; charset=utf-8",
      body: `<!doctype html><meta charset="utf-8"><script>${script}</script>`,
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
  return { call, close: () => browser.close() };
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
