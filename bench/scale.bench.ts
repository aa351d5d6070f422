// Ten thousand notes as fast as ten: the same actions a person takes, in the built page in Chromium,
// over a space of 10 notes and one of 10,000 (~2 KB each, seeded by the page's own storage code and
// kept between runs). Each action is timed from its input event to the first animation frame in
// which its result is in the page, and printed at both sizes with their ratio. The start itself is
// measured by bench/notesStartup.bench.sh, the backup and the export by bench/backups.bench.ts.
//
// MIVO_BENCH_REPS (default 5) repeats each action; MIVO_BENCH_RESEED=1 seeds the spaces afresh;
// MIVO_BENCH_DIST serves the page from another folder than apps/client/dist.
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Page } from "playwright-core";
import { CHROMIUM_FLAGS } from "../desktop/bench/chromiumFlags.mjs";
import {
  CHROMIUM,
  median,
  SEED_SOURCE,
  seedCache,
  seedCacheDir,
  seedChromium,
  seedScript,
  seedWithRetries,
} from "../desktop/bench/seeding.ts";
import { buildPageScript } from "../e2e/buildPageScript.ts";

const SIZES = [10, 10_000] as const;
const REPS = Number(process.env.MIVO_BENCH_REPS ?? 5);
const DIST = process.env.MIVO_BENCH_DIST ?? "apps/client/dist";

// Arms a watch for the next input event; the result is the time from that event's stamp to the
// first animation frame where `pred` holds. `last` restarts the clock at every event (a sequence
// of keys is timed from its last one).
const PROBE = `
window.__scale = {
  arm(pred, last) {
    const st = { t0: 0 };
    const events = ["pointerdown", "keydown", "input"];
    const on = (e) => { if (!st.t0 || last) st.t0 = e.timeStamp || performance.now(); };
    for (const t of events) window.addEventListener(t, on, true);
    const done = (value) => {
      for (const t of events) window.removeEventListener(t, on, true);
      window.__scaleResult = value;
    };
    window.__scaleResult = null;
    const started = performance.now();
    const frame = () => {
      let ok = false;
      if (st.t0) { try { ok = !!pred(); } catch { ok = false; } }
      if (ok) return done({ ms: performance.now() - st.t0 });
      if (performance.now() - started > 30000) return done({ error: "no result in 30 s" });
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  },
};`;

const q = JSON.stringify;
const selectedTitle = `document.querySelector('.note-row.selected .note-row-title')?.textContent`;
const firstLine = `(document.querySelector('.cm-content .cm-line')?.textContent ?? '').replace(/^[^#]*#+\\s*/, '')`;
const editorShows = (title: string) => `(${firstLine} === ${q(title)})`;
const rowCount = `Number(document.querySelector('.note-row')?.getAttribute('aria-setsize') ?? -1)`;
const firstRowTitle = `document.querySelector('.note-row .note-row-title')?.textContent`;
const hasTitle = (title: string) =>
  `[...document.querySelectorAll('.note-row-title')].some((e) => e.textContent === ${q(title)})`;

/** Until the page draws frames steadily again (six in a row under 50 ms apart), 8 s at most. */
const SETTLE = `new Promise((resolve) => {
  let last = performance.now();
  let steady = 0;
  const start = last;
  const frame = () => {
    const now = performance.now();
    steady = now - last < 50 ? steady + 1 : 0;
    last = now;
    if (steady >= 6 || now - start > 8000) setTimeout(resolve, 50);
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})`;
const settle = (page: Page) => page.evaluate(SETTLE);

type Results = Map<string, number[]>;

/** Times `act` until `pred` (an expression) holds, and files the time under `name`. */
async function timed(
  page: Page,
  results: Results,
  name: string,
  pred: string,
  act: () => Promise<unknown>,
  last = false,
): Promise<void> {
  if (await page.evaluate(`(() => { try { return !!(${pred}); } catch { return false; } })()`))
    throw new Error(`${name}: its result shows before the action`);
  await page.evaluate(`window.__scale.arm(() => (${pred}), ${last})`);
  await act();
  const handle = await page.waitForFunction(
    () => (window as { __scaleResult?: unknown }).__scaleResult,
    null,
    {
      timeout: 40_000,
      polling: 20,
    },
  );
  const result = (await handle.jsonValue()) as { ms?: number; error?: string };
  if (result.error !== undefined) throw new Error(`${name}: ${result.error}`);
  const list = results.get(name) ?? [];
  list.push(result.ms!);
  results.set(name, list);
  await settle(page);
}

