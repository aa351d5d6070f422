// The calendar recomputes its model after every transaction of the space. Over the 5,000-task
// space of bench/tasks.bench.ts: the derivation per redraw (the queries, the tasks of each day,
// overdue and undated lists, paths and colours) beside its floor, `calendarTasks()` +
// `calendarUnscheduledTasks()` alone, goal ≤ 2×. Then in Chromium, arrow presses on the month and
// year scales, Gregorian and Hijri, with about 600 dated tasks in view beside the same scale over
// an empty space, goal ≤ 2×: each press timed to its first frame painted and to the frame that
// holds every line of the month (the lines drawn after the first frame too), with its main-thread
// time; presses on the full page, the empty page and a frame with no press (the floor) take
// turns, over fresh pages each round. Then the browser's CPU time a press split by stage from
// Chromium's trace. MIVO_BENCH_SCALES=month measures one scale, MIVO_BENCH_SYSTEMS=hijri one
// system; MIVO_BENCH_ROUNDS and MIVO_BENCH_PRESSES set how many; MIVO_BENCH_VSYNC=1 keeps frames on
// the 60 Hz clock.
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

// --- Arrow presses in Chromium, as a person gets them ---
const ORIGIN = "http://127.0.0.1:4699";
// Presses a page and round, alternating next and previous; fresh pages every round.
const PRESSES = 2 * Math.ceil(Number(process.env.MIVO_BENCH_PRESSES ?? 24) / 2);
const ROUNDS = Number(process.env.MIVO_BENCH_ROUNDS ?? 5);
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
  ...(BEFORE ? [{ label: "before", html: await pageHtml(new URL(`file://${BEFORE}/`)) }] : []),
  { label: BEFORE ? "after" : "", html: await pageHtml(new URL("../", import.meta.url)) },
];

const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    // A frame as soon as the page has drawn rather than at the next tick of a 60 Hz clock: a
    // press then costs its work, not the luck of where it fell between two ticks.
    ...(process.env.MIVO_BENCH_VSYNC ? [] : ["--disable-frame-rate-limit", "--disable-gpu-vsync"]),
  ],
});

const pad = (n: number) => String(n).padStart(2, "0");
const dayText = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

interface Opened {
  page: Page;
  /** Tasks due on each day, to know when a month shows every one of its lines. */
  due: Record<string, number>;
  /** The page's main-thread time spent in tasks so far, in milliseconds. */
  busy: () => Promise<number>;
  close: () => Promise<void>;
}

/** A fresh page (its own storage) on a scale and system, seeded with `seed`. */
async function openPage(
  html: string,
  scale: string,
  system: string,
  seed: (page: Page) => Promise<void>,
): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.route(`${ORIGIN}/**`, (route) =>
    route.fulfill({ contentType: "text/html; charset=utf-8", body: html }),
  );
  // The helpers named inside `press` come out of tsx wrapped in its `__name`.
  await context.addInitScript("globalThis.__name ??= (f) => f");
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
  const due = await page.evaluate(() => {
    const counts: Record<string, number> = {};
    for (const t of window.calendarHarness.tasks())
      if (t.due && !t.trashed) counts[t.due] = (counts[t.due] ?? 0) + 1;
    return counts;
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const busy = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return 1000 * (metrics.find((m) => m.name === "TaskDuration")?.value ?? Number.NaN);
  };
  // Every line of the first month drawn before anything is timed.
  await press({ page, due, busy, close: async () => {} }, 0);
  return { page, due, busy, close: () => context.close() };
}

interface Press {
  /** Click to its first frame painted. */
  paint: number;
  /** Click to the frame painted that holds every line of the month (the deferred draw too). */
  done: number;
  /** The page's main-thread time over that span. */
  busy: number;
  /** Task lines drawn once done. */
  lines: number;
}

/** One press of the next (1) or previous (-1) arrow, or none (0): one frame, the floor. */
async function press(opened: Opened, direction: 1 | -1 | 0): Promise<Press> {
  const before = await opened.busy();
  const times = await opened.page.evaluate(
    async ([dir, due]) => {
      const stage = document.querySelector(".calendar-stage")!;
      const whole = () => {
        let want = 0;
        stage.querySelectorAll(".calendar-month [data-calendar-date]").forEach((cell) => {
          want += due[cell.getAttribute("data-calendar-date")!] ?? 0;
        });
        return stage.querySelectorAll(".calendar-month .calendar-task").length === want;
      };
      // Read as the frame starts, so it is what that frame paints; answered after its paint.
      const frame = () =>
        new Promise<boolean>((resolve) =>
          requestAnimationFrame(() => {
            const drawn = whole();
            setTimeout(() => resolve(drawn), 0);
          }),
        );
      const label = dir > 0 ? "Next period" : "Previous period";
      const start = performance.now();
      if (dir !== 0) document.querySelector<HTMLElement>(`[aria-label="${label}"]`)!.click();
      let drawn = await frame();
      const paint = performance.now() - start;
      for (let frames = 1; !drawn; frames++) {
        if (frames > 2000) throw new Error("the month never showed all of its lines");
        drawn = await frame();
      }
      const lines = stage.querySelectorAll(".calendar-task").length;
      return { paint, done: performance.now() - start, lines };
    },
    [direction, opened.due] as const,
  );
  return { ...times, busy: (await opened.busy()) - before };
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
    if (e.ph === "M" && e.name === "thread_name")
      names.set(`${e.pid}:${e.tid}`, e.args?.name ?? "");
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
 * The browser's CPU time per press, deferred draw included, by stage, from Chromium's trace over
 * `count` more presses: it says where the time goes.
 */
async function split(opened: Opened, count: number): Promise<Split> {
  const cdp = await opened.page.context().newCDPSession(opened.page);
  const events: TraceEvent[] = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...(e.value as unknown as TraceEvent[])));
  const complete = new Promise<void>((resolve) =>
    cdp.once("Tracing.tracingComplete", () => resolve()),
  );
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,toplevel",
    transferMode: "ReportEvents",
  });
  for (let i = 0; i < count; i++) await press(opened, i % 2 === 0 ? 1 : -1);
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  // The page's renderer: the main thread that laid out the most.
  const layouts = new Map<string, number>();
  for (const e of events)
    if (e.name === "Layout")
      layouts.set(`${e.pid}:${e.tid}`, (layouts.get(`${e.pid}:${e.tid}`) ?? 0) + 1);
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

