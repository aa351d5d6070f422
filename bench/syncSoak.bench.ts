// The convergence soak: three devices of one account, each a real Chromium profile on the built
// page against the fake services, type recorded unique words into one shared note and a note of
// their own while a seeded schedule injects faults: the server forgets every journal, sockets
// drop, a device goes offline for tens of seconds, a browser is killed and started again on its
// profile, the fake restarts. At the end every note is read in every device's editor; every
// recorded word must be there once and whole. Exits non-zero on a lost word or devices that
// disagree.
//
// MIVO_SOAK_SECONDS (typing time, default 330), MIVO_SOAK_SEED (default 1).
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "@playwright/test";
import { seeded } from "../packages/core/test/fixtures.ts";
import playwrightConfig from "../playwright.config.ts";
import { startFakeServices, type FakeServices } from "../tools/fake-services/src/index.ts";

const SECONDS = Number(process.env.MIVO_SOAK_SECONDS ?? 330);
const SEED = Number(process.env.MIVO_SOAK_SEED ?? 1);
const PASSWORD = "correct horse battery staple";
const SHARED = "Shared";
const BATCH = 6;
const CHROMIUM_ARGS = [
  ...(playwrightConfig.use?.launchOptions?.args ?? []),
  // Three windows typing at once: none of them may be throttled as a background window.
  "--disable-background-timer-throttling",
  "--disable-renderer-backgrounding",
  "--disable-backgrounding-occluded-windows",
];

const random = seeded(SEED);
const between = (low: number, high: number) => low + random() * (high - low);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

