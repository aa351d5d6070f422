// The versions dialog in Chromium: selecting a mark of a 5,000-line note with every tenth line
// changed, from the click to the comparison painted, beside reading the mark and comparing the
// lines alone (the floor).
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { chromium } from "@playwright/test";
import { gotoWhenServed } from "./pageBench";

const freePort = () =>
  new Promise<number>((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const ms = (v: number) => `${v.toFixed(1)} ms`;

execFileSync("npx", ["vite", "build", "-c", "bench/fixtures/versions/vite.config.ts"], {
  stdio: "ignore",
});
const port = await freePort();
const server = spawn(
  "node",
  ["scripts/serve.mjs", "--root", "bench/fixtures/versions/dist", "--port", String(port)],
  { stdio: "ignore" },
);
const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await gotoWhenServed(page, `http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => window.bench?.ready, null, { timeout: 60_000 });
  const labels = ["before", "middle"] as const;
  const runs = 15;
  const floor: number[] = [];
  const select: number[] = [];
  for (let i = 0; i < runs + 3; i++) {
    // Alternating marks: selecting the selected one again would draw nothing new.
    const label = labels[i % 2]!;
    const f = await page.evaluate((l) => window.bench.floor(l), label);
    const s = await page.evaluate((l) => window.bench.select(l), label);
    if (i >= 3) {
      floor.push(f);
      select.push(s);
    }
  }
  const rows = await page.evaluate(() => window.bench.rows());
  const paired = median(select.map((t, i) => t / floor[i]!));
  console.log(
    `select a mark, 5,000 lines (${rows} rows drawn): ${ms(median(select))}   floor (read + diffLines): ${ms(median(floor))}   median of paired ratios ${paired.toFixed(2)}×   goal: ≤ 2× the floor`,
  );
} finally {
  await browser.close();
  server.kill();
}
