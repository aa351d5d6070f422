// What the desktop benches share: seeding a space into the host's profile and Chromium's by the
// page's own storage code (bench/fixtures/seedSpace.ts), kept between runs, and small helpers.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { promisify } from "node:util";
import { chromium } from "playwright-core";
import { CHROMIUM_FLAGS } from "./chromiumFlags.mjs";

export const CHROMIUM = process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium";
export const HOST_PROBE = "desktop/build/mivo_bench";
export const SEED_SOURCE = new URL("../../bench/fixtures/seedSpace.ts", import.meta.url);

// Reports by the window title in the host and by the returned value in Chromium.
export const REPORT = `(value) => {
  window.__benchResult = value;
  window.__MIVO_INTERNALS__?.invoke("plugin:window|set_title", { value: "done:" + JSON.stringify(value) });
}`;

// The host's web view keeps every database a session opened open, three files each: the host seeds
// a few thousand notes per session to stay inside the limit on open files.
const HOST_SEED_CHUNK = 1000;

/** What a seeding adds: notes of ~2 KB, sealed with a password or not, and an optional long note. */
export interface Seed {
  notes: number;
  password: string | null;
  longLines?: number;
}

/** The page script that seeds notes `first` to `first + count - 1` (the long note with the last). */
export function seedScript(bundle: string, seed: Seed, first: number, count: number): string {
  const long = first + count >= seed.notes ? (seed.longLines ?? 0) : 0;
  return `${bundle}
;(() => {
  const report = ${REPORT};
  const started = Date.now();
  window.mivoSeedSpace(${first}, ${count}, ${JSON.stringify(seed.password)}, ${long}).then(
    () => report({ ok: true, ms: Date.now() - started }),
    (error) => report({ ok: false, error: String(error) + " at " + (error && error.stack) }),
  );
})();`;
}

/** A port nothing listens on now. */
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });
}

/** Whether `port` can be listened on. */
export function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

/** Seeds a Chromium profile through the page at `url`. */
export async function seedChromium(url: string, profile: string, script: string): Promise<void> {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(url);
    await page.evaluate(script);
    const result = await page.waitForFunction(
      () => (window as { __benchResult?: unknown }).__benchResult,
      null,
      { timeout: 1_800_000, polling: 500 },
    );
    const value = (await result.jsonValue()) as { ok: boolean; error?: string };
    if (!value.ok) throw new Error(`seeding Chromium failed: ${value.error}`);
  } finally {
    await context.close();
  }
}

/** Seeds the host's profile, a few thousand notes per session; scripts are written to `scratch`. */
export async function seedHost(
  profile: string,
  bundle: string,
  seed: Seed,
  scratch: string,
): Promise<void> {
  const kind = seed.password === null ? "plain" : "encrypted";
  for (let first = 0; first < seed.notes; first += HOST_SEED_CHUNK) {
    const script = join(scratch, `seed-${kind}-${first}.js`);
    writeFileSync(script, seedScript(bundle, seed, first, Math.min(HOST_SEED_CHUNK, seed.notes - first)));
    const { stdout } = await promisify(execFile)(HOST_PROBE, ["seed", profile, script]);
    const result = JSON.parse(stdout.trim().split("\n").pop() ?? "") as { seeded?: unknown };
    const seeded = result.seeded as { ok?: boolean; error?: string };
    if (!seeded?.ok) throw new Error(`seeding the host failed: ${JSON.stringify(result)}`);
  }
}

/** Seeds one profile, starting over when the busy machine made a seeding step time out. */
export async function seedWithRetries(
  what: string,
  profile: string,
  seed: () => Promise<void> | void,
): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    rmSync(profile, { recursive: true, force: true });
    try {
      await seed();
      return;
    } catch (error) {
      if (attempt >= 3) throw error;
      console.log(`seeding ${what} failed (${String(error).split("\n")[0]}); seeding it again`);
    }
  }
}

/**
 * Where seeded profiles are kept between runs, keyed by the seeding code and what was seeded:
 * seeding takes minutes on a busy machine (MIVO_BENCH_RESEED=1 seeds afresh).
 */
export function seedCacheDir(prefix: string, what: string): string {
  const hash = createHash("sha256").update(readFileSync(SEED_SOURCE)).digest("hex").slice(0, 12);
  return join(tmpdir(), `${prefix}-${what}-${hash}`);
}

/** The port MIVO_BENCH_PORT names, or null when it is not set. */
function pinnedPort(): number | null {
  const text = process.env.MIVO_BENCH_PORT;
  if (!text) return null;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 1 || port > 65535)
    throw new Error(`MIVO_BENCH_PORT is not a port: ${JSON.stringify(text)}`);
  return port;
}

/**
 * The kept profiles of `cacheDir` when they were seeded whole and their port is free (the Chromium
 * profiles hold the origin's data, so a kept set also keeps its port); otherwise an emptied folder
 * and a new port. `seeded` marks the set whole once seeding has ended.
 */
export async function seedCache(
  cacheDir: string,
): Promise<{ kept: boolean; port: number; seeded: () => void }> {
  const portFile = join(cacheDir, "port");
  const mark = join(cacheDir, "seeded");
  // MIVO_BENCH_PORT pins the page's port (a run kept to ports of its own); profiles seeded on
  // another port hold another origin's data and are seeded again.
  const pinned = pinnedPort();
  if (pinned !== null && !(await portFree(pinned)))
    throw new Error(`MIVO_BENCH_PORT ${pinned} is in use: the page could not be served on it`);
  const kept =
    process.env.MIVO_BENCH_RESEED !== "1" &&
    existsSync(mark) &&
    (pinned === null || Number(readFileSync(portFile, "utf8")) === pinned) &&
    (await portFree(Number(readFileSync(portFile, "utf8"))));
  if (!kept) {
    rmSync(cacheDir, { recursive: true, force: true });
    mkdirSync(cacheDir, { recursive: true });
  }
  const port = kept ? Number(readFileSync(portFile, "utf8")) : (pinned ?? (await freePort()));
  writeFileSync(portFile, String(port));
  return { kept, port, seeded: () => writeFileSync(mark, new Date().toISOString()) };
}

/** The middle value (the lower of the two middle ones); NaN for none. */
export const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)] ?? NaN;
};