let started = Date.now();
const clock = () => `${((Date.now() - started) / 1000).toFixed(1).padStart(6)} s`;
const events: string[] = [];
function note(line: string): void {
  events.push(`${clock()}  ${line}`);
  console.log(`  ${clock()}  ${line}`);
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

async function waitFor<T>(
  what: string,
  check: () => Promise<T | null | false>,
  limitMs: number,
): Promise<T> {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check().catch(() => null);
    if (value !== null && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}

// ------------------------------------------------------------------ the page and the fake

const scratch = mkdtempSync(join(tmpdir(), "mivo-soak-"));
const fakePort = await freePort();
const pagePort = await freePort();
const fake: FakeServices = await startFakeServices({ port: fakePort });
console.log(`building the page against the fake on port ${fakePort}…`);
execFileSync(
  "npx",
  ["vite", "build", "--outDir", join(scratch, "dist"), "--emptyOutDir", "--logLevel", "error"],
  {
    cwd: new URL("../apps/client/", import.meta.url),
    env: { ...process.env, MIVO_CLOUD_SERVER_URL: `http://127.0.0.1:${fakePort}` },
    stdio: ["ignore", "ignore", "inherit"],
  },
);
const pageServer: ChildProcess = spawn(
  process.execPath,
  [
    new URL("../scripts/serve.mjs", import.meta.url).pathname,
    "--root",
    join(scratch, "dist"),
    "--port",
    String(pagePort),
  ],
  { stdio: "ignore" },
);
const origin = `http://127.0.0.1:${pagePort}`;
await waitFor("the page server", async () => (await fetch(origin)).ok, 20_000);

// ------------------------------------------------------------------ devices

interface Device {
  name: string;
  digit: number;
  own: string;
  profile: string;
  context: BrowserContext | null;
  page: Page | null;
  token: string;
  counter: number;
  offline: boolean;
  /** Faults that strike this device between two words. */
  actions: (() => Promise<void>)[];
}

interface Word {
  word: string;
  device: string;
  note: string;
  at: number;
}
/** Editors found typing into a body that the space replaced by another. */
let bodiesReplaced = 0;
/** Keys that went in away from the caret, and remote inserts that carried it. */
let caretMoves = 0;
/** Every word typed whole, in order. */
const typed: Word[] = [];
/** Words whose last key went in, per note: the only safe places to start typing after. */
const complete = new Map<string, Set<string>>();

const devices: Device[] = ["A", "B", "C"].map((name, i) => ({
  name,
  digit: i + 1,
  own: `Own ${name}`,
  profile: join(scratch, `profile-${name}`),
  context: null,
  page: null,
  token: "",
  counter: 0,
  offline: false,
  actions: [],
}));

async function launch(device: Device): Promise<Page> {
  const context = await chromium.launchPersistentContext(device.profile, {
    executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
    baseURL: origin,
    viewport: { width: 1200, height: 800 },
  });
  device.context = context;
  const page = context.pages()[0] ?? (await context.newPage());
  page.on("pageerror", (error) => note(`${device.name}: page error: ${error.message}`));
  page.on("console", (message) => {
    if (!message.text().startsWith("mivo-caret: ")) return;
    caretMoves++;
    note(`${device.name}: ${message.text()}`);
  });
  device.page = page;
  return page;
}

/** The browser process of a profile (not its renderers). */
function browserPid(profile: string): number {
  const lines = execFileSync("ps", ["-eo", "pid=,args="], { encoding: "utf8" }).split("\n");
  const line = lines.find(
    (l) => l.includes(`--user-data-dir=${profile}`) && !l.includes("--type="),
  );
  if (!line) throw new Error(`no browser process for ${profile}`);
  return Number(line.trim().split(/\s+/)[0]);
}

const appShown = (page: Page) =>
  page.getByTestId("app").waitFor({ state: "visible", timeout: 60_000 });

async function signUp(page: Page): Promise<string> {
  await page.goto("/");
  await page.getByRole("button", { name: "Create a Mivo account" }).click();
  await page.getByLabel("Choose a login").fill("soak");
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Continue" }).click();
  const phrase = (await page.locator(".recovery-phrase").textContent())!.trim();
  const id = (await page.locator(".cloud-code-text").first().textContent())!.trim();
  await page.getByLabel("Repeat the phrase").fill(phrase);
  await page.getByRole("button", { name: "Start Mivo" }).click();
  await appShown(page);
  return id;
}

async function signIn(page: Page, id: string): Promise<void> {
  await page.goto("/");
  await page.getByRole("button", { name: "I already use Mivo" }).click();
  await page.getByLabel("Sign-in ID").fill(id);
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await appShown(page);
}

/** After a restart of the browser: the page asks for the password that opens this device. */
async function unlock(page: Page): Promise<void> {
  await page.goto("/");
  await page.getByPlaceholder("Password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await appShown(page);
}

const noteRow = (page: Page, title: string) =>
  page.locator(".note-row", {
    has: page.locator(".note-row-title", { hasText: new RegExp(`^${title}$`) }),
  });

/** The open editor's whole text, read from its view (lines out of sight included). */
function editorText(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const content = document.querySelector(".panel-editor .cm-content") as
      | (Element & { cmTile?: { root?: { view?: { state: { doc: { toString(): string } } } } } })
      | null;
    return content?.cmTile?.root?.view?.state.doc.toString() ?? null;
  });
}

/** Opens a note by its title and answers its text once its editor shows it. */
async function openNote(page: Page, title: string): Promise<string> {
  await noteRow(page, title).first().click({ timeout: 30_000 });
  return waitFor(
    `the editor on "${title}"`,
    async () => {
      const text = await editorText(page);
      return text !== null && text.split("\n")[0] === title ? text : null;
    },
    30_000,
  );
}

/**
 * A note's text as its editor shows it at the end, a note that lost its title line included (its
 * row still says which note it is).
 */
async function readNote(page: Page, title: string): Promise<string> {
  // A note is found by its title line: one that lost it has lost what was typed first.
  if ((await noteRow(page, title).count()) === 0) return "";
  const text = await openNote(page, title).catch(() => null);
  if (text !== null) return text;
  const row = page.locator(".note-row.selected .note-row-title");
  if ((await row.textContent().catch(() => null)) !== title)
    throw new Error(`"${title}" did not open`);
  return (await editorText(page)) ?? "";
}

async function createNote(page: Page, title: string): Promise<void> {
  await page.getByRole("button", { name: "New note" }).first().click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type(`${title}\n`);
  await noteRow(page, title).first().waitFor({ timeout: 30_000 });
}

function deviceTokens(id: string): string[] {
  const account = fake.accounts.findAccount(id);
  if (!account) throw new Error(`no account ${id}`);
  return [...account.devices.values()].map((d) => d.token);
}

// ------------------------------------------------------------------ faults

async function goOffline(device: Device): Promise<void> {
  device.offline = true;
  await device.context!.setOffline(true);
  // The offline switch leaves an open WebSocket alone: the fake drops it and refuses its return.
  fake.cutOff(device.token, true);
  note(`${device.name} offline`);
}

async function goOnline(device: Device): Promise<void> {
  device.offline = false;
  fake.cutOff(device.token, false);
  await device.context!.setOffline(false);
  note(`${device.name} online`);
}

async function killAndRestart(device: Device): Promise<void> {
  // A moment after its last key: what was typed has had its time to reach the disk.
  await sleep(1_000);
  process.kill(browserPid(device.profile), "SIGKILL");
  note(`${device.name} killed (SIGKILL)`);
  await device.context!.close().catch(() => {});
  const page = await launch(device);
  await unlock(page);
  note(`${device.name} started again on its profile`);
}

let accountId = "";
type Fault = { at: number; name: string; run: () => Promise<void> };

/** The seeded schedule: a cycle of every fault, repeated with jitter until typing stops. */
function schedule(): Fault[] {
  const faults: Fault[] = [];
  const pick = (except?: Device) => {
    const pool = devices.filter((d) => d !== except);
    return pool[Math.floor(random() * pool.length)]!;
  };
  const onDevice = (device: Device, action: () => Promise<void>) => () =>
    new Promise<void>((resolve, reject) =>
      device.actions.push(() => action().then(resolve, reject)),
    );
  for (let cycle = 0; cycle * 150 + 20 < SECONDS; cycle++) {
    const base = cycle * 150;
    const away = pick();
    const killed = pick(away);
    const offlineFor = between(25, 40);
    const downFor = between(1_000, 5_000);
    faults.push(
      {
        at: base + between(15, 25),
        name: "the server forgets every journal",
        run: async () => fake.restartEmpty(accountId),
      },
      {
        at: base + between(40, 50),
        name: `${away.name} goes offline for ${offlineFor.toFixed(0)} s`,
        run: async () => {
          await onDevice(away, () => goOffline(away))();
          setTimeout(() => void onDevice(away, () => goOnline(away))(), offlineFor * 1_000);
        },
      },
      {
        at: base + between(90, 100),
        name: `${killed.name}'s browser is killed and started again`,
        run: onDevice(killed, () => killAndRestart(killed)),
      },
      {
        at: base + between(110, 120),
        name: "every socket drops",
        run: async () => fake.dropSockets(accountId),
      },
      {
        at: base + between(130, 140),
        name: `the fake restarts (down ${(downFor / 1000).toFixed(1)} s)`,
        run: () => fake.restart(downFor),
      },
    );
  }
  return faults.filter((f) => f.at < SECONDS).sort((a, b) => a.at - b.at);
}

// ------------------------------------------------------------------ typing

let stopping = false;

/**
 * Whether a caret at the end of this text would sit after a finished word (or the bare title):
 * a text ending in white space ends in the first key of someone's next word.
 */
function safeEnd(title: string, text: string): boolean {
  if (text === `${title}\n`) return true;
  if (/\s$/.test(text)) return false;
  const tokens = text.split(/\s+/);
  return complete.get(title)?.has(tokens[tokens.length - 1]!) ?? false;
}

/**
 * Puts the caret at the end of a note, unless that end is a word still being typed elsewhere:
 * a caret placed inside another device's unfinished word splits it, and that is the test's fault,
 * not the product's.
 */
async function caretAtSafeEnd(device: Device, title: string): Promise<boolean> {
  const page = device.page!;
  const end = Date.now() + 3_000;
  for (;;) {
    if (safeEnd(title, await openNote(page, title))) {
      // More may arrive between that look and the key: what counts is the text before the caret
      // once it is placed (a remote insert at the caret stays after it).
      await page.locator(".panel-editor .cm-content").focus();
      await page.keyboard.press("Control+End");
      if (safeEnd(title, (await textBeforeCaret(page)) ?? "")) break;
    }
    if (Date.now() > end) return false;
    await sleep(300);
  }
  await watchCaret(page);
  return true;
}

/**
 * Notes when the open editor types into a document that is no longer the note's body: the space
 * document recorded a second body for the note and dropped this one, and nothing this editor
 * takes is stored or sent. That is the one cause of loss known so far; others must be told apart.
 */
async function checkBinding(device: Device, title: string): Promise<void> {
  const replaced = await device
    .page!.evaluate(() => {
      type Plugin = { value?: { conf?: { ytext?: { doc?: { isDestroyed?: boolean } } } } };
      const content = document.querySelector(".panel-editor .cm-content") as Element & {
        cmTile?: { root?: { view?: { plugins: Plugin[] } } };
      };
      const plugins = content?.cmTile?.root?.view?.plugins ?? [];
      return plugins.some((p) => p.value?.conf?.ytext?.doc?.isDestroyed === true);
    })
    .catch(() => false);
  if (!replaced) return;
  bodiesReplaced++;
  note(`${device.name}: the editor on "${title}" types into a body the space dropped for another`);
}

function textBeforeCaret(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    type State = {
      doc: { sliceString(from: number, to: number): string };
      selection: { main: { head: number } };
    };
    const content = document.querySelector(".panel-editor .cm-content") as
      (Element & { cmTile?: { root?: { view?: { state: State } } } }) | null;
    const state = content?.cmTile?.root?.view?.state;
    return state ? state.doc.sliceString(0, state.selection.main.head) : null;
  });
}