/** Every action, in an order that leaves the list as it found it but for the notes it adds. */
async function actions(page: Page, notes: number, results: Results): Promise<void> {
  const run = (name: string, pred: string, act: () => Promise<unknown>, last = false) =>
    timed(page, results, name, pred, act, last);
  const button = (name: string) => page.getByRole("button", { name, exact: true });
  const total = await page.evaluate(rowCount);
  if (total !== notes) throw new Error(`the list shows ${total} notes, not ${notes}`);

  const titles = await page.locator(".note-row .note-row-title").allTextContents();
  for (let i = 0; i < REPS * 2; i++) {
    const row = 1 + (i % 6);
    const title = titles[row]!;
    await run(
      "switch note (pointer down on a row → its text shown)",
      `${selectedTitle} === ${q(title)} && ${editorShows(title)}`,
      () => page.locator(".note-row").nth(row).click(),
    );
  }

  for (let i = 0; i < REPS; i++) {
    await run(
      "new note (→ an empty editor with the caret)",
      `${selectedTitle} === 'Untitled' && !!document.activeElement?.closest('.cm-content') && !!document.querySelector('.cm-content .cm-placeholder')`,
      () => button("New note").click(),
    );
    const title = `Scale title ${i}`;
    await page.keyboard.type(`# ${title.slice(0, -1)}`, { delay: 20 });
    await run(
      "title typed → its list row (with the 400 ms pause)",
      `${selectedTitle} === ${q(title)}`,
      () => page.keyboard.type(title.slice(-1)),
    );
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    for (let k = 0; k < 3; k++) {
      const word = `qz${i}${k}w`;
      await page.keyboard.type(word.slice(0, -1), { delay: 20 });
      await run(
        "key → character shown",
        `(document.querySelector('.cm-content')?.textContent ?? '').includes(${q(word)})`,
        () => page.keyboard.type(word.slice(-1)),
      );
      await page.keyboard.press("Space");
    }
    await run(
      "[[ → link completions shown",
      `!!document.querySelector('.cm-tooltip-autocomplete li')`,
      () => page.keyboard.type("[["),
      true,
    );
    const target = notes >= 1000 ? "Note 4321" : "Note 7";
    await page.keyboard.type(target.slice(0, -1), { delay: 20 });
    await run(
      "link completions narrowed by a key",
      `(() => { const li = document.querySelector('.cm-tooltip-autocomplete li'); return !!li && li.textContent.startsWith(${q(target)}) && document.querySelectorAll('.cm-tooltip-autocomplete li').length <= ${notes >= 1000 ? 12 : 2}; })()`,
      () => page.keyboard.type(target.slice(-1)),
    );
    await page.keyboard.press("Escape");
    await settle(page);
  }

  for (let i = 0; i < REPS; i++) {
    const shown = await page.locator(".note-row .note-row-title").allTextContents();
    const row = shown.findIndex((t) => /^Note \d+$/.test(t));
    const title = shown[row]!;
    await page.locator(".note-row").nth(row).click();
    await page.waitForFunction(editorShows(title));
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("End");
    await run(
      "heading edited → its list row (with the 400 ms pause)",
      `${selectedTitle} === ${q(`${title}Z`)}`,
      () => page.keyboard.type("Z"),
    );
  }

  const listed = await page.evaluate(rowCount);
  const search = page.getByRole("searchbox", { name: "Search" });
  for (let i = 0; i < REPS; i++) {
    await run(
      "list search: a query with hits",
      `${rowCount} < ${listed} && !!document.querySelector('.note-row')`,
      () => search.fill(notes >= 1000 ? `Note ${4321 + i}` : `Note ${3 + i}`),
    );
    await run("list search: one more key, no hits", `!document.querySelector('.note-row')`, () =>
      search.press("q"),
    );
    await run("list search: cleared", `${rowCount} === ${listed}`, () => search.fill(""));
  }

  for (let i = 0; i < REPS; i++) {
    await run("global search: opened", `!!document.querySelector('.global-search-field')`, () =>
      button("Search notes, tasks, and canvases").click(),
    );
    const field = page.locator(".global-search-field");
    await run(
      "global search: a word → results",
      `!!document.querySelector('.global-search-result')`,
      () => field.fill(["garden", "budget", "travel", "report", "review"][i % 5]!),
    );
    await run(
      "global search: one more key, no hits",
      `!!document.querySelector('.global-search-empty')`,
      () => field.press("x"),
    );
    await run("global search: closed", `!document.querySelector('.global-search-field')`, () =>
      page.keyboard.press("Escape"),
    );
  }

  for (let i = 0; i < REPS; i++) {
    for (const order of ["Alphabetical", "Recently edited"]) {
      const before = await page.evaluate(firstRowTitle);
      await button("Note order").click();
      await page.getByRole("menuitemradio").first().waitFor();
      await run(
        `order: ${order.toLowerCase()}`,
        `${firstRowTitle} !== ${q(before)} && !document.querySelector('[role=menuitemradio]')`,
        () => page.getByRole("menuitemradio", { name: order }).click(),
      );
    }
  }

  for (let i = 0; i < REPS; i++) {
    const shown = await page.locator(".note-row .note-row-title").allTextContents();
    const title = shown[3 + i]!;
    const rowOf = () =>
      page.locator(".note-row").filter({
        has: page.locator(".note-row-title", { hasText: new RegExp(`^${title}$`) }),
      });
    const count = await page.evaluate(rowCount);
    await rowOf().click({ button: "right" });
    await run("moved to the trash (menu)", `${rowCount} === ${count - 1}`, () =>
      page.getByRole("menuitem", { name: "Delete", exact: true }).click(),
    );
    await run("trash opened", hasTitle(title), () =>
      page
        .getByRole("navigation", { name: "Tags…" })
        .getByRole("button", { name: /^Trash/ })
        .click(),
    );
    await run("restored from the trash", `!${hasTitle(title)}`, () =>
      rowOf().getByRole("button", { name: "Restore" }).click(),
    );
    await run("all notes again", `${rowCount} === ${count}`, () =>
      page.getByRole("button", { name: /^All notes \d+$/ }).click(),
    );
  }

  for (let i = 0; i < REPS; i++) {
    const tag = `scaletag${i}`;
    await page.getByRole("textbox", { name: "Tags…" }).click();
    await page.keyboard.type(tag, { delay: 20 });
    await run(
      "tag added (Enter → its chip and the tag tree)",
      `!!document.querySelector('[aria-label="Remove tag ${tag}"]') && [...document.querySelectorAll('.tag-row')].some((row) => row.textContent.includes(${q(tag)}))`,
      () => page.keyboard.press("Enter"),
    );
  }
  // Another note, so the tags just added are offered to it.
  await page.locator(".note-row:not(.selected)").first().click();
  for (let i = 0; i < REPS; i++) {
    await page.getByRole("textbox", { name: "Tags…" }).click();
    await run(
      "tag field: first key → its suggestions",
      `document.querySelectorAll('.tag-suggestion').length === ${Math.min(REPS, 8)}`,
      () => page.keyboard.type("scaletag"[i % 8]!),
    );
    await page.keyboard.press("Escape");
    await page.locator(".tag-suggestion").first().waitFor({ state: "detached" });
  }
  const listedBefore = await page.evaluate(rowCount);
  for (let i = 0; i < REPS; i++) {
    // Each of the tags added above is on one note.
    await run("tag filter: a tag's row → its notes", `${rowCount} === 1`, () =>
      page.locator(`[data-tag-branch="scaletag${i}"]`).click(),
    );
    await run("tag filter: all notes again", `${rowCount} === ${listedBefore}`, () =>
      page.getByRole("button", { name: /^All notes \d+$/ }).click(),
    );
  }

  for (const [label, view] of [
    ["Open calendar", "calendar"],
    ["Open kanban", "board"],
    ["Open cards", "cards"],
  ] as const) {
    for (let i = 0; i < REPS; i++) {
      await run(
        `notes → ${view}`,
        `document.querySelector('[aria-label=${q(label)}]')?.getAttribute('aria-pressed') === 'true' && !document.querySelector('.panel-notes') && document.querySelector('.scene-body')?.children.length > 0`,
        () => button(label).click(),
      );
      await run(
        `${view} → notes`,
        `document.querySelector('[aria-label="Open note"]')?.getAttribute('aria-pressed') === 'true' && !!document.querySelector('.panel-notes .note-row')`,
        () => button("Open note").click(),
      );
    }
  }

  await button("Open canvases").click();
  await page.getByLabel("New canvas name").fill("Scale canvas");
  await page.keyboard.press("Enter");
  await page.getByLabel("Canvas name").waitFor();
  const paletteLabels = `[...document.querySelectorAll('.canvas-palette-row .canvas-palette-label')].map((e) => e.textContent)`;
  for (let i = 0; i < REPS; i++) {
    await button("Add card").click();
    const field = page.getByLabel("Find a note or task");
    // Titles the actions above left as they were seeded.
    const target = notes >= 1000 ? `Note ${4321 + i}` : `Note ${i}`;
    await field.pressSequentially(target.slice(0, -1), { delay: 20 });
    // The two rows that create, then the notes whose titles hold the query.
    await run(
      "canvas palette: a key → its matches",
      `(() => { const labels = ${paletteLabels}; return labels[2] === ${q(target)} && labels.slice(3).every((l) => l.startsWith(${q(target)})); })()`,
      () => field.press(target.slice(-1)),
    );
    await page.keyboard.press("Escape");
    await page.locator(".canvas-palette").waitFor({ state: "detached" });
  }
  await button("Open note").click();
  await page.locator(".panel-notes .note-row").first().waitFor();

  for (let i = 0; i < REPS; i++) {
    await run(
      "settings opened",
      `!!document.querySelector('[role=dialog] [aria-label="Close settings"]')`,
      () => page.getByRole("button", { name: /^Settings/ }).click(),
    );
    await run("settings closed", `!document.querySelector('[aria-label="Close settings"]')`, () =>
      page.keyboard.press("Escape"),
    );
  }
}

