// The desktop host in use beside Chromium's app mode: the same built page on the same seeded plain
// space (320 notes of ~2 KB and a long note), driven by real pointer and key events through the X
// server's test extension. One engine at a time on the display, the host first:
//   - note switch: the pointer pressed on a list row → the frame after the note is shown, both as a
//     person does it (the pointer rests on the row first) and jumping onto the row and pressing;
//   - key to frame: a key pressed mid-way through the long note → the frame after the edit;
//   - memory at start, after opening 300 notes, after resting, and (MIVO_BENCH_RELOAD=1) after
//     loading the page again, which tells what the page held from what the engine keeps.
// Each interval is split where the page can see it: the event reaching the page, the page's own
// work, and the wait for the frame. Run under a display: bench/hostUse.bench.sh.
import { spawn, type ChildProcessByStdio } from "node:child_process";
import type { Readable, Writable } from "node:stream";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type Page } from "playwright-core";
import { buildPageScript } from "../../e2e/buildPageScript.ts";
import { CHROMIUM_FLAGS } from "./chromiumFlags.mjs";
import {
  anonymousMemory,
  commandName,
  family,
  keepMemoryMaps,
  measure,
  privateMemory,
} from "./processes.mjs";
import {
  CHROMIUM,
  SEED_SOURCE,
  median,
  seedCache,
  seedCacheDir,
  seedChromium,
  seedHost,
  seedScript,
  seedWithRetries,
} from "./seeding.ts";

const NOTES = 320;
const LONG_LINES = 5_034;
const SWITCHES = Number(process.env.MIVO_BENCH_SWITCHES ?? 50);
const OPENS = Number(process.env.MIVO_BENCH_OPENS ?? 300);
const KEYS = Number(process.env.MIVO_BENCH_KEYS ?? 300);
const REST_S = Number(process.env.MIVO_BENCH_REST_S ?? 60);
// WebKit hands memory back over minutes, not seconds: a second look after this long at rest.
const LONG_REST_S = Math.max(REST_S, Number(process.env.MIVO_BENCH_LONG_REST_S ?? 120));
const KEY_EVERY_MS = 110;
// With MIVO_BENCH_RELOAD=1 each engine loads the page again at the end and is measured after
// REST_S: what the reload gives back was held by the page, what it keeps is the engine's own.
const RELOAD = process.env.MIVO_BENCH_RELOAD === "1";
// Engines take turns this many times, each turn on a fresh start and each round in another order,
// so that a machine whose load changes over the run weighs on each alike; memory is the first
// turn's.
const ROUNDS = Number(process.env.MIVO_BENCH_ROUNDS ?? 1);
// The hosts that can be measured: this build; this build made to composite with GL whatever it
// finds (its policy before it looked for a GPU); and another build's probe given in
// MIVO_BENCH_BEFORE_USE, to measure a change beside what it replaces.
const HOSTS: Record<string, { probe: string; env: Record<string, string> }> = {
  host: { probe: "desktop/build/mivo_bench_use", env: {} },
  "host-gl": { probe: "desktop/build/mivo_bench_use", env: { MIVO_WEBKIT_ACCELERATION: "always" } },
  ...(process.env.MIVO_BENCH_BEFORE_USE
    ? { before: { probe: process.env.MIVO_BENCH_BEFORE_USE, env: {} } }
    : {}),
};
const XTEST = "desktop/build/mivo_xtest";
// A folder to save each engine's screen in after its note switches, to look at what was measured.
const SHOTS = process.env.MIVO_BENCH_SHOTS;
const WIDTH = 1280;
const HEIGHT = 820;
// Keys typed into the long note: words, so that the editor sees ordinary text.
const TYPED = ["t", "e", "x", "t", "space"];

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const scratch = mkdtempSync(join(tmpdir(), "mivo-use-"));

/** Memory of an engine's processes: in all, and by process kind. */
interface Memory {
  pss_kib: number;
  split: Record<string, number>;
  /** Private (unshared) memory of the same processes. */
  private_kib: number;
  /** Their anonymous memory, in all and by process kind: what other programs never move. */
  anon_kib: number;
  anon_split: Record<string, number>;
}