/**
 * Reports from the page (as console lines) every typed key that lands elsewhere than the caret
 * was, and every remote insert at the caret after which the page's own selection is elsewhere:
 * either splits a word.
 */
function watchCaret(page: Page): Promise<void> {
  return page.evaluate(() => {
    type Tr = {
      docChanged: boolean;
      annotations: { value?: { ytext?: unknown } }[];
      startState: { selection: { main: { head: number } } };
      newSelection: { main: { head: number } };
      changes: {
        iterChanges(f: (fromA: number, toA: number, fromB: number, toB: number) => void): void;
      };
    };
    type View = {
      update(trs: Tr[]): void;
      watched?: boolean;
      posAtDOM(node: Node, offset: number): number;
      state: { selection: { main: { head: number } } };
    };
    const content = document.querySelector(".panel-editor .cm-content") as Element & {
      cmTile?: { root?: { view?: View } };
    };
    const view = content?.cmTile?.root?.view;
    if (!view || view.watched) return;
    view.watched = true;
    let remoteAtCaret: { at: number; length: number; time: number } | null = null;
    const update = view.update.bind(view);
    view.update = (trs: Tr[]) => {
      for (const tr of trs) {
        if (!tr.docChanged) continue;
        const remote = tr.annotations.some((a) => a.value?.ytext !== undefined);
        const before = tr.startState.selection.main.head;
        let first = -1;
        let length = 0;
        tr.changes.iterChanges((fromA, _toA, fromB, toB) => {
          if (first < 0) first = fromA;
          if (fromA === before) length = toB - fromB;
        });
        if (!remote && first !== before) {
          const since = remoteAtCaret
            ? `${(performance.now() - remoteAtCaret.time).toFixed(0)} ms`
            : "-";
          console.log(
            `mivo-caret: a key went in at ${first}, the caret was at ${before}; ` +
              `last remote insert at the caret: ${JSON.stringify(remoteAtCaret)} ${since} ago`,
          );
        }
        if (remote && length > 0) {
          remoteAtCaret = { at: before, length, time: performance.now() };
          const after = tr.newSelection.main.head;
          if (after !== before)
            console.log(`mivo-caret: a remote insert at ${before} moved the caret to ${after}`);
          setTimeout(() => {
            const sel = getSelection();
            if (!sel?.anchorNode || !content.contains(sel.anchorNode)) return;
            const dom = view.posAtDOM(sel.anchorNode, sel.anchorOffset);
            const head = view.state.selection.main.head;
            if (dom !== head)
              console.log(
                `mivo-caret: after a remote insert at ${before}+${length} the page's selection is at ${dom}, the editor's at ${head}`,
              );
          });
        }
      }
      update(trs);
    };
  });
}

