// A canvas of 300 cards in Chromium (200 note cards with ~2 KB bodies, 100 task cards, 150 arrows):
// the 95th-percentile frame while panning and wheel-zooming, beside the same DOM moved as one bare
// transformed layer (goal ≤ 1.5× and under 16 ms); and opening the canvas until every preview is
// drawn, beside reading the same 200 bodies with `withNoteBody` (goal ≤ 2×). Frames run unthrottled,
// so an interval between frames is the work of that frame.
import { chromium } from "@playwright/test";
import { buildPageScript } from "../e2e/buildPageScript.ts";
import { benchChromium } from "./pageBench.ts";

const ORIGIN = "http://127.0.0.1:4698";
const RUNS = 5;
const FRAMES = 300;

const script = await buildPageScript(
  new URL("./fixtures/canvasBench.ts", import.meta.url),
  "MivoCanvasBench",
);

const browser = await chromium.launch(
  benchChromium(["--disable-frame-rate-limit", "--disable-gpu-vsync"]),
);
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.route(`${ORIGIN}/**`, (route) =>
    route.fulfill({
      contentType: "text/html; charset=utf-8",
      body: `<!doctype html><meta charset="utf-8"><body><script>${script}</script></body>`,
    }),
  );
  const page = await context.newPage();
  page.on("console", (msg) => {
    if (msg.type() === "error") console.error(`page: ${msg.text()}`);
  });
  type Bench = Record<string, (...args: unknown[]) => Promise<unknown>>;
  const call = async <T>(name: string, ...args: unknown[]): Promise<T> =>
    (await page.evaluate(
      ([n, a]) =>
        (window as unknown as { canvasBench: Bench }).canvasBench[n as string]!(
          ...(a as unknown[]),
        ),
      [name, args] as const,
    )) as T;
  const fresh = async () => {
    await page.goto(`${ORIGIN}/bench.html`);
    await page.waitForFunction(() => "canvasBench" in window);
  };
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const p95 = (xs: number[]) =>
    [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))]!;
  const ms = (v: number) => `${v.toFixed(1)} ms`.padStart(9);

  await fresh();
  const canvasId = await call<string>("fill");

  // The contenders take turns on a fresh page each, so a busy machine slows them alike.
  const reads: number[] = [];
  const opens: number[] = [];
  const canvasP95: number[] = [];
  const bareP95: number[] = [];
  const halves = {
    canvasPan: [] as number[],
    canvasZoom: [] as number[],
    barePan: [] as number[],
    bareZoom: [] as number[],
  };
  for (let run = 0; run < RUNS; run++) {
    await fresh();
    reads.push(await call<number>("readBodies"));
    await fresh();
    opens.push(await call<number>("openCanvas", canvasId));
    // A few frames to settle, then the measured ones.
    await call("canvasFrames", 20);
    const canvas = await call<number[]>("canvasFrames", FRAMES);
    const bare = await call<number[]>("bareFrames", FRAMES);
    canvasP95.push(p95(canvas));
    bareP95.push(p95(bare));
    halves.canvasPan.push(p95(canvas.slice(0, FRAMES / 2)));
    halves.canvasZoom.push(p95(canvas.slice(FRAMES / 2)));
    halves.barePan.push(p95(bare.slice(0, FRAMES / 2)));
    halves.bareZoom.push(p95(bare.slice(FRAMES / 2)));
  }

  const read = median(reads);
  const open = median(opens);
  console.log("canvas of 300 cards: opening until every preview is drawn");
  console.log(`  floor (200 bodies read with withNoteBody) ${ms(read)}`);
  console.log(
    `  canvas opened                            ${ms(open)}   ${(open / read).toFixed(2)}× floor   goal ≤ 2×`,
  );
  const frame = median(canvasP95);
  const bare = median(bareP95);
  console.log("canvas of 300 cards: 95th-percentile frame while panning and wheel-zooming");
  console.log(`  floor (the same DOM as one bare layer)   ${ms(bare)}`);
  console.log(
    `  canvas                                   ${ms(frame)}   ${(frame / bare).toFixed(2)}× floor   goal ≤ 1.5× and < 16 ms`,
  );
  console.log(
    `  of which panning ${ms(median(halves.canvasPan))} (floor ${ms(median(halves.barePan))}),` +
      ` wheel-zooming ${ms(median(halves.canvasZoom))} (floor ${ms(median(halves.bareZoom))})`,
  );
} finally {
  await browser.close();
}
