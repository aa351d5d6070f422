// The calendar recomputes its model after every transaction of the space. Over the 5,000-task
// space of bench/tasks.bench.ts: the derivation per redraw (the queries, the tasks of each day,
// overdue and undated lists, paths and colours) beside its floor, `calendarTasks()` +
// `calendarUnscheduledTasks()` alone, goal ≤ 2×. Then in Chromium: one arrow press on the month
// and year scales, Gregorian and Hijri, to the next paint with about 600 dated tasks in view,
// beside the same scale over an empty space, goal ≤ 2×. MIVO_BENCH_SCALES=month measures one scale.
import { chromium, type Page } from "@playwright/test";
import "../e2e/calendarFixture.ts";
import { buildPage } from "../e2e/buildPageScript.ts";
import { deriveCalendar } from "../apps/client/src/panels/calendar/calendarModel.ts";
import { TASKS, taskSpace } from "./fixtures/taskSpace.ts";

const RUNS = 31;
const gc = (globalThis as { gc?: () => void }).gc ?? (() => {});
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
function timed(fn: () => unknown): number {
  gc();
  const start = performance.now();
  fn();
  return performance.now() - start;
}

// --- The derivation per redraw ---
const { ws } = taskSpace();
const floor: number[] = [];
const derive: number[] = [];
let model: ReturnType<typeof deriveCalendar> | undefined;
for (let run = 0; run < RUNS; run++) {
  // Taking turns, so a busy machine slows both alike.
  floor.push(timed(() => [ws.calendarTasks(), ws.calendarUnscheduledTasks()]));
  derive.push(
    timed(() => {
      model = deriveCalendar(
        ws.calendarTasks(),
        ws.calendarUnscheduledTasks(),
        ws.listTasks(),
        ws.listProjects(),
        "2026-03-15",
      );
    }),
  );
}
if (!model || model.byDay.size === 0 || model.overdue.length === 0) throw new Error("no model");
const f = median(floor);
const d = median(derive);
console.log(
  `${`calendarTasks + calendarUnscheduledTasks, ${TASKS} tasks`.padEnd(60)} median ${f.toFixed(2)} ms`,
);
console.log(
  `${"calendar derivation per redraw".padEnd(60)} median ${d.toFixed(2)} ms  (${(d / f).toFixed(2)}× the floor, goal ≤ 2×)`,
);

// --- One arrow press to the next paint, in Chromium ---
const ORIGIN = "http://127.0.0.1:4699";
const PRESSES = 12;
// Fresh pages per scale and build; more rounds steady the medians on a busy machine.
const ROUNDS = Number(process.env.MIVO_BENCH_ROUNDS ?? 3);
// A source tree to measure beside this one in the same run, taking turns with it:
// MIVO_BENCH_BEFORE=/tmp/before (a checkout of the older commit, its node_modules linked).
const BEFORE = process.env.MIVO_BENCH_BEFORE;
async function pageHtml(root: URL): Promise<string> {
  const { script, css } = await buildPage(
    new URL("e2e/fixtures/calendar/calendarHarness.ts", root),
    "MivoCalendarBench",
  );
  return `<!doctype html><html><head><meta charset="utf-8"><style>body{margin:0}${css}</style></head><body><script>${script}</script></body></html>`;
}
const builds: { label: string; html: string }[] = [
  ...(BEFORE ? [{ label: "before, ", html: await pageHtml(new URL(`file://${BEFORE}/`)) }] : []),
  { label: BEFORE ? "after, " : "", html: await pageHtml(new URL("../", import.meta.url)) },
];

const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});

const pad = (n: number) => String(n).padStart(2, "0");
const dayText = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** A fresh page (its own storage) on a scale and system, seeded with `seed`. */
async function openPage(
  html: string,
  scale: string,
  system: string,
  seed: (page: Page) => Promise<void>,
): Promise<{ page: Page; close: () => Promise<void> }> {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.route(`${ORIGIN}/**`, (route) =>
    route.fulfill({ contentType: "text/html; charset=utf-8", body: html }),
  );
  await context.addInitScript(
    ([s, sys]) => {
      localStorage.setItem("mivo-calendar-view", s);
      localStorage.setItem("mivo:calendar-system", sys);
    },
    [scale, system] as const,
  );
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/bench.html`);
  await page.waitForFunction(() => window.calendarHarness?.ready);
  await seed(page);
  await page.waitForTimeout(200);
  return { page, close: () => context.close() };
}

/** Alternating next and previous presses, each timed from the click to the following paint. */
function presses(page: Page, count: number): Promise<number[]> {
  return page.evaluate(async (n) => {
    const next = document.querySelector<HTMLElement>('[aria-label="Next period"]')!;
    const prev = document.querySelector<HTMLElement>('[aria-label="Previous period"]')!;
    const times: number[] = [];
    for (let i = 0; i < n; i++) {
      const start = performance.now();
      (i % 2 === 0 ? next : prev).click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      times.push(performance.now() - start);
    }
    return times;
  }, count);
}

const now = new Date();
// Month: 14 a day from a week before this month to past the next month's grid, ≈ 600 in view.
const monthStart = new Date(now.getFullYear(), now.getMonth(), 1 - 7, 12);
// Year: 600 in this year and 600 in the next.
const yearStarts = [
  new Date(now.getFullYear(), 0, 1, 12),
  new Date(now.getFullYear() + 1, 0, 1, 12),
];
const seeds: Record<string, (page: Page) => Promise<void>> = {
  month: (page) =>
    page.evaluate(
      (first) => window.calendarHarness.seedMany(first, 84 * 14, 14),
      dayText(monthStart),
    ),
  year: async (page) => {
    for (const start of yearStarts)
      await page.evaluate(
        (first) => window.calendarHarness.seedMany(first, 600, 2),
        dayText(start),
      );
  },
};

try {
  for (const system of ["gregorian", "hijri"]) {
    for (const scale of (process.env.MIVO_BENCH_SCALES ?? "month,year").split(",")) {
      const full = builds.map(() => [] as number[]);
      const empty = builds.map(() => [] as number[]);
      let inView = 0;
      for (let run = 0; run < ROUNDS; run++) {
        for (const [i, build] of builds.entries()) {
          const a = await openPage(build.html, scale, system, async () => {});
          await presses(a.page, 2);
          empty[i]!.push(...(await presses(a.page, PRESSES)));
          await a.close();
          const b = await openPage(build.html, scale, system, seeds[scale]!);
          await presses(b.page, 2);
          full[i]!.push(...(await presses(b.page, PRESSES)));
          // Month cards, or the sum of the year's badges, once every line is drawn.
          await b.page.waitForTimeout(200);
          inView = await b.page.evaluate(() => {
            const cards = document.querySelectorAll(".calendar-task").length;
            if (cards > 0) return cards;
            let sum = 0;
            document.querySelectorAll(".calendar-badge").forEach((el) => {
              sum += Number(el.textContent);
            });
            return sum;
          });
          await b.close();
        }
      }
      for (const [i, build] of builds.entries()) {
        const e = median(empty[i]!);
        const m = median(full[i]!);
        console.log(
          `${`${build.label}${scale} arrow press, ${system}, empty space`.padEnd(60)} median ${e.toFixed(1)} ms`,
        );
        console.log(
          `${`${build.label}${scale} arrow press, ${system}, ${inView || "≈600"} tasks in view`.padEnd(60)} median ${m.toFixed(1)} ms  (${(m / e).toFixed(2)}× the empty scale, goal ≤ 2×)`,
        );
      }
    }
  }
} finally {
  await browser.close();
}
