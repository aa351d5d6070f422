// Seeded kill runs against the real page in Chromium: the browser is SIGKILLed at a random moment
// of the first run's last step, of a space deletion and of a start that applies a restore, then
// started again on the same profile.
// Each outcome is held to the goal: nothing the page said was done is lost, a deletion ends whole,
// a restore leaves old or new notes (never a mix) and no note database that no note owns.
//   MIVO_KILL_RUNS (per kind, default 6), MIVO_KILL_SEED (default 35).
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import type { Page } from "@playwright/test";
import { numberedBackup } from "../e2e/fixtures/numberedBackup.ts";
import { KillableBrowser } from "../e2e/fixtures/killableBrowser.ts";

const RUNS = Number(process.env.MIVO_KILL_RUNS ?? "6");
const PASSWORD = "correct horse battery";
const WAIT = { timeout: 120_000 };
/** How far past a step's end kills still fall: local storage reaches the disk seconds late. */
const LATE_MS = 3000;

let seed = Number(process.env.MIVO_KILL_SEED ?? "35") >>> 0;
/** Uniform in [0, 1), seeded (mulberry32). */
function random(): number {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

async function startLocalFirstRun(page: Page): Promise<void> {
  await page.goto("/");
  await page.getByRole("button", { name: "Start on this device only" }).click();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Start Mivo" }).click();
  await page.locator(".recovery-phrase").waitFor(WAIT);
  const phrase = (await page.locator(".recovery-phrase").textContent())!.trim();
  await page.getByLabel("Repeat the recovery code").fill(phrase);
}

async function localFirstRun(page: Page): Promise<void> {
  await startLocalFirstRun(page);
  await page.getByRole("button", { name: "Finish setup" }).click();
  await page.getByTestId("app").waitFor(WAIT);
}

async function unlock(page: Page): Promise<void> {
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByTestId("app").waitFor(WAIT);
}

async function typeNote(page: Page, title: string): Promise<void> {
  await page.getByRole("button", { name: "New note" }).click();
  await page.locator(".panel-editor .cm-content").click();
  await page.keyboard.type(`# ${title}\ntext of ${title}`);
  await page.locator(".note-row-title", { hasText: title }).waitFor(WAIT);
}

async function databaseNames(page: Page): Promise<string[]> {
  return page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name!));
}

async function noteTitles(page: Page): Promise<string[]> {
  return (await page.locator(".note-row-title").allTextContents()).sort();
}

/** What a start after a kill shows. */
async function startAfterKill(page: Page): Promise<"vault" | "welcome" | "error"> {
  await page.goto("/");
  const vault = page.getByText("This local vault is password-protected.");
  const welcome = page.getByRole("button", { name: "Start on this device only" });
  const error = page.getByText("Mivo could not open local storage");
  await vault.or(welcome).or(error).first().waitFor(WAIT);
  if (await vault.isVisible()) return "vault";
  return (await welcome.isVisible()) ? "welcome" : "error";
}

/** How a killed run ended at the next start: whole (and how), or the fault. */
type Ended = { whole: string } | { fault: string };

/**
 * One kind of kill run. `prepare` brings a fresh browser to the moment before the step; `step`
 * starts it; `done` settles when the step has ended; `check` reads what the next start found.
 * Kills fall at a uniform moment from the step's start to `LATE_MS` after its end, the step as
 * long as it took in a run without a kill.
 */
interface Flow {
  name: string;
  prepare(page: Page): Promise<void>;
  step(page: Page): Promise<void>;
  done(page: Page): Promise<void>;
  check(page: Page, seen: { done: boolean }): Promise<Ended>;
}

const firstRun: Flow = {
  name: "first run",
  prepare: startLocalFirstRun,
  step: (page) => page.getByRole("button", { name: "Finish setup" }).click(),
  done: (page) => page.getByTestId("app").waitFor(WAIT),
  // Once the main screen showed, the space must be there; before, a new first run must go through.
  async check(page, seen) {
    const after = await startAfterKill(page);
    if (after === "vault") {
      await unlock(page);
      return { whole: "kept" };
    }
    if (after === "error") return { fault: "the start dead-ends" };
    if (seen.done) return { fault: "done was shown, and the space is gone" };
    await localFirstRun(page);
    return { whole: "not done, set up anew" };
  },
};

const WORK_NOTES = ["W1", "W2", "W3", "W4", "W5", "W6"];
let work = "";