/** One engine under test: scripts run in its page, its memory, and its end. */
interface Engine {
  name: string;
  /** Runs `body` as an async function in the page; its value. */
  run(body: string): Promise<unknown>;
  /** Its memory now; `stage` names the moment for the memory maps kept with MIVO_BENCH_SMAPS. */
  memory(stage: string): Promise<Memory>;
  /**
   * The host's draws since the last ask, each when (epoch ms) and the box it drew, and the view's
   * size: without compositing, what a change repainted. Chromium has none.
   */
  draws?(): Promise<{ drawn: number[][]; width: number; height: number }>;
  close(): Promise<void>;
}

/** A line protocol over a child's stdin/stdout: one request a line, answers in order. */
function lines(child: ChildProcessByStdio<Writable, Readable, null>) {
  const waiting: ((line: string) => void)[] = [];
  const early: string[] = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    const next = waiting.shift();
    if (next) next(line);
    else early.push(line);
  });
  let ended: Error | null = null;
  child.on("exit", (code) => {
    ended = new Error(`${child.spawnfile} ended (${code})`);
    for (const w of waiting.splice(0)) w(JSON.stringify({ error: ended.message }));
  });
  return (text: string): Promise<string> => {
    if (ended) return Promise.reject(ended);
    child.stdin.write(text + "\n");
    const line = early.shift();
    return line !== undefined ? Promise.resolve(line) : new Promise((r) => waiting.push(r));
  };
}

/** Real input through the X test extension; each answer is the moment it was sent (epoch ms). */
function startInput() {
  const child = spawn(XTEST, [], { stdio: ["pipe", "pipe", "inherit"] });
  const ask = lines(child);
  const send = async (command: string): Promise<number> => {
    const answer = await ask(command);
    if (answer.startsWith("error")) throw new Error(`input: ${answer}`);
    return Number(answer);
  };
  return {
    move: (x: number, y: number) => send(`move ${Math.round(x)} ${Math.round(y)}`),
    down: () => send("down"),
    up: () => send("up"),
    key: (name: string) => send(`key ${name}`),
    close: () => child.stdin.end(),
  };
}
type Input = ReturnType<typeof startInput>;

async function startHost(name: string, profile: string): Promise<Engine> {
  const env = { ...process.env, ...HOSTS[name]!.env };
  const child = spawn(HOSTS[name]!.probe, [profile], { stdio: ["pipe", "pipe", "inherit"], env });
  const ask = lines(child);
  let id = 0;
  const request = async (fields: object) => {
    const answer = JSON.parse(await ask(JSON.stringify({ id: ++id, ...fields }))) as {
      error?: string;
      value?: unknown;
      pss_kib?: number;
      split?: Record<string, number>;
      width?: number;
      height?: number;
    };
    if (answer.error) throw new Error(`host: ${answer.error}`);
    return answer;
  };
  return {
    name,
    run: async (body) => (await request({ js: body })).value,
    // A probe built before it could say (another build's, measured beside this one) says nothing.
    draws: async () => {
      const d = await request({ op: "draws" }).catch(() => null);
      return { drawn: (d?.value as number[][]) ?? [], width: d?.width ?? 0, height: d?.height ?? 0 };
    },
    memory: async (stage) => {
      const m = await request({ op: "memory" });
      const procs = family(child.pid!);
      const kind = (pid: number) => (pid === child.pid ? "host" : commandName(pid));
      keepMemoryMaps(procs, stage, kind);
      const anon = anonymousMemory(procs, kind);
      return {
        pss_kib: m.pss_kib ?? 0,
        split: m.split ?? {},
        private_kib: privateMemory(procs),
        anon_kib: anon.anon_kib,
        anon_split: anon.anon_split_kib,
      };
    },
    close: async () => {
      await request({ op: "quit" }).catch(() => {});
      await new Promise((r) => (child.exitCode !== null ? r(null) : child.once("exit", r)));
    },
  };
}

let chromiumRuns = 0;

