// The peer a person might pick instead: the same built page in Chromium's app mode. Prints one
// JSON line per run, like the host's probe.
//   node chromium-peer.mjs <url>                         when the load event ended and the PSS of
//                                                        Chromium's processes once the page settled
//   node chromium-peer.mjs <url> <profile> <probe file>  starts on a copy of <profile>, evaluates
//                                                        the probe every few milliseconds until it
//                                                        returns a value, and takes the PSS then
//   … <probe file> in-place                              the same on <profile> itself, which keeps
//                                                        what the start wrote
import { spawn } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { CHROMIUM_FLAGS } from "./chromiumFlags.mjs";
import { family, measure as measureFamily } from "./processes.mjs";

const url = process.argv[2];
const exe = process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const [profile, probeFile, mode] = process.argv.slice(3);
const probe = probeFile ? readFileSync(probeFile, "utf8") : null;
const inPlace = mode === "in-place";
const dir = inPlace ? profile : mkdtempSync(join(tmpdir(), "mivo-chromium-"));
if (profile && inPlace) {
  rmSync(join(dir, "DevToolsActivePort"), { force: true });
} else if (profile) {
  cpSync(profile, dir, { recursive: true });
  rmSync(join(dir, "DevToolsActivePort"), { force: true });
}
const start = Date.now();
const child = spawn(
  exe,
  [
    `--app=${url}`,
    `--user-data-dir=${dir}`,
    "--remote-debugging-port=0",
    ...CHROMIUM_FLAGS,
  ],
  { stdio: "ignore" },
);
// The probe's first value, evaluated in the app's page every few milliseconds.
async function untilProbed(browser) {
  const deadline = Date.now() + 120_000;
  while (Date.now() < deadline) {
    const page = browser.contexts().flatMap((c) => c.pages())[0];
    const result = page ? await page.evaluate(probe).catch(() => null) : null;
    if (result !== null) return result;
    await sleep(4);
  }
  throw new Error("the probe never reported");
}

async function loadEventEnd(browser) {
  for (let i = 0; i < 300; i++) {
    for (const page of browser.contexts().flatMap((c) => c.pages())) {
      const end = await page
        .evaluate(() => {
          const n = performance.getEntriesByType("navigation")[0];
          return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : 0;
        })
        .catch(() => 0);
      if (end) return end;
    }
    await sleep(20);
  }
  return 0;
}

const measure = () => measureFamily(child.pid);

try {
  const portFile = join(dir, "DevToolsActivePort");
  for (let i = 0; i < 300 && !existsSync(portFile); i++) await sleep(20);
  const port = readFileSync(portFile, "utf8").split("\n")[0];
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  if (probe) {
    const result = await untilProbed(browser);
    console.log(JSON.stringify({ start_epoch_ms: start, result, ...measure() }));
  } else {
    const loadEnd = await loadEventEnd(browser);
    await sleep(1500);
    console.log(JSON.stringify({ load_ms: Math.round(loadEnd - start), ...measure() }));
  }
  await browser.close().catch(() => {});
} finally {
  // Chromium's helpers outlive a killed browser process for a moment: end them all, then clean up.
  for (const pid of family(child.pid)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  await sleep(300);
  try {
    if (!inPlace) rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch {}
  // A profile kept for later copies must not carry the killed browser's hold on it (dangling
  // links, which a copy refuses).
  if (inPlace) {
    for (const name of ["SingletonLock", "SingletonSocket", "SingletonCookie", "DevToolsActivePort"])
      rmSync(join(dir, name), { force: true });
  }
}