/** Runs every action on a copy of `profile`; a failed action ends the run and is reported. */
async function measure(url: string, profile: string, notes: number): Promise<Results> {
  const copy = mkdtempSync(join(tmpdir(), "mivo-scale-"));
  cpSync(profile, copy, { recursive: true });
  const context = await chromium.launchPersistentContext(copy, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1400, height: 900 },
  });
  const results: Results = new Map();
  try {
    await context.addInitScript(PROBE);
    const page = context.pages()[0] ?? (await context.newPage());
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(url);
    await page.locator(".note-row-title").first().waitFor({ timeout: 120_000 });
    // The search index's texts are still opening for a few seconds after a large space is drawn.
    await page.waitForFunction('performance.getEntriesByName("mivo:texts").length > 0', null, {
      timeout: 120_000,
    });
    await settle(page);
    try {
      await actions(page, notes, results);
    } catch (error) {
      console.log(`  ${notes} notes: ${String(error).split("\n")[0]}`);
      await page.screenshot({ path: join(tmpdir(), `mivo-scale-${notes}.png`) }).catch(() => {});
      process.exitCode = 1;
    }
    if (errors.length > 0) {
      console.log(`  ${notes} notes, errors in the page: ${errors.join("; ")}`);
      process.exitCode = 1;
    }
  } finally {
    await context.close();
    rmSync(copy, { recursive: true, force: true });
  }
  return results;
}

