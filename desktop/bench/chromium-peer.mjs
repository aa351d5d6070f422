// The peer a person might pick instead: the same built page in Chromium's app mode. Prints one
// JSON line per run, like the host's probe.
//   node chromium-peer.mjs <url>                         when the load event ended and the PSS of
//                                                        Chromium's processes once the page settled
//   node chromium-peer.mjs <url> <profile> <probe file>  starts on a copy of <profile>, evaluates
//                                                        the probe every few milliseconds until it
//                                                        returns a value, and takes the PSS then
import { spawn } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { CHROMIUM_FLAGS } from "./chromiumFlags.mjs";

const url = process.argv[2];
const exe = process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const parentOf = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return -1;
  }
};
const family = (root) => {
  const out = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name)) continue;
      const pid = Number(name);
      if (!out.has(pid) && out.has(parentOf(pid))) {
        out.add(pid);
        grew = true;
      }
    }
  }
  return out;
};
const pss = (pid) => {
  try {
    const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
};

const [profile, probeFile] = process.argv.slice(3);
const probe = probeFile ? readFileSync(probeFile, "utf8") : null;
const dir = mkdtempSync(join(tmpdir(), "mivo-chromium-"));
if (profile) {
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
// A Chromium process's part: browser, renderer, gpu-process, network (the network service), ….
const kindOf = (pid) => {
  try {
    const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    const sub = args.find((a) => a.startsWith("--utility-sub-type="));
    if (sub?.includes("NetworkService")) return "network";
    const type = args.find((a) => a.startsWith("--type="));
    return type ? type.slice("--type=".length) : "browser";
  } catch {
    return "gone";
  }
};
// The PSS of Chromium's processes now, in all and by part.
const measure = () => {
  const procs = family(child.pid);
  let total = 0;
  const split = {};
  for (const pid of procs) {
    const own = pss(pid);
    total += own;
    const kind = kindOf(pid);
    split[kind] = (split[kind] ?? 0) + own;
  }
  return { pss_kib: total, processes: procs.size, pss_split_kib: split };
};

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
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch {}
}