async function startChromium(url: string, profile: string): Promise<Engine> {
  // A folder of its own each start: the last one's processes may still be writing to theirs.
  const dir = join(scratch, `chromium-run-${++chromiumRuns}`);
  cpSync(profile, dir, { recursive: true });
  rmSync(join(dir, "DevToolsActivePort"), { force: true });
  const child = spawn(
    CHROMIUM,
    [
      `--app=${url}`,
      `--user-data-dir=${dir}`,
      "--remote-debugging-port=0",
      "--window-position=0,0",
      `--window-size=${WIDTH},${HEIGHT}`,
      ...CHROMIUM_FLAGS,
    ],
    { stdio: "ignore" },
  );
  const portFile = join(dir, "DevToolsActivePort");
  for (let i = 0; i < 500 && !existsSync(portFile); i++) await sleep(20);
  const port = readFileSync(portFile, "utf8").split("\n")[0];
  const browser: Browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  let page: Page | undefined;
  for (let i = 0; i < 500 && !page; i++) {
    page = browser.contexts().flatMap((c) => c.pages())[0];
    if (!page) await sleep(20);
  }
  if (!page) throw new Error("Chromium showed no page");
  const shown = page;
  return {
    name: "chromium",
    run: (body) => shown.evaluate(`(async () => { ${body} })()`),
    memory: async (stage) => {
      const m = measure(child.pid!, stage);
      const anon = anonymousMemory(family(child.pid!));
      return {
        pss_kib: m.pss_kib,
        split: m.pss_split_kib,
        private_kib: m.private_kib,
        anon_kib: anon.anon_kib,
        anon_split: anon.anon_split_kib,
      };
    },
    close: async () => {
      await browser.close().catch(() => {});
      for (const pid of family(child.pid!)) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // gone already
        }
      }
      await sleep(300);
    },
  };
}

// The page side: watches for an armed event (a pointer press or a key), the page's change that
// answers it, and the frame after that change, all in epoch milliseconds.
const PROBE = `
if (window.__use) return true;
const now = () => performance.timeOrigin + performance.now();
const u = (window.__use = { armed: null, calls: 0 });
// Calls the page makes to the host's bridge (the event the host's page script sends each on).
addEventListener("mivo-bridge-call", () => u.calls++, true);
// The frame's tick (its animation callbacks run first), then the task after its style, layout and
// paint.
const frame = (done) => requestAnimationFrame(() => {
  const tick = now();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => done(now(), tick);
  channel.port2.postMessage(0);
});
const watch = (which) => (event) => {
  const a = u.armed;
  if (!a || a.which !== which || a.event) return;
  a.event = now();
  a.eventStamp = performance.timeOrigin + event.timeStamp;
};
addEventListener("pointerdown", watch("pointer"), true);
addEventListener("keydown", watch("key"), true);
// Within a note switch's page work, the first of each: the click's handlers, a database opened and
// a stored text read, and the editor put into the page.
const mark = (name) => { const a = u.armed; if (a && a.event && !a.changed) a.marks[name] ??= now(); };
// The page's own marks of a switch's steps (it keeps only the last of each): those between the
// event and the change.
const pageMarks = (a) => {
  for (const e of performance.getEntriesByType("mark")) {
    const at = performance.timeOrigin + e.startTime;
    if (e.name.startsWith("mivo:switch:") && at >= a.event && at <= a.changed) a.marks[e.name.slice(12)] = at;
  }
};
addEventListener("click", () => mark("clicked"), true);
addEventListener("click", () => mark("handled"), false);
// A request's start and its success, of the first of its kind in a switch.
const timeRequests = (proto, method, asked, answered) => {
  const original = proto[method];
  proto[method] = function (...args) {
    const request = original.apply(this, args);
    mark(asked);
    request.addEventListener("success", () => mark(answered));
    return request;
  };
};
timeRequests(IDBFactory.prototype, "open", "opening", "opened");
timeRequests(IDBObjectStore.prototype, "getAll", "asked", "answered");
const appendChild = Node.prototype.appendChild;
Node.prototype.appendChild = function (node) {
  if (node?.classList?.contains("cm-editor")) mark("editor");
  return appendChild.call(this, node);
};
u.arm = (which, shown) => new Promise((resolve) => {
  const a = (u.armed = { which, event: 0, eventStamp: 0, changed: 0, calls: u.calls, marks: {} });
  const observer = new MutationObserver((records) => {
    if (a.changed || !a.event || !shown(records)) return;
    a.changed = now();
    observer.disconnect();
    pageMarks(a);
    frame((at, tick) => { u.armed = null; resolve({ event: a.event, eventStamp: a.eventStamp, changed: a.changed, tick, frame: at, calls: u.calls - a.calls, marks: a.marks }); });
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  // An input that went elsewhere (a row that moved under the pointer) is answered by nothing.
  setTimeout(() => {
    if (a.changed) return;
    observer.disconnect();
    u.armed = null;
    resolve(null);
  }, 15000);
});
return true;`;

