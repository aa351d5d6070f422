// The note editor in Chromium: opening a 5,002-line note (~450 KB: headings, tasks, wiki links, code) with live preview against the
// same text component with none of our extensions (the floor), and typing as a person does: real
// key events through the page, 40 ms apart, with the caret in the middle of that note, timed from
// each keydown to the next frame, in our editor and in the bare one in the same run.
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

function note(lines: number): string {
  const blocks = [
    "## Section {i}",
    "Some **bold** words, *emphasis*, `code`, a [link](https://example.org/{i}) and [[Note {i}|alias]].",
    "- [ ] a task on line {i}",
    "- [ ] a longer task for [[Project {i}]] that says what to do, by when and with whom, and why it matters, written the way people write tasks they mean to come back to later in the week",
    "- [x] a finished task with ~~strike~~",
    "> a quoted line that runs on for a while to fill the width of the editor, and then some more, because quotes in notes are rarely short",
    "```js",
    "const value{i} = compute({i}, { retries: 3, timeout: 2_000, onError: (e) => console.warn(e) }); // a comment that explains why",
    "```",
    "Plain paragraph text with https://example.org/bare/{i} in it and a little more prose here, so that the lines of this note run about as long as those that people write by hand, with a clause or two more that carries the thought on to its end.",
    "Another paragraph that refers to [[Note {i}]] and to [[Another note {i}]], with **strong words** and some _emphasis_ in between, then carries on for a good while longer to make a line that wraps twice in a column of ordinary width.",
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
  await gotoWhenServed(page, `http://127.0.0.1:${port}/?bench`);
  await page.waitForFunction(() => window.fixture?.ready);
  const text = note(5002);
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
  // Real keys at a person's pace, the two editors taking turns so that both see the same machine.
  const typing = { floor: [] as number[], live: [] as number[] };
  const word = "typing ";
  // Keydown-to-frame times of `keys` keys typed mid-note into a freshly opened editor.
  const typeInto = async (kind: "floor" | "live", body: string, keys: number) => {
    await page.evaluate(([k, t]) => window.fixture.openBench(k, t), [kind, body] as const);
    await page.evaluate(() => window.fixture.focusMiddle());
    await page.waitForTimeout(300);
    await page.evaluate(() => window.fixture.recordKeys());
    for (let i = 0; i < keys; i++) {
      await page.keyboard.press(word[i % word.length]!);
      await page.waitForTimeout(40);
    }
    await page.waitForTimeout(100);
    return page.evaluate(() => window.fixture.keyTimes());
  };
  for (let round = 0; round < 4; round++) {
    for (const kind of ["floor", "live"] as const) {
      const times = await typeInto(kind, text, 60);
      // The first keys of a round warm the editor up.
      typing[kind].push(...times.slice(round === 0 ? 10 : 0));
    }
  }
  const floor = median(open.floor);
  const live = median(open.live);
  // Each run opens both one after the other: the ratio of a pair holds up under a busy machine.
  const paired = median(open.live.map((t, i) => t / open.floor[i]!));
  console.log(`note: ${text.split("\n").length} lines, ${(text.length / 1024).toFixed(0)} KB`);
  console.log(
    `open, live preview: ${ms(live)}   floor (stock parts, same look): ${ms(floor)}   ratio of medians ${(live / floor).toFixed(2)}×, median of paired ratios ${paired.toFixed(2)}×   goal: ≤ 1.5× the floor`,
  );
  const p95 = { live: pct(typing.live, 0.95), floor: pct(typing.floor, 0.95) };
  for (const kind of ["live", "floor"] as const) {
    const t = typing[kind];
    console.log(
      `real keys, keydown to next frame, ${kind === "live" ? "our editor" : "bare editor"}, caret mid-note: ` +
        `median ${ms(median(t))}   p90 ${ms(pct(t, 0.9))}   p95 ${ms(pct(t, 0.95))}   max ${ms(Math.max(...t))}   (${t.length} keys)`,
    );
  }
  console.log(
    `typing p95 ${ms(p95.live)} = ${(p95.live / p95.floor).toFixed(2)}× the bare editor   goal: p95 < 16 ms and ≤ 1.5× the bare editor`,
  );
  // Notes written without blank lines parse as one block: a journal kept as one long list, a log.
  const shapes = {
    "one list of 5,000 items": (i: number) =>
      `- item ${i}: a line about [[Note ${i}]] with **some** words`,
    "5,000 lines, no blank line": (i: number) =>
      `Line ${i} of a log with [[Note ${i}]] and *some* words`,
  };
  for (const [shape, line] of Object.entries(shapes)) {
    const body = Array.from({ length: 5000 }, (_, i) => line(i)).join("\n");
    const keys = { floor: [] as number[], live: [] as number[] };
    for (let round = 0; round < 2; round++) {
      for (const kind of ["floor", "live"] as const) {
        keys[kind].push(...(await typeInto(kind, body, 40)).slice(5));
      }
    }
    console.log(
      `${shape}: keydown to next frame, our editor median ${ms(median(keys.live))} p95 ${ms(pct(keys.live, 0.95))}   ` +
        `bare editor median ${ms(median(keys.floor))} p95 ${ms(pct(keys.floor, 0.95))}   goal: p95 < 16 ms`,
    );
  }
} finally {
  await browser.close();
  server.kill();
}