async function typeBatch(device: Device, title: string): Promise<void> {
  await typeWords(device, title);
  await checkBinding(device, title);
}

async function typeWords(device: Device, title: string): Promise<void> {
  const page = device.page!;
  for (let i = 0; i < BATCH && !stopping; i++) {
    const word = `q${device.digit}${String(device.counter++).padStart(4, "0")}`;
    await page.keyboard.type(` ${word}`, { delay: between(20, 60) });
    typed.push({ word, device: device.name, note: title, at: Date.now() - started });
    let words = complete.get(title);
    if (!words) complete.set(title, (words = new Set()));
    words.add(word);
    // A fault may have restarted the browser: the batch ends, the next one finds its note again.
    if (device.actions.length > 0) {
      while (device.actions.length > 0) await device.actions.shift()!();
      return;
    }
  }
}

async function typeLoop(device: Device): Promise<void> {
  let shared = device.digit % 2 === 0;
  while (!stopping) {
    while (device.actions.length > 0) await device.actions.shift()!();
    const title = shared ? SHARED : device.own;
    // A note that cannot be opened (its title line gone) is a loss the end will count; typing
    // goes on elsewhere.
    const placed = await caretAtSafeEnd(device, title).catch(() => false);
    if (placed) await typeBatch(device, title);
    // Someone's word at the end has not arrived whole yet: this round goes to the own note.
    else if (await caretAtSafeEnd(device, device.own).catch(() => false))
      await typeBatch(device, device.own);
    else await sleep(1_000);
    shared = !shared;
  }
  while (device.actions.length > 0) await device.actions.shift()!();
}

