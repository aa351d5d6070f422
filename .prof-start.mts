import { spawn } from "node:child_process";
import { cpSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const cache = process.env.CACHE!;
const kind = process.env.KIND ?? "plain";
const port = 39185;
const server = spawn("node", ["scripts/serve.mjs", "--root", process.env.DIST ?? "apps/client/dist", "--port", String(port)], { stdio: "ignore" });
await new Promise((r) => setTimeout(r, 800));
const dir = mkdtempSync(join(tmpdir(), "prof-chr-"));
cpSync(join(cache, `chromium-${kind}`), dir, { recursive: true });
const ctx = await chromium.launchPersistentContext(dir, {
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  viewport: { width: 1400, height: 900 },
});
const page = ctx.pages()[0] ?? (await ctx.newPage());
const cdp = await ctx.newCDPSession(page);
const profile = process.env.PROFILE === "1";
if (profile) {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
}
await page.goto(`http://127.0.0.1:${port}/`);
await page.waitForFunction(() => performance.getEntriesByName("mivo:texts").length > 0, null, { timeout: 60000 });
const entries = await page.evaluate(() => {
  const out: string[] = [];
  const nav = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming;
  out.push(`nav: responseEnd ${nav.responseEnd.toFixed(0)} domInteractive ${nav.domInteractive.toFixed(0)} domContentLoaded ${nav.domContentLoadedEventEnd.toFixed(0)} load ${nav.loadEventEnd.toFixed(0)}`);
  for (const r of performance.getEntriesByType("resource")) out.push(`res ${r.name.slice(-40)} ${r.startTime.toFixed(0)}-${r.responseEnd.toFixed(0)}`);
  for (const m of performance.getEntriesByType("mark")) out.push(`mark ${m.name} ${m.startTime.toFixed(0)}`);
  for (const m of performance.getEntriesByType("measure")) out.push(`measure ${m.name} ${m.startTime.toFixed(0)} +${m.duration.toFixed(0)}`);
  return out;
});
console.log(entries.join("\n"));
if (profile) {
  const { profile: p } = await cdp.send("Profiler.stop");
  writeFileSync("/work/prof-scratch/start/start.cpuprofile", JSON.stringify(p));
}
await ctx.close();
server.kill();