/** Where the page's point 0,0 is on the screen, found by moving the pointer onto the page. */
async function calibrate(engine: Engine, input: Input): Promise<{ x: number; y: number }> {
  await engine.run(
    `window.__moved = null; addEventListener("mousemove", (e) => (window.__moved = [e.clientX, e.clientY]), { once: true }); return true;`,
  );
  for (let tries = 0; tries < 50; tries++) {
    await input.move(600 + tries, 400);
    const moved = (await engine.run(`return window.__moved;`)) as [number, number] | null;
    if (moved) return { x: 600 + tries - moved[0], y: 400 - moved[1] };
    await sleep(50);
  }
  throw new Error(`${engine.name}: the pointer never reached the page`);
}

/** The offset between the page's clock and the wall clock (wall − page), over a few samples. */
async function clockOffset(engine: Engine): Promise<number> {
  const values: number[] = [];
  for (let i = 0; i < 9; i++) {
    values.push(
      Number(await engine.run(`return Date.now() - (performance.timeOrigin + performance.now());`)),
    );
  }
  return median(values);
}

/** Waits until the page shows the notes list with every note and its texts are indexed. */
async function untilReady(engine: Engine): Promise<void> {
  const deadline = Date.now() + 180_000;
  while (Date.now() < deadline) {
    const ready = await engine
      .run(
        `const rows = document.getElementsByClassName("note-row").length;
         const texts = performance.getEntriesByType("mark").some((m) => m.name === "mivo:texts");
         return rows > 0 && texts && !window.__benchLeft;`,
      )
      .catch(() => false);
    if (ready === true) return;
    await sleep(200);
  }
  throw new Error(`${engine.name}: the notes list never showed`);
}

/** Brings a row into view and answers its centre in page points. */
/**
 * Brings a row into view and answers its centre in page points and its title: the row of `title`,
 * or else the first drawn row of a "Note …" not opened yet, scrolling on down the list for more.
 */
async function rowAt(
  engine: Engine,
  title: string | null,
): Promise<{ x: number; y: number; title: string }> {
  const at = (await engine.run(`
    const opened = (window.__useOpened ??= new Set());
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const wanted = ${JSON.stringify(title)};
    const find = () => [...document.querySelectorAll(".note-row")].find((r) => {
      const t = r.querySelector(".note-row-title")?.textContent ?? "";
      return wanted === null ? /^Note \\d+$/.test(t) && !opened.has(t) : t === wanted;
    });
    // The list draws the rows in view: scroll on through it until such a row is drawn.
    let row = find();
    let scroller = document.querySelector(".note-row");
    while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY)))
      scroller = scroller.parentElement;
    for (let top = wanted === null ? scroller.scrollTop : 0; !row && scroller && top <= scroller.scrollHeight; top += scroller.clientHeight / 2) {
      scroller.scrollTop = top;
      await frames();
      row = find();
    }
    if (!row) return null;
    row.scrollIntoView({ block: "center" });
    await frames();
    const box = row.getBoundingClientRect();
    const title = row.querySelector(".note-row-title").textContent;
    opened.add(title);
    return { x: box.left + Math.min(60, box.width / 2), y: box.top + box.height / 2, title };`)) as {
    x: number;
    y: number;
    title: string;
  } | null;
  if (!at) throw new Error(`${engine.name}: no row ${title ?? "of a note not opened yet"}`);
  return at;
}

interface Split {
  total: number;
  reach: number;
  page: number;
  frame: number;
  /** Of `frame`: from the page's change to the frame's tick, and from the tick to the frame drawn. */
  tick: number;
  draw: number;
  /** Bridge calls the page made from the input to the frame. */
  calls: number;
  /**
   * The host's largest draw from the input to the frame after it, as a share of the view (the box
   * of the region drawn); undefined where the engine does not say.
   */
  repainted?: number;
  /**
   * Steps within the page's work, each the first time it was reached, in ms from the event: the
   * click's handlers begun and ended, a database opened and a stored text read (asked and
   * answered), the page's own marks of the switch and the editor put into the page.
   */
  steps: Record<string, number>;
}

const DRAWN_WITHIN_MS = 30;