async function main(): Promise<void> {
  if (!existsSync(join(DIST, "index.html"))) {
    if (process.env.MIVO_BENCH_DIST) throw new Error(`no built page in ${DIST}`);
    execFileSync("npm", ["run", "-s", "build"]);
  }
  const cacheDir = seedCacheDir("mivo-scale-bench", SIZES.join("-"));
  const { kept, port, seeded } = await seedCache(cacheDir);
  const url = `http://127.0.0.1:${port}/`;
  const server = spawn("node", ["scripts/serve.mjs", "--root", DIST, "--port", String(port)], {
    stdio: "ignore",
  });
  try {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const profile = (notes: number) => join(cacheDir, `chromium-${notes}`);
    if (kept) {
      console.log(`spaces of ${SIZES.join(" and ")} notes kept from an earlier run: ${cacheDir}`);
    } else {
      const bundle = await buildPageScript(SEED_SOURCE, "MivoSeed");
      for (const notes of SIZES) {
        const started = Date.now();
        await seedWithRetries(`${notes} notes`, profile(notes), () =>
          seedChromium(
            url,
            profile(notes),
            seedScript(bundle, { notes, password: null }, 0, notes),
          ),
        );
        console.log(`seeded ${notes} notes: ${((Date.now() - started) / 1000).toFixed(0)} s`);
      }
      seeded();
    }
    const load = loadavg()[0]!.toFixed(1);
    const bySize = new Map<number, Results>();
    for (const notes of SIZES) bySize.set(notes, await measure(url, profile(notes), notes));
    const [small, large] = SIZES.map((notes) => bySize.get(notes)!);
    console.log(
      `the same actions over ${SIZES[0]} and ${SIZES[1]} notes of ~2 KB in Chromium, input event to the frame ` +
        `that shows the result, medians of ${REPS}–${REPS * 3} (load average ${load} before, ` +
        `${loadavg()[0]!.toFixed(1)} after); the bar: ${SIZES[1]} notes as fast as ${SIZES[0]}`,
    );
    const width = Math.max(...[...small!.keys()].map((name) => name.length));
    for (const [name, times] of small!) {
      const at = median(times);
      const big = large!.get(name);
      const atLarge = big ? median(big) : NaN;
      console.log(
        `  ${name.padEnd(width)}  ${at.toFixed(1).padStart(7)} ms  ${atLarge.toFixed(1).padStart(7)} ms` +
          `  ${(atLarge / at).toFixed(2).padStart(5)}×  ${(atLarge - at >= 0 ? "+" : "") + (atLarge - at).toFixed(1)} ms`,
      );
    }
  } finally {
    server.kill();
  }
}

await main();
