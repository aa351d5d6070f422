// The peer a person might pick instead: the same built page in Chromium's app mode. Prints one
// JSON line per run, like the host's probe: when the load event ended and the PSS of Chromium's
// processes once the page has settled.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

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

const dir = mkdtempSync(join(tmpdir(), "mivo-chromium-"));
const start = Date.now();
const child = spawn(
  exe,
  [
    `--app=${url}`,
    `--user-data-dir=${dir}`,
    "--remote-debugging-port=0",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
  { stdio: "ignore" },
);
try {
  const portFile = join(dir, "DevToolsActivePort");
  for (let i = 0; i < 300 && !existsSync(portFile); i++) await sleep(20);
  const port = readFileSync(portFile, "utf8").split("\n")[0];
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  let loadEnd = 0;
  for (let i = 0; i < 300 && !loadEnd; i++) {
    for (const page of browser.contexts().flatMap((c) => c.pages())) {
      loadEnd = await page
        .evaluate(() => {
          const n = performance.getEntriesByType("navigation")[0];
          return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : 0;
        })
        .catch(() => 0);
      if (loadEnd) break;
    }
    if (!loadEnd) await sleep(20);
  }
  await sleep(1500);
  let total = 0;
  const procs = family(child.pid);
  for (const pid of procs) total += pss(pid);
  console.log(JSON.stringify({ load_ms: Math.round(loadEnd - start), pss_kib: total, processes: procs.size }));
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