/** Sends the input, then takes the page's times of the event, its change and the next frame. */
async function timed(
  engine: Engine,
  offset: number,
  arm: string,
  send: () => Promise<number>,
): Promise<Split | null> {
  await engine.run(`window.__useDone = window.__use.arm(${arm}); return true;`);
  await engine.draws?.();
  const sent = await send();
  const t = (await engine.run(`return await window.__useDone;`)) as {
    event: number;
    changed: number;
    tick: number;
    frame: number;
    calls: number;
    marks: Record<string, number>;
  } | null;
  if (!t) return null;
  const wall = (v: number) => v + offset;
  // The host draws the frame's region a little after the page's frame ends.
  const view = engine.draws ? (await sleep(DRAWN_WITHIN_MS), await engine.draws()) : undefined;
  const repainted =
    view && view.width > 0 && view.height > 0
      ? Math.max(
          0,
          ...view.drawn
            .filter(([at]) => at! >= sent && at! <= wall(t.frame) + DRAWN_WITHIN_MS)
            .map(([, x1, y1, x2, y2]) => ((x2! - x1!) * (y2! - y1!)) / (view.width * view.height)),
        )
      : undefined;
  return {
    repainted,
    total: wall(t.frame) - sent,
    reach: wall(t.event) - sent,
    page: t.changed - t.event,
    frame: t.frame - t.changed,
    tick: t.tick - t.changed,
    draw: t.frame - t.tick,
    calls: t.calls,
    steps: Object.fromEntries(Object.entries(t.marks).map(([k, v]) => [k, v - t.event])),
  };
}

/**
 * How the pointer comes to a row: resting on it first as a person's does (long enough for what the
 * list does with a row rested on), or jumping onto it and pressing at once.
 */
type Approach = "rested" | "jump";
const REST_ON_ROW_MS = 300;

/** Opens the note of `title` by a real click on its row; timed from the press to the frame. */
async function openNote(
  engine: Engine,
  input: Input,
  origin: { x: number; y: number },
  offset: number,
  title: string | null,
  approach: Approach,
): Promise<Split | null> {
  const row = await rowAt(engine, title);
  const firstLine = new RegExp(`${row.title}$`);
  const shown = `"pointer", () => { const l = document.querySelector(".note-editor .cm-line"); return !!l && ${firstLine}.test(l.textContent); }`;
  const move = () => input.move(origin.x + row.x, origin.y + row.y);
  if (approach === "rested") {
    await move();
    await sleep(REST_ON_ROW_MS);
  }
  return timed(engine, offset, shown, async () => {
    if (approach === "jump") await move();
    const at = await input.down();
    await input.up();
    return at;
  });
}

/** Saves the whole display as a PNG. */
function shoot(file: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn("import", ["-window", "root", file], { stdio: "inherit" });
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`import ended (${code})`))));
  });
}

interface Figures {
  switches: Record<Approach, Split[]>;
  keys: Split[];
  /** Inputs the page never answered (a row that moved under the pointer), switches and keys. */
  missed: number;
  missedKeys: number;
  memory: { start: Memory; opened: Memory; rested: Memory; longRested: Memory; reloaded?: Memory };
}

async function drive(engine: Engine, input: Input): Promise<Figures> {
  const figures = await use(engine, input);
  if (!RELOAD) return figures;
  // The document left behind is marked, so that only the new one counts as ready.
  await engine.run("window.__benchLeft = true; setTimeout(() => location.reload(), 0); return true;");
  await untilReady(engine);
  await sleep(REST_S * 1000);
  return { ...figures, memory: { ...figures.memory, reloaded: await engine.memory(`${engine.name}-5-reloaded`) } };
}