// ------------------------------------------------------------------ keystroke to screen

const LATENCY = "Latency";
/** What was typed into the latency note, checked on every device at the end like the words. */
let latencyText = "";

/**
 * Real keys typed in one device's editor, each timed from its key event to the first frame that
 * shows it in the other device's editor. Both pages take their times from the one machine clock.
 */
async function keyLatency(from: Device, to: Device, keys: number): Promise<number[]> {
  await createNote(from.page!, LATENCY);
  latencyText = `${LATENCY}\n`;
  await noteRow(to.page!, LATENCY).first().waitFor({ timeout: 60_000 });
  await openNote(to.page!, LATENCY).catch(async (error: unknown) => {
    await checkBinding(from, LATENCY);
    throw error;
  });
  await from.page!.evaluate(() => {
    const w = window as unknown as { keyTimes: number[] };
    w.keyTimes = [];
    document.addEventListener(
      "keydown",
      (event) => w.keyTimes.push(performance.timeOrigin + event.timeStamp),
      true,
    );
  });
  const times: number[] = [];
  let typed = `${LATENCY}\n`;
  for (let i = 0; i < keys; i++) {
    const key = "abcdefghijklmnopqrstuvwxyz"[i % 26]!;
    typed += key;
    await to.page!.evaluate((expected) => {
      type View = { state: { doc: { toString(): string } } };
      const content = document.querySelector(".panel-editor .cm-content") as Element & {
        cmTile?: { root?: { view?: View } };
      };
      // Looked at every frame: the first frame whose editor holds the key is the one showing it.
      // (Page code without named functions: the bundler of this script would wrap them.)
      const w = window as unknown as { shown: Promise<number>; frame?: (now: number) => void };
      w.shown = new Promise<number>((resolve) => {
        w.frame = () => {
          if (content.cmTile?.root?.view?.state.doc.toString() === expected)
            resolve(performance.timeOrigin + performance.now());
          else requestAnimationFrame(w.frame!);
        };
        requestAnimationFrame(w.frame);
      });
    }, typed);
    await from.page!.keyboard.press(key);
    latencyText = typed;
    const shown = await to.page!.evaluate(
      () => (window as unknown as { shown: Promise<number> }).shown,
    );
    const pressed = await from.page!.evaluate(
      (n) => (window as unknown as { keyTimes: number[] }).keyTimes[n]!,
      i,
    );
    times.push(shown - pressed);
  }
  return times;
}

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]!;
};

