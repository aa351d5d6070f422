// The global search and the cards view in Chromium, each beside the bare operation under it in the
// same page: keystroke to results drawn over 10,000 notes of ~2 KB, 5,000 tasks, 500 tags and 100
// canvases against `search(searchDocs(), query, 20)` alone; one answer in a run over 200 decks of 50
// cards, key to the next card drawn, against a bare `reviewCard` through the same deck space. Both
// sides stop at the changed content laid out: the paint waits for a frame either way.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { chromium, type Page } from "@playwright/test";
import { gotoWhenServed, isolateCrossOrigin } from "./pageBench";

const freePort = () =>
  new Promise<number>((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const ms = (v: number) => `${v.toFixed(1)} ms`;

type Bench = {
  ready: boolean;
  nextKeyToDrawn(selector: string): Promise<number>;
  searchFloor(query: string): number;
  reviewFloor(deck: number, card: number): Promise<number>;
  reviewFloorDrawn?(deck: number, card: number): Promise<number>;
  pressToDrawn(key: string, selector: string): Promise<number>;
};
declare global {
  interface Window {
    bench: Bench;
  }
}

async function open(page: Page, port: number, kind: string) {
  await gotoWhenServed(
    page,
    `http://127.0.0.1:${port}/?kind=${kind}&decks=${process.env.DECKS ?? 200}`,
  );
  await page.waitForFunction(() => window.bench?.ready, null, { timeout: 120_000 });
  if (!(await page.evaluate(() => crossOriginIsolated))) {
    throw new Error("the bench page is not cross-origin isolated: its clock would round");
  }
}

async function searchBench(page: Page) {
  const field = page.getByRole("searchbox");
  const queries = ["budget", "garden", "station", "window", "market", "letter", "river"];
  const live: number[] = [];
  const floor: number[] = [];
  for (let run = 0; run < 3 * queries.length; run++) {
    const query = queries[run % queries.length]!;
    await field.fill(query.slice(0, -1));
    await page.waitForTimeout(50);
    const drawn = page.evaluate(() => window.bench.nextKeyToDrawn(".global-search-results"));
    drawn.catch(() => {});
    await field.press(query.at(-1)!);
    const t = await drawn;
    const f = await page.evaluate((q) => window.bench.searchFloor(q), query);
    if (run >= queries.length) {
      live.push(t);
      floor.push(f);
    }
  }
  const ratio = median(live.map((t, i) => t / floor[i]!));
  console.log(
    `global search, keystroke to results drawn: ${ms(median(live))}   floor search(searchDocs(), query, 20): ${ms(median(floor))}   median of paired ratios ${ratio.toFixed(2)}×   goal: ≤ 1.5×`,
  );
}

async function cardsBench(page: Page) {
  await page.getByRole("button", { name: "Review everything" }).click();
  await page.getByText(/ left$/).waitFor({ timeout: 60_000 });
  const live: number[] = [];
  const floor: number[] = [];
  const drawn: number[] = [];
  for (let run = 0; run < 30; run++) {
    await page.evaluate(() => window.bench.pressToDrawn(" ", ".cards-review"));
    const t = await page.evaluate(() => window.bench.pressToDrawn("ArrowRight", ".cards-review"));
    // Another deck's cards, so that both write one fresh tail into a 50-card note.
    const f = await page.evaluate((card) => window.bench.reviewFloor(199, card), run);
    // A third deck, for a fresh tail too.
    const g = await page.evaluate(
      (card) => window.bench.reviewFloorDrawn?.(198, card) ?? Number.NaN,
      run,
    );
    if (run >= 10) {
      live.push(t);
      floor.push(f);
      drawn.push(g);
    }
  }
  const ratio = median(live.map((t, i) => t / floor[i]!));
  console.log(
    `cards, one answer to the next card drawn (200 decks × 50 cards): ${ms(median(live))}   floor bare reviewCard: ${ms(median(floor))}   median of paired ratios ${ratio.toFixed(2)}×   goal: ≤ 1.5×`,
  );
  // What any draw of the outcome adds to the floor: one text line changed and laid out.
  const drawnRatio = median(live.map((t, i) => t / drawn[i]!));
  console.log(
    `   beside reviewCard + one text line laid out: ${ms(median(drawn))}   median of paired ratios ${drawnRatio.toFixed(2)}×`,
  );
}

execFileSync("npx", ["vite", "build", "-c", "bench/fixtures/panels/vite.config.ts"], {
  stdio: "ignore",
});
const port = await freePort();
const server = spawn(
  "node",
  ["scripts/serve.mjs", "--root", "bench/fixtures/panels/dist", "--port", String(port)],
  { stdio: "ignore" },
);
const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  // Isolated, so that the page's clock reads to microseconds: a bare review takes well under a
  // millisecond, and the clock of a page that is not rounds to a tenth of one.
  await isolateCrossOrigin(page);
  const only = process.env.MIVO_BENCH_ONLY;
  if (only !== "cards") {
    await open(page, port, "search");
    await searchBench(page);
  }
  if (only !== "search") {
    await open(page, port, "cards");
    await cardsBench(page);
  }
} finally {
  await browser.close();
  server.kill();
}