async function use(engine: Engine, input: Input): Promise<Figures> {
  await untilReady(engine);
  await engine.run(PROBE);
  const origin = await calibrate(engine, input);
  const offset = await clockOffset(engine);
  await sleep(5_000);
  const start = await engine.memory(`${engine.name}-1-start`);
  const switches: Record<Approach, Split[]> = { rested: [], jump: [] };
  let missed = 0;
  for (let i = 0; i < OPENS; i++) {
    // Taking turns, so that a machine whose load changes weighs on both alike.
    const approach: Approach = i % 2 ? "jump" : "rested";
    const split = await openNote(engine, input, origin, offset, null, approach);
    if (!split) missed++;
    else if (switches[approach].length < SWITCHES) switches[approach].push(split);
    if ((i + 1) % 50 === 0) console.error(`${engine.name}: ${i + 1} notes opened`);
  }
  // The last note opened stays shown; what the others left behind is what is measured.
  await sleep(2_000);
  if (SHOTS) await shoot(join(SHOTS, `${engine.name}-switched.png`));
  const opened = await engine.memory(`${engine.name}-2-opened`);
  await sleep(REST_S * 1000);
  const rested = await engine.memory(`${engine.name}-3-rested`);
  await sleep((LONG_REST_S - REST_S) * 1000);
  const longRested = await engine.memory(`${engine.name}-4-long-rested`);

  if (KEYS === 0) return { switches, keys: [], missed, missedKeys: 0, memory: { start, opened, rested, longRested } };
  // The long note, the caret on a line in its middle.
  if (!(await openNote(engine, input, origin, offset, "Long note", "rested")))
    throw new Error(`${engine.name}: the long note did not open`);
  const caret = (await engine.run(`
    const scroller = document.querySelector(".note-editor .cm-scroller");
    scroller.scrollTop = scroller.scrollHeight / 2;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = scroller.getBoundingClientRect();
    const line = [...document.querySelectorAll(".note-editor .cm-line")].find((l) => {
      const b = l.getBoundingClientRect();
      return b.top > box.top + box.height / 3 && l.textContent.length > 20 && !l.textContent.startsWith("#");
    });
    const b = line.getBoundingClientRect();
    return { x: b.left + 40, y: b.top + b.height / 2 };`)) as { x: number; y: number };
  await input.move(origin.x + caret.x, origin.y + caret.y);
  await input.down();
  await input.up();
  await sleep(500);
  const keys: Split[] = [];
  let missedKeys = 0;
  const edited = `"key", (records) => records.some((r) => {
    const at = r.target.nodeType === 1 ? r.target : r.target.parentElement;
    return at?.closest(".note-editor .cm-content") != null;
  })`;
  // At a typist's pace, a key every KEY_EVERY_MS (or as soon as the last one was drawn): waiting
  // for each frame and asking the page in between would leave the quiet time after which the note's
  // title and search text follow the edit, and that work would land on the keys measured.
  let sentAt = 0;
  for (let i = 0; i < KEYS; i++) {
    await sleep(Math.max(0, sentAt + KEY_EVERY_MS - Date.now()));
    const split = await timed(engine, offset, edited, () => {
      sentAt = Date.now();
      return input.key(TYPED[i % TYPED.length]!);
    });
    if (split) keys.push(split);
    else missedKeys++;
  }
  return { switches, keys, missed, missedKeys, memory: { start, opened, rested, longRested } };
}

const p95 = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)] ?? NaN;
};
const ms = (v: number) => `${v.toFixed(1)} ms`;
const mib = (kib: number) => `${(kib / 1024).toFixed(0)} MiB`;
const splitText = (m: Memory, split = m.split) =>
  Object.entries(split)
    .filter(([, v]) => v > 1024)
    .map(([k, v]) => `${k} ${mib(v)}`)
    .join(", ");
// The steps of a switch in the order they come, each as its median time from the event over the
// switches that reached it (a body read ahead is opened and read before the press, not in it).
const STEPS: [string, string][] = [
  ["clicked", "click"],
  ["handled", "click handled"],
  ["opening", "database opening"],
  ["opened", "opened"],
  ["asked", "text asked"],
  ["answered", "answered"],
  ["loaded", "body loaded"],
  ["built", "editor state built"],
  ["editor", "editor in the page"],
  ["placed", "state set"],
  ["focused", "focused"],
];
const within = (s: Split[]) => {
  const reached = STEPS.flatMap(([key, label]) => {
    const values = s.map((x) => x.steps[key]).filter((v): v is number => v !== undefined);
    return values.length ? [`${label} ${ms(median(values))}${values.length < s.length ? ` (${values.length} of ${s.length})` : ""}`] : [];
  });
  return reached.length ? ` (from the event: ${reached.join(", ")})` : "";
};
const parts = (s: Split[]) =>
  `reaching the page ${ms(median(s.map((x) => x.reach)))}, page's work ${ms(median(s.map((x) => x.page)))}${within(s)}, to the frame ${ms(median(s.map((x) => x.frame)))} (to its tick ${ms(median(s.map((x) => x.tick)))}, style, layout and paint ${ms(median(s.map((x) => x.draw)))}${repaints(s)}); bridge calls ${s.reduce((n, x) => n + x.calls, 0)} in ${s.length} inputs`;