type Measure = "paint" | "done" | "busy";
const MEASURES: [Measure, string][] = [
  ["paint", "click to its first frame painted"],
  ["done", "click to every line painted"],
  ["busy", "main-thread time, deferred draw too"],
];
const ms = (x: number) => `${x.toFixed(1)} ms`;
/** Median of every press, with the lowest and highest of the rounds' medians. */
function stat(rounds: Press[][], key: Measure) {
  const perRound = rounds.map((r) => median(r.map((p) => p[key])));
  return {
    all: median(rounds.flat().map((p) => p[key])),
    perRound,
    spread: `${Math.min(...perRound).toFixed(1)}–${Math.max(...perRound).toFixed(1)}`,
  };
}

try {
  for (const system of (process.env.MIVO_BENCH_SYSTEMS ?? "gregorian,hijri").split(",")) {
    for (const scale of (process.env.MIVO_BENCH_SCALES ?? "month,year").split(",")) {
      const floor = builds.map(() => [] as Press[][]);
      const empty = builds.map(() => [] as Press[][]);
      const full = builds.map(() => [] as Press[][]);
      const fullSplit = builds.map(() => [] as Split[]);
      const emptySplit = builds.map(() => [] as Split[]);
      let inView = 0;
      for (let run = 0; run < ROUNDS; run++) {
        for (const [i, build] of builds.entries()) {
          const a = await openPage(build.html, scale, system, async () => {});
          const b = await openPage(build.html, scale, system, seeds[scale]!);
          for (const p of [a, b]) for (const d of [1, -1] as const) await press(p, d);
          const [f, e, m] = [[], [], []] as Press[][];
          // Taking turns, press by press, so a busy machine slows all three alike.
          for (let n = 0; n < PRESSES; n++) {
            const direction = n % 2 === 0 ? 1 : -1;
            f.push(await press(b, 0));
            e.push(await press(a, direction));
            m.push(await press(b, direction));
          }
          floor[i]!.push(f);
          empty[i]!.push(e);
          full[i]!.push(m);
          inView = Math.max(inView, ...m.map((p) => p.lines));
          emptySplit[i]!.push(await split(a, 12));
          fullSplit[i]!.push(await split(b, 12));
          // The year's lines are badges: their sum is what it shows.
          if (scale === "year")
            inView = await b.page.evaluate(() => {
              let sum = 0;
              document.querySelectorAll(".calendar-badge").forEach((el) => {
                sum += Number(el.textContent);
              });
              return sum;
            });
          await a.close();
          await b.close();
        }
      }
      const presses = ROUNDS * PRESSES;
      for (const [i, build] of builds.entries()) {
        const head = `${build.label ? `${build.label}: ` : ""}${scale} arrow press, ${system}`;
        console.log(
          `${head} (${presses} presses each, ${ROUNDS} rounds; median, rounds' medians from–to)`,
        );
        for (const [key, what] of MEASURES) {
          const fl = stat(floor[i]!, key);
          const em = stat(empty[i]!, key);
          const fu = stat(full[i]!, key);
          const ratios = fu.perRound.map((x, r) => x / em.perRound[r]!);
          const goal = key === "done" ? ", goal ≤ 2×" : "";
          console.log(
            `  ${what.padEnd(38)} floor ${ms(fl.all)}   empty ${ms(em.all)} (${em.spread})   ` +
              `${inView} tasks ${ms(fu.all)} (${fu.spread})   ${(fu.all / em.all).toFixed(2)}× ` +
              `(rounds ${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)})${goal}`,
          );
        }
        console.log(`${"  CPU a press, empty:".padEnd(24)} ${splitText(emptySplit[i]!)}`);
        const cpu = (splits: Split[]) => median(splits.map((x) => x.main + x.raster));
        console.log(
          `${"  CPU a press, tasks:".padEnd(24)} ${splitText(fullSplit[i]!)}  (${(cpu(fullSplit[i]!) / cpu(emptySplit[i]!)).toFixed(2)}× the empty scale's main and raster)`,
        );
      }
    }
  }
} finally {
  await browser.close();
}
