// From starting the desktop host, and beside it Chromium's app mode on the same page, to the notes
// list drawn over 10,000 notes of about 2 KB, in a plain space and in one sealed by a local vault
// (the password typed as soon as its field shows). Each profile is seeded once by the page's own
// storage code; every start runs on a fresh copy of it. Prints medians beside the goals.
// Run under a display: bench/notesStartup.bench.sh.
import { execFileSync, spawn } from "node:child_process";
import { cpSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { buildPageScript } from "../../e2e/buildPageScript.ts";
import { CHROMIUM_FLAGS } from "./chromiumFlags.mjs";

const NOTES = Number(process.env.MIVO_BENCH_NOTES ?? 10_000);
const RUNS = Number(process.env.MIVO_BENCH_RUNS ?? 5);
const PASSWORD = "correct horse battery staple";
const HOST_PROBE = "desktop/build/mivo_bench";
const CHROMIUM = process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium";

type Kind = "plain" | "encrypted";
// "host-sw" is the host drawing without GPU compositing, as the Chromium peer runs with --disable-gpu.
type Peer = "host" | "host-sw" | "chromium";
const PEERS: Peer[] = ["host", "host-sw", "chromium"];
interface Sample {
  drawnMs: number;
  /** From the start to the password field shown, encrypted only. */
  unlockShownMs: number;
  /** From the password submitted to the list drawn, encrypted only. */
  afterSubmitMs: number;
  pssKiB: number;
  processes: number;
}

const scratch = mkdtempSync(join(tmpdir(), "mivo-notes-bench-"));
const file = (name: string, text: string) => {
  const path = join(scratch, name);
  writeFileSync(path, text);
  return path;
};

// Reports by the window title in the host and by the returned value in Chromium.
const REPORT = `(value) => {
  window.__benchResult = value;
  window.__MIVO_INTERNALS__?.invoke("plugin:window|set_title", { value: "done:" + JSON.stringify(value) });
}`;

// The host's web view keeps every database a session opened open, three files each: the host seeds
// a few thousand notes per session to stay inside the limit on open files.
const HOST_SEED_CHUNK = 2000;

function seedScript(bundle: string, password: string | null, first: number, count: number): string {
  return `${bundle}
;(() => {
  const report = ${REPORT};
  const started = Date.now();
  window.mivoSeedSpace(${first}, ${count}, ${JSON.stringify(password)}).then(
    () => report({ ok: true, ms: Date.now() - started }),
    (error) => report({ ok: false, error: String(error) + " at " + (error && error.stack) }),
  );
})();`;
}

// Types the password once its field shows, then waits for every row with its preview.
function probeScript(password: string | null): string {
  return `(() => {
  if (window.__benchResult) return window.__benchResult;
  if (!document.body || !/^(mivo|http):$/.test(location.protocol)) return null;
  const s = (window.__bench ??= {});
  const field = document.querySelector('input[type="password"]');
  const password = ${JSON.stringify(password)};
  if (field && password) {
    s.unlockShown ??= Date.now();
    const button = (field.closest(".unlock-card") ?? document).querySelector("button.primary");
    if (!s.typed) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, password);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      s.typed = true;
    } else if (!s.submitted && button && !button.disabled) {
      button.click();
      s.submitted = Date.now();
    }
  }
  // Every row, or, should the list come to draw only what is on screen, rows under a count of all.
  const rows = document.getElementsByClassName("note-row-title").length;
  const counted = [...document.getElementsByClassName("library-row-count")].some(
    (c) => c.textContent === "${NOTES}");
  if (s.drawing || !(rows >= ${NOTES} || (rows > 0 && counted))) return null;
  if (!document.querySelector(".note-row-preview")) return null;
  s.drawing = true;
  const report = ${REPORT};
  requestAnimationFrame(() => setTimeout(() =>
    report({ drawn: Date.now(), unlockShown: s.unlockShown ?? 0, submitted: s.submitted ?? 0, rows })));
  return null;
})()`;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });
}

function jsonLine(
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv = process.env,
): { [key: string]: unknown } {
  const out = execFileSync(command, args, {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "ignore"],
    env,
  });
  const line = out.trim().split("\n").pop() ?? "";
  return JSON.parse(line) as { [key: string]: unknown };
}

async function seedChromium(url: string, profile: string, script: string): Promise<void> {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(url);
    await page.evaluate(script);
    const result = await page.waitForFunction(() => (window as { __benchResult?: unknown }).__benchResult, null, {
      timeout: 1_800_000,
      polling: 500,
    });
    const value = (await result.jsonValue()) as { ok: boolean; error?: string };
    if (!value.ok) throw new Error(`seeding Chromium failed: ${value.error}`);
  } finally {
    await context.close();
  }
}

function seedHost(profile: string, bundle: string, password: string | null): void {
  for (let first = 0; first < NOTES; first += HOST_SEED_CHUNK) {
    const script = seedScript(bundle, password, first, Math.min(HOST_SEED_CHUNK, NOTES - first));
    const result = jsonLine(HOST_PROBE, ["seed", profile, file(`seed-${first}.js`, script)]);
    const seeded = result.seeded as { ok?: boolean; error?: string };
    if (!seeded?.ok) throw new Error(`seeding the host failed: ${JSON.stringify(result)}`);
  }
}

interface ProbeResult {
  drawn: number;
  unlockShown: number;
  submitted: number;
}