// Without compositing the host paints with the CPU what a change touched: a switch that repaints
// the whole window costs far more than one that repaints the editor.
const repaints = (s: Split[]) => {
  const shares = s.map((x) => x.repainted).filter((v): v is number => v !== undefined);
  return shares.length ? `, the largest draw ${(median(shares) * 100).toFixed(0)} % of the window` : "";
};

function report(figures: Map<string, Figures>, load: string): void {
  const chrome = figures.get("chromium");
  const hosts = [...figures].filter(([name]) => name !== "chromium");
  console.log(
    `the host in use beside Chromium's app mode, ${NOTES} notes of ~2 KB and a note of ${LONG_LINES} lines (load average ${load} before, ${loadavg()[0]!.toFixed(1)} after):`,
  );
  const med = (s: Split[]) => median(s.map((x) => x.total));
  const line = (name: string, what: string, h: Split[], c: Split[], ratioGoal: number, absGoal: string, met: boolean) => {
    const ratio = med(h) / med(c);
    console.log(
      `  ${what}: ${name} ${ms(med(h))} (p95 ${ms(p95(h.map((x) => x.total)))}), Chromium ${ms(med(c))} (p95 ${ms(p95(c.map((x) => x.total)))}), ratio ${ratio.toFixed(2)}   goal ≤ ${ratioGoal}: ${ratio <= ratioGoal ? "met" : "NOT met"}; ${absGoal}: ${met ? "met" : "NOT met"}`,
    );
    console.log(`      ${name}: ${parts(h)}`);
    console.log(`      Chromium: ${parts(c)}`);
  };
  for (const [name, host] of chrome ? hosts : []) {
    // The goal is a person's switch: the pointer rests on the row before the press.
    for (const approach of ["rested", "jump"] as const)
      line(
        name,
        `note switch, pointer ${approach === "rested" ? `rested ${REST_ON_ROW_MS} ms on a row, then pressed` : "jumped onto a row and pressed at once (not the goal's)"} → note shown (${host.switches[approach].length} notes), median`,
        host.switches[approach],
        chrome!.switches[approach],
        1.3,
        `${name} median < 60 ms`,
        med(host.switches[approach]) < 60,
      );
    if (host.keys.length) line(
      name,
      `key → frame after the edit (${host.keys.length} keys mid-way through the long note), median`,
      host.keys,
      chrome!.keys,
      1.2,
      `${name} p95 < 16 ms`,
      p95(host.keys.map((x) => x.total)) < 16,
    );
  }
  for (const [name, f] of figures) {
    const { start, opened, rested, longRested, reloaded } = f.memory;
    const growth = rested.pss_kib / start.pss_kib - 1;
    const longGrowth = longRested.pss_kib / start.pss_kib - 1;
    console.log(
      `  ${name} PSS at start ${mib(start.pss_kib)} → after opening ${OPENS} notes ${mib(opened.pss_kib)} → after ${REST_S} s at rest ${mib(rested.pss_kib)}: ${(growth * 100).toFixed(0)} %   goal within 15 %: ${Math.abs(growth) <= 0.15 ? "met" : "NOT met"}`,
    );
    const privateGrowth = (m: Memory) => `${(((m.private_kib / start.private_kib) - 1) * 100).toFixed(0)} %`;
    console.log(
      `      private memory ${mib(start.private_kib)} → ${mib(opened.private_kib)} → ${mib(rested.private_kib)} (${privateGrowth(rested)}) → after ${LONG_REST_S} s ${mib(longRested.private_kib)} (${privateGrowth(longRested)})`,
    );
    if (LONG_REST_S > REST_S)
      console.log(
        `      after ${LONG_REST_S} s at rest ${mib(longRested.pss_kib)}: ${(longGrowth * 100).toFixed(0)} %   goal within 15 %: ${Math.abs(longGrowth) <= 0.15 ? "met" : "NOT met"}`,
      );
    console.log(
      `      at start: ${splitText(start)}; at rest: ${splitText(rested)}; after ${LONG_REST_S} s: ${splitText(longRested)}`,
    );
    const anonGrowth = (m: Memory) => `${((m.anon_kib / start.anon_kib - 1) * 100).toFixed(0)} %`;
    console.log(
      `      anonymous memory ${mib(start.anon_kib)} → ${mib(opened.anon_kib)} → ${mib(rested.anon_kib)} (${anonGrowth(rested)}) → after ${LONG_REST_S} s ${mib(longRested.anon_kib)} (${anonGrowth(longRested)}); at start: ${splitText(start, start.anon_split)}; after ${LONG_REST_S} s: ${splitText(longRested, longRested.anon_split)}`,
    );
    if (reloaded)
      console.log(
        `      after loading the page again and ${REST_S} s: PSS ${mib(reloaded.pss_kib)}, anonymous memory ${mib(reloaded.anon_kib)} (${anonGrowth(reloaded)}); ${splitText(reloaded, reloaded.anon_split)}`,
      );
    if (f.missed || f.missedKeys)
      console.log(`  ${name}: unanswered, ${f.missed} of ${OPENS} note switches and ${f.missedKeys} of ${KEYS} keys`);
    if (!chrome) {
      for (const approach of ["rested", "jump"] as const)
        console.log(`  ${name} note switch, ${approach} ${ms(median(f.switches[approach].map((x) => x.total)))}: ${parts(f.switches[approach])}`);
      if (f.keys.length) console.log(`  ${name} key → frame ${ms(median(f.keys.map((x) => x.total)))}: ${parts(f.keys)}`);
    }
  }
}