// ------------------------------------------------------------------ the run

function verdict(text: string, words: Word[]) {
  const tokens = text.split(/\s+/).filter(Boolean);
  const counts = new Map<string, number>();
  for (const t of tokens) counts.set(t, (counts.get(t) ?? 0) + 1);
  const expected = new Set(words.map((w) => w.word));
  const missing = words.filter((w) => !counts.has(w.word));
  const duplicated = words.filter((w) => (counts.get(w.word) ?? 0) > 1);
  // Characters of tokens that are no word of this note: the pieces of split words.
  const pieces = new Map<string, number>();
  for (const t of tokens) {
    if (expected.has(t) || /^[A-Z]/.test(t) || t === SHARED) continue;
    for (const ch of t) pieces.set(ch, (pieces.get(ch) ?? 0) + 1);
  }
  const split: Word[] = [];
  const lost: Word[] = [];
  for (const w of missing) {
    const need = new Map<string, number>();
    for (const ch of w.word) need.set(ch, (need.get(ch) ?? 0) + 1);
    if ([...need].every(([ch, n]) => (pieces.get(ch) ?? 0) >= n)) {
      for (const [ch, n] of need) pieces.set(ch, pieces.get(ch)! - n);
      split.push(w);
    } else lost.push(w);
  }
  return { duplicated, split, lost, strays: tokens.filter((t) => !expected.has(t)) };
}