function sample(start: number, r: ProbeResult, pss: unknown, processes: unknown): Sample {
  return {
    drawnMs: r.drawn - start,
    unlockShownMs: r.unlockShown ? r.unlockShown - start : 0,
    afterSubmitMs: r.submitted ? r.drawn - r.submitted : 0,
    pssKiB: Number(pss),
    processes: Number(processes),
  };
}

function runHost(profile: string, probe: string, software: boolean): Sample {
  const copy = join(scratch, "host-run");
  rmSync(copy, { recursive: true, force: true });
  cpSync(profile, copy, { recursive: true });
  const env = software ? { ...process.env, WEBKIT_DISABLE_COMPOSITING_MODE: "1" } : process.env;
  const start = Date.now();
  const out = jsonLine(HOST_PROBE, ["probe", copy, probe], env);
  rmSync(copy, { recursive: true, force: true });
  return sample(start, out.result as ProbeResult, out.pss_kib, out.processes);
}

function runChromium(url: string, profile: string, probe: string): Sample {
  const out = jsonLine("node", ["desktop/bench/chromium-peer.mjs", url, profile, probe]);
  return sample(Number(out.start_epoch_ms), out.result as ProbeResult, out.pss_kib, out.processes);
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)] ?? NaN;
};

async function main(): Promise<void> {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  const server = spawn("node", ["scripts/serve.mjs", "--root", "apps/client/dist", "--port", String(port)], {
    stdio: "ignore",
  });
  try {
    await new Promise((r) => setTimeout(r, 500));
    const bundle = await buildPageScript(new URL("../../bench/fixtures/seedSpace.ts", import.meta.url), "MivoSeed");
    const profiles = new Map<string, string>();
    const probes = new Map<Kind, string>();
    for (const kind of ["plain", "encrypted"] as Kind[]) {
      const password = kind === "encrypted" ? PASSWORD : null;
      probes.set(kind, file(`probe-${kind}.js`, probeScript(password)));
      const seedStart = Date.now();
      const host = join(scratch, `host-${kind}`);
      seedHost(host, bundle, password);
      const chrome = join(scratch, `chromium-${kind}`);
      await seedChromium(url, chrome, seedScript(bundle, password, 0, NOTES));
      profiles.set(`host-${kind}`, host);
      profiles.set(`chromium-${kind}`, chrome);
      console.log(`seeded ${NOTES} notes, ${kind}, in both profiles: ${((Date.now() - seedStart) / 1000).toFixed(0)} s`);
    }
    const samples = new Map<string, Sample[]>();
    for (let run = 0; run < RUNS; run++) {
      for (const kind of ["plain", "encrypted"] as Kind[]) {
        for (const peer of PEERS) {
          const probe = probes.get(kind)!;
          const s =
            peer === "chromium"
              ? runChromium(url, profiles.get(`chromium-${kind}`)!, probe)
              : runHost(profiles.get(`host-${kind}`)!, probe, peer === "host-sw");
          const key = `${peer}-${kind}`;
          samples.set(key, [...(samples.get(key) ?? []), s]);
        }
      }
    }
    const figure = (key: string, pick: (s: Sample) => number) => median(samples.get(key)!.map(pick));
    console.log(`start to notes list drawn, ${NOTES} notes of ~2 KB, median of ${RUNS} cold starts:`);
    for (const kind of ["plain", "encrypted"] as Kind[]) {
      for (const peer of PEERS) {
        const key = `${peer}-${kind}`;
        const ms = figure(key, (s) => s.drawnMs);
        const pss = figure(key, (s) => s.pssKiB) / 1024;
        const unlock =
          kind === "encrypted"
            ? `  (password field at ${figure(key, (s) => s.unlockShownMs)} ms, drawn ${figure(key, (s) => s.afterSubmitMs)} ms after submit)`
            : "";
        console.log(
          `  ${peer.padEnd(8)} ${kind.padEnd(9)} ${String(ms).padStart(6)} ms   PSS ${pss.toFixed(0).padStart(4)} MiB in ${figure(key, (s) => s.processes)} processes${unlock}`,
        );
      }
    }
    for (const peer of PEERS) {
      const plain = figure(`${peer}-plain`, (s) => s.drawnMs);
      const sealed = figure(`${peer}-encrypted`, (s) => s.drawnMs);
      console.log(`  ${peer}: encrypted / plain = ${(sealed / plain).toFixed(2)} (goal ≤ 1.3)`);
    }
    const hostMs = figure("host-plain", (s) => s.drawnMs);
    const peerMs = figure("chromium-plain", (s) => s.drawnMs);
    const hostPss = figure("host-plain", (s) => s.pssKiB) / 1024;
    const swPss = figure("host-sw-plain", (s) => s.pssKiB) / 1024;
    const peerPss = figure("chromium-plain", (s) => s.pssKiB) / 1024;
    console.log(
      `goals: plain start under 1000 ms (host ${hostMs} ms); host at or below Chromium in time (${hostMs} vs ${peerMs} ms) and memory (${hostPss.toFixed(0)} MiB, ${swPss.toFixed(0)} MiB without GPU compositing, vs ${peerPss.toFixed(0)} MiB; aim below 300 MiB)`,
    );
  } finally {
    server.kill();
    rmSync(scratch, { recursive: true, force: true });
  }
}

await main();