const cacheDir = seedCacheDir("mivo-use-bench", `${NOTES}-${LONG_LINES}`);

async function main(): Promise<void> {
  const { kept, port, seeded } = await seedCache(cacheDir);
  const url = `http://127.0.0.1:${port}/`;
  const server = spawn(
    "node",
    ["scripts/serve.mjs", "--root", process.env.MIVO_BENCH_DIST ?? "apps/client/dist", "--port", String(port)],
    { stdio: "ignore" },
  );
  try {
    await sleep(500);
    const seed = { notes: NOTES, password: null, longLines: LONG_LINES };
    const hostProfile = join(cacheDir, "host");
    const chromeProfile = join(cacheDir, "chromium");
    if (!kept) {
      const bundle = await buildPageScript(SEED_SOURCE, "MivoSeed");
      await Promise.all([
        seedWithRetries("the host", hostProfile, () => seedHost(hostProfile, bundle, seed, scratch)),
        seedWithRetries("Chromium", chromeProfile, () =>
          seedChromium(url, chromeProfile, seedScript(bundle, seed, 0, NOTES)),
        ),
      ]);
      seeded();
    }
    const load = loadavg()[0]!.toFixed(1);
    const figures = new Map<string, Figures>();
    // MIVO_BENCH_ENGINES=host measures one engine alone (while looking into it); host,host-gl,chromium
    // measures the host's compositing both ways.
    const engines = (process.env.MIVO_BENCH_ENGINES ?? "host,chromium").split(",");
    for (let round = 0; round < ROUNDS; round++) {
      // Each round starts with the next engine: the engine measured first in a round ran faster
      // than the same build measured after another (by 10-20 ms a switch at load average 20-30).
      for (const name of engines.map((_, i) => engines[(i + round) % engines.length]!)) {
        const input = startInput();
        let engine: Engine | null = null;
        try {
          if (name in HOSTS) {
            // A folder of its own each start, as for Chromium.
            const copy = join(scratch, `host-run-${round}-${name}`);
            cpSync(hostProfile, copy, { recursive: true });
            engine = await startHost(name, copy);
          } else if (name === "chromium") {
            engine = await startChromium(url, chromeProfile);
          } else {
            throw new Error(`no engine ${name}: host, host-gl, before (with MIVO_BENCH_BEFORE_USE) or chromium`);
          }
          const f = await drive(engine, input);
          const had = figures.get(name);
          figures.set(
            name,
            had
              ? { ...had, switches: { rested: [...had.switches.rested, ...f.switches.rested], jump: [...had.switches.jump, ...f.switches.jump] }, keys: [...had.keys, ...f.keys], missed: had.missed + f.missed, missedKeys: had.missedKeys + f.missedKeys }
              : f,
          );
        } finally {
          await engine?.close();
          input.close();
        }
      }
    }
    report(figures, load);
  } finally {
    server.kill();
    rmSync(scratch, { recursive: true, force: true });
  }
}

await main();