let exitCode = 0;
try {
  const [a, b, c] = devices as [Device, Device, Device];
  const handle = await signUp(await launch(a));
  accountId = fake.accounts.findAccount(handle)!.profile.id;
  a.token = deviceTokens(accountId)[0]!;
  await createNote(a.page!, SHARED);
  await createNote(a.page!, a.own);
  for (const device of [b, c]) {
    const before = new Set(deviceTokens(accountId));
    await signIn(await launch(device), handle);
    device.token = deviceTokens(accountId).find((t) => !before.has(t))!;
    await noteRow(device.page!, SHARED).first().waitFor({ timeout: 60_000 });
    await createNote(device.page!, device.own);
  }
  for (const device of devices)
    for (const d of devices)
      await noteRow(device.page!, d.own).first().waitFor({ timeout: 60_000 });
  note(`three devices signed in to account ${accountId}; typing for ${SECONDS} s, seed ${SEED}`);

  // A body that never arrives is no figure: it is the fault the soak below looks for.
  const latency = await keyLatency(a, b, 60).catch((error: unknown) => {
    note(`keystroke latency not measured: ${String(error)}`);
    return null;
  });
  if (latency)
    console.log(
      `keystroke in one profile's editor to visible in another's (encrypted account space, ` +
        `through the fake): median ${percentile(latency, 50).toFixed(1)} ms, ` +
        `p95 ${percentile(latency, 95).toFixed(1)} ms (goal: p95 under 100 ms)`,
    );

  started = Date.now();
  const faults = schedule();
  const loops = devices.map((d) =>
    typeLoop(d).catch((error: unknown) => {
      note(`${d.name}: typing stopped: ${String(error)}`);
      throw error;
    }),
  );
  const faultRun = (async () => {
    for (const fault of faults) {
      const wait = started + fault.at * 1_000 - Date.now();
      if (wait > 0) await sleep(wait);
      if (stopping) return;
      note(fault.name);
      await fault.run();
    }
  })();
  const typingStart = Date.now();
  await sleep(SECONDS * 1_000);
  stopping = true;
  await faultRun;
  await Promise.all(loops);
  const typingSeconds = (Date.now() - typingStart) / 1000;
  for (const device of devices) if (device.offline) await goOnline(device);
  note("typing stopped; every device online");

  const titles = [SHARED, ...devices.map((d) => d.own), ...(latencyText ? [LATENCY] : [])];
  let unread = "";
  const read = async () => {
    const all: string[][] = [];
    for (const device of devices) {
      const texts: string[] = [];
      for (const title of titles) {
        texts.push(
          await readNote(device.page!, title).catch((error: unknown) => {
            unread = `${device.name}: ${String(error)}`;
            throw error;
          }),
        );
      }
      all.push(texts);
    }
    return all;
  };
  let texts: string[][] = [];
  const agreed = await waitFor(
    "every device to agree",
    async () => {
      texts = await read();
      return texts.every((t) => t.every((x, i) => x === texts[0]![i])) ? texts : null;
    },
    180_000,
  ).then(
    () => true,
    () => false,
  );
  note(agreed ? "every device agrees on every note" : "the devices do not agree");
  if (texts.length < devices.length)
    throw new Error(`the notes could not be read on every device (${unread})`);

  let lost = 0;
  let split = 0;
  let duplicated = 0;
  for (const [i, title] of titles.entries()) {
    if (title === LATENCY) {
      const kept = texts.every((t) => t[i] === latencyText);
      if (!kept) lost++;
      console.log(
        `  "${LATENCY}" on every device: ${kept ? "as typed" : `NOT as typed: ${texts.map((t) => JSON.stringify(t[i])).join(" / ")}`}`,
      );
      continue;
    }
    const words = typed.filter((w) => w.note === title);
    for (const [d, device] of devices.entries()) {
      if (d > 0 && agreed) break;
      const result = verdict(texts[d]![i]!, words);
      lost += result.lost.length;
      split += result.split.length;
      duplicated += result.duplicated.length;
      const who = agreed ? "every device" : device.name;
      console.log(
        `  "${title}" on ${who}: ${words.length} typed, ${result.lost.length} lost, ` +
          `${result.duplicated.length} duplicated, ${result.split.length} split`,
      );
      if (result.lost.length > 0) {
        const first = result.lost[0]!;
        console.log(
          `    lost: ${result.lost.map((w) => `${w.word}@${(w.at / 1000).toFixed(0)}s`).join(" ")}` +
            ` (first typed by ${first.device})`,
        );
        console.log(`    text: ${JSON.stringify(texts[d]![i]!.slice(0, 300))}`);
      }
      if (result.split.length > 0)
        console.log(`    split: ${result.split.map((w) => w.word).join(" ")}`);
      if (result.strays.length > 0)
        console.log(`    tokens that are no word: ${result.strays.slice(0, 20).join(" ")}`);
    }
  }
  const total = typed.length;
  console.log(
    `soak, ${devices.length} devices, ${typingSeconds.toFixed(0)} s of typing (seed ${SEED}): ` +
      `words typed ${total}, lost ${lost}, duplicated ${duplicated}, split ${split}, ` +
      `caret moved by remote text ${caretMoves}, editors left on a replaced body ${bodiesReplaced} ` +
      `(goal: 0 lost, 0 duplicated, 0 split; every device agrees: ${agreed ? "yes" : "NO"})`,
  );
  if (lost > 0 || !agreed) {
    exitCode = 1;
    console.log("fault log:");
    for (const line of events) console.log(`  ${line}`);
  }
} catch (error) {
  console.error(`soak failed: ${error instanceof Error ? error.stack : String(error)}`);
  console.log("fault log:");
  for (const line of events) console.log(`  ${line}`);
  exitCode = 1;
} finally {
  for (const device of devices) await device.context?.close().catch(() => {});
  await fake.close();
  pageServer.kill();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(exitCode);
