// The note editor in Chromium: opening a 5,000-line note (~250 KB) with live preview against the
// same text component with none of our extensions (the floor), and keystroke-to-update latency.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { chromium } from "@playwright/test";

const freePort = () =>
  new Promise<number>((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });

function note(lines: number): string {
  const blocks = [
    "## Section {i}",
    "Some **bold** words, *emphasis*, `code`, a [link](https://example.org/{i}) and [[Note {i}|alias]].",
    "- [ ] a task on line {i}",
    "- [x] a finished task with ~~strike~~",
    "> a quoted line that runs on for a while to fill the width of the editor, and then some more",
    "```js",
    "const value{i} = compute({i}); // a comment",
    "```",
    "Plain paragraph text with https://example.org/bare/{i} in it and a little more prose here, so that the lines of this note run about as long as those that people write by hand.",
    "",
  ];
  const out: string[] = [];
  for (let i = 0; out.length < lines; i++) {
    for (const b of blocks) if (out.length < lines) out.push(b.replaceAll("{i}", String(i)));
  }
  return out.join("\n");
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const pct = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))]!;
const ms = (v: number) => `${v.toFixed(1)} ms`;

execFileSync("npx", ["vite", "build", "-c", "e2e/fixtures/editor/vite.config.ts"], {
  stdio: "ignore",
});
const port = await freePort();
const server = spawn(
  "node",
  ["scripts/serve.mjs", "--root", "e2e/fixtures/editor/dist", "--port", String(port)],
  { stdio: "ignore" },
);
const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  for (let i = 0; ; i++) {
    try {
      await page.goto(`http://127.0.0.1:${port}/?bench`);
      break;
    } catch (error) {
      if (i > 50) throw error;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  await page.waitForFunction(() => window.fixture?.ready);
  const text = note(5000);
  const runs = 21;
  for (let i = 0; i < 5; i++) {
    for (const kind of ["floor", "live"] as const) {
      await page.evaluate(([k, t]) => window.fixture.openBench(k, t), [kind, text] as const);
    }
  }
  const open = { floor: [] as number[], live: [] as number[] };
  for (let i = 0; i < runs; i++) {
    for (const kind of ["floor", "live"] as const) {
      open[kind].push(
        await page.evaluate(([k, t]) => window.fixture.openBench(k, t), [kind, text] as const),
      );
    }
  }
  const typing: Record<string, number[]> = {};
  for (const kind of ["floor", "live"] as const) {
    await page.evaluate(([k, t]) => window.fixture.openBench(k, t), [kind, text] as const);
    await page.evaluate(() => window.fixture.typeBench(20));
    typing[kind] = await page.evaluate(() => window.fixture.typeBench(300));
  }
  const floor = median(open.floor);
  const live = median(open.live);
  // Each run opens both one after the other: the ratio of a pair holds up under a busy machine.
  const paired = median(open.live.map((t, i) => t / open.floor[i]!));
  console.log(`note: ${text.split("\n").length} lines, ${(text.length / 1024).toFixed(0)} KB`);
  console.log(
    `open, live preview: ${ms(live)}   floor (stock parts, same look): ${ms(floor)}   ratio of medians ${(live / floor).toFixed(2)}×, median of paired ratios ${paired.toFixed(2)}×   goal: ≤ 1.5× the floor`,
  );
  for (const kind of ["live", "floor"] as const) {
    const t = typing[kind]!;
    console.log(
      `keystroke to update, ${kind}: median ${ms(median(t))}   p95 ${ms(pct(t, 0.95))}   max ${ms(Math.max(...t))}   goal: < 16 ms`,
    );
  }
} finally {
  await browser.close();
  server.kill();
}