const deletion: Flow = {
  name: "space deletion",
  async prepare(page) {
    await localFirstRun(page);
    await page.locator(".space-switcher-button").click();
    await page.getByRole("menuitem", { name: "Add space" }).click();
    await page.getByLabel("Name").fill("Work");
    await page.getByRole("button", { name: "Create" }).click();
    await unlock(page);
    for (const title of WORK_NOTES) await typeNote(page, title);
    work = await page.evaluate(() => localStorage.getItem("mivo:activeSpace")!);
    await page.locator(".space-switcher-button").click();
    await page.getByRole("menuitemradio", { name: "Space" }).click();
    await unlock(page);
    await page.locator(".settings-trigger").first().click();
    await page.locator(".settings-nav-item", { hasText: "Space" }).click();
    await page.getByRole("button", { name: "Delete “Work”" }).click();
    await page.getByLabel("Type “Work” to confirm").fill("Work");
  },
  step: (page) => page.getByRole("button", { name: "Delete permanently" }).click(),
  done: (page) =>
    page.getByRole("button", { name: "Delete “Work”" }).waitFor({ ...WAIT, state: "detached" }),
  // Gone with every database, or back with every note.
  async check(page) {
    if ((await startAfterKill(page)) !== "vault") return { fault: "the start failed" };
    await unlock(page);
    const left = (await databaseNames(page)).filter((name) => name.includes(work));
    await page.locator(".space-switcher-button").click();
    if (!(await page.getByRole("menuitemradio", { name: "Work" }).isVisible())) {
      return left.length ? { fault: `gone, ${left.length} databases left` } : { whole: "gone" };
    }
    await page.getByRole("menuitemradio", { name: "Work" }).click();
    await unlock(page);
    const shown = await noteTitles(page);
    return shown.join() === WORK_NOTES.join()
      ? { whole: "back whole" }
      : { fault: `back with ${shown.length} of ${WORK_NOTES.length} notes` };
  },
};

const RESTORED = 12;

const restore: Flow = {
  name: "restore",
  // The restore runs in the start after the reload, behind the vault password.
  async prepare(page) {
    await localFirstRun(page);
    await typeNote(page, "Before");
    await page.locator(".settings-trigger").first().click();
    await page.locator(".settings-nav-item", { hasText: "Data" }).click();
    await page.getByTestId("restore-file").setInputFiles({
      name: "twelve.mivo",
      mimeType: "application/vnd.mivo.backup+json",
      buffer: Buffer.from(numberedBackup(RESTORED)),
    });
    await page.getByRole("alertdialog").getByRole("button", { name: "Restore" }).click();
    await page.getByLabel("Local password").fill(PASSWORD);
  },
  step: (page) => page.getByRole("button", { name: "Open", exact: true }).click(),
  done: (page) => page.getByTestId("app").waitFor(WAIT),
  // The old notes or the new ones, never a mix, and no note database that no note owns.
  async check(page) {
    if ((await startAfterKill(page)) !== "vault") return { fault: "the start failed" };
    await unlock(page);
    const titles = await noteTitles(page);
    const bodies = (await databaseNames(page)).filter((name) => name.startsWith("mivo:note:"));
    const restored = titles.length === RESTORED && titles.every((t) => t.startsWith("Restored"));
    if (!restored && titles.join() !== "Before") return { fault: `mixed: ${titles.join()}` };
    if (bodies.length !== titles.length) {
      return { fault: `${bodies.length - titles.length} note databases that no note owns` };
    }
    return { whole: restored ? "new notes" : "old notes" };
  },
};

/** How long the step takes without a kill. */
async function stepTime(flow: Flow, browser: KillableBrowser): Promise<number> {
  const page = await browser.launch();
  await flow.prepare(page);
  const started = Date.now();
  await flow.step(page);
  await flow.done(page);
  return Date.now() - started;
}

/** One run: the step, a kill `delay` ms into it, and what the next start found. */
async function killedRun(flow: Flow, browser: KillableBrowser, delay: number): Promise<Ended> {
  let page = await browser.launch();
  await flow.prepare(page);
  const seen = { done: false };
  await flow.step(page);
  void flow.done(page).then(
    () => (seen.done = true),
    () => {},
  );
  await sleep(delay);
  const wasDone = seen.done;
  browser.kill();
  await browser.closed();
  page = await browser.launch();
  return flow.check(page, { done: wasDone });
}

async function main(): Promise<void> {
  const port = await freePort();
  const server = spawn("node", ["scripts/serve.mjs", "--port", String(port)], { stdio: "ignore" });
  try {
    const baseURL = `http://127.0.0.1:${port}/`;
    for (let tries = 0; ; tries++) {
      if ((await fetch(baseURL).catch(() => null))?.ok) break;
      if (tries > 100) throw new Error("the page server did not start");
      await sleep(100);
    }
    const options = {
      baseURL,
      executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
    };
    for (const flow of [firstRun, deletion, restore]) {
      const faults: string[] = [];
      const ended = new Map<string, number>();
      let span = 0;
      for (let i = -1; i < RUNS; i++) {
        const browser = new KillableBrowser(options);
        const delay = Math.round(random() * span);
        try {
          if (i < 0) {
            span = (await stepTime(flow, browser)) + LATE_MS;
            continue;
          }
          const outcome = await killedRun(flow, browser, delay);
          if ("fault" in outcome) faults.push(`${delay} ms: ${outcome.fault}`);
          else ended.set(outcome.whole, (ended.get(outcome.whole) ?? 0) + 1);
        } catch (error) {
          faults.push(`${delay} ms: ${(error as Error).message.split("\n")[0]}`);
        } finally {
          await browser.dispose();
        }
      }
      const how = [...ended].map(([what, n]) => `${n} ${what}`).join(", ");
      console.log(
        `${flow.name}: ${RUNS - faults.length}/${RUNS} kills 0–${span} ms into the step ended whole` +
          ` (goal: ${RUNS}/${RUNS})${how ? `: ${how}` : ""}`,
      );
      for (const fault of faults) console.log(`  ${fault}`);
    }
  } finally {
    server.kill();
  }
}

await main();
