// The calendar recomputes its model after every transaction of the space. Over the 5,000-task
// space of bench/tasks.bench.ts: the derivation per redraw (the queries, the tasks of each day,
// overdue and undated lists, paths and colours) beside its floor, `calendarTasks()` +
// `calendarUnscheduledTasks()` alone, goal ≤ 2×. Then in Chromium: one arrow press on the month
// and year scales, Gregorian and Hijri, to the next paint with about 600 dated tasks in view,
// beside the same scale over an empty space, goal ≤ 2×, with the browser's CPU time a press split
// by stage from Chromium's trace. MIVO_BENCH_SCALES=month measures one scale.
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

/** A trace event of Chromium's, as much of it as the split reads. */
interface TraceEvent {
  ph: string;
  name: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  tdur?: number;
  args?: { name?: string };
}
// The renderer's main-thread stages, timed apart; what is left of its time is script.
const STAGES = ["UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize"] as const;
type Split = Record<(typeof STAGES)[number] | "main" | "raster", number>;

/** CPU time of each thread's outermost slices (time spent, not time waited), by thread name. */
function threadTimes(events: TraceEvent[]): Map<string, number> {
  const names = new Map<string, string>();
  for (const e of events)
    if (e.ph === "M" && e.name === "thread_name") names.set(`${e.pid}:${e.tid}`, e.args?.name ?? "");
  const slices = new Map<string, TraceEvent[]>();
  for (const e of events) {
    if (e.ph !== "X" || e.tdur === undefined || e.dur === undefined) continue;
    const key = `${e.pid}:${e.tid}`;
    if (!slices.has(key)) slices.set(key, []);
    slices.get(key)!.push(e);
  }
  const times = new Map<string, number>();
  for (const [key, list] of slices) {
    list.sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
    let end = -Infinity;
    let spent = 0;
    for (const e of list) {
      if (e.ts < end) continue;
      spent += e.tdur!;
      end = e.ts + e.dur!;
    }
    const name = names.get(key) ?? "";
    times.set(name, (times.get(name) ?? 0) + spent / 1000);
  }
  return times;
}

/**
 * The browser's CPU time per press, by stage, from Chromium's trace over `count` more presses:
 * steadier than the times above on a busy machine, and it says where the time goes.
 */
async function split(page: Page, count: number): Promise<Split> {
  const cdp = await page.context().newCDPSession(page);
  const events: TraceEvent[] = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...(e.value as unknown as TraceEvent[])));
  const complete = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,toplevel", transferMode: "ReportEvents" });
  await presses(page, count);
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  // The page's renderer: the main thread that laid out the most.
  const layouts = new Map<string, number>();
  for (const e of events)
    if (e.name === "Layout") layouts.set(`${e.pid}:${e.tid}`, (layouts.get(`${e.pid}:${e.tid}`) ?? 0) + 1);
  const main = [...layouts].sort((a, b) => b[1] - a[1])[0]?.[0];
  if (!main) throw new Error("the trace holds no layout");
  const mine = events.filter((e) => `${e.pid}:${e.tid}` === main);
  const pid = mine[0]!.pid;
  const result = { main: 0, raster: 0 } as Split;
  for (const stage of STAGES) {
    let spent = 0;
    for (const e of mine) if (e.name === stage && e.ph === "X") spent += (e.tdur ?? 0) / 1000;
    result[stage] = spent / count;
  }
  const renderer = threadTimes(events.filter((e) => e.pid === pid));
  result.main = (renderer.get("CrRendererMain") ?? 0) / count;
  let raster = 0;
  for (const [name, spent] of threadTimes(events))
    if (name.startsWith("ThreadPoolForegroundWorker") || name.startsWith("CompositorTileWorker"))
      raster += spent;
  result.raster = raster / count;
  return result;
}

function splitText(splits: Split[]): string {
  const m = (key: keyof Split) => median(splits.map((s) => s[key]));
  const stages = STAGES.reduce((sum, stage) => sum + m(stage), 0);
  const parts = [
    `script ${(m("main") - stages).toFixed(1)}`,
    `style ${m("UpdateLayoutTree").toFixed(1)}`,
    `layout ${m("Layout").toFixed(1)}`,
    `paint ${(m("PrePaint") + m("Paint")).toFixed(1)}`,
    `layerize ${m("Layerize").toFixed(1)}`,
  ];
  return `main thread ${m("main").toFixed(1)} ms (${parts.join(", ")}), raster ${m("raster").toFixed(1)} ms`;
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
      const fullSplit = builds.map(() => [] as Split[]);
      const emptySplit = builds.map(() => [] as Split[]);
      let inView = 0;
      for (let run = 0; run < ROUNDS; run++) {
        for (const [i, build] of builds.entries()) {
          const a = await openPage(build.html, scale, system, async () => {});
          await presses(a.page, 2);
          empty[i]!.push(...(await presses(a.page, PRESSES)));
          emptySplit[i]!.push(await split(a.page, PRESSES));
          await a.close();
          const b = await openPage(build.html, scale, system, seeds[scale]!);
          await presses(b.page, 2);
          full[i]!.push(...(await presses(b.page, PRESSES)));
          fullSplit[i]!.push(await split(b.page, PRESSES));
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
        const busy = (splits: Split[]) => median(splits.map((x) => x.main + x.raster));
        console.log(`${"  CPU a press, empty:".padEnd(24)} ${splitText(emptySplit[i]!)}`);
        console.log(
          `${"  CPU a press, tasks:".padEnd(24)} ${splitText(fullSplit[i]!)}  (${(busy(fullSplit[i]!) / busy(emptySplit[i]!)).toFixed(2)}× the empty scale's main and raster)`,
        );
      }
    }
  }
} finally {
  await browser.close();
}
