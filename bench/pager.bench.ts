// The phone's scene pager in Chromium (390 × 844, touch): script time per touch move while a
// finger drags the scenes, against a floor page whose listener writes the same transform, in the
// same run. React must not commit during the moves.
import { chromium, type CDPSession, type Page } from "@playwright/test";
import { gotoWhenServed, serveBuiltPage } from "./pageBench";

const MOVES = 300;
const ROUNDS = 7;

const FLOOR = `<!doctype html><meta name="viewport" content="width=device-width">
<style>body{margin:0;overflow:hidden}#host{position:fixed;inset:0;overflow:hidden;touch-action:pan-y}
#track{position:absolute;top:0;bottom:0;width:2340px;display:flex}#track>div{width:390px}</style>
<div id="host"><div id="track"><div>one</div><div>two</div><div>three</div></div></div>
<script>
const host = document.getElementById("host"), track = document.getElementById("track");
let x0 = 0;
host.addEventListener("touchstart", (e) => { x0 = e.touches[0].clientX; }, { capture: true, passive: true });
host.addEventListener("touchmove", (e) => {
  e.preventDefault();
  track.style.transition = "none";
  track.style.willChange = "transform";
  track.style.transform = "translate3d(" + (e.touches[0].clientX - x0) + "px, 0, 0)";
}, { capture: true, passive: false });
</script>`;

// Counts React's commits through the hook its production build reports to. A string, since the
// loader's helpers do not exist in the page.
const COMMIT_COUNTER = `
  window.__commits = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    isDisabled: false,
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => {},
    onCommitFiberRoot: () => { window.__commits++; },
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
  };
`;

async function scriptSeconds(cdp: CDPSession): Promise<number> {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "ScriptDuration")?.value ?? 0;
}

const touch = (cdp: CDPSession, type: string, x?: number) =>
  cdp.send("Input.dispatchTouchEvent", {
    type,
    touchPoints: x === undefined ? [] : [{ x, y: 400 }],
  });

/** One gesture: the axis is decided first, then MOVES moves are measured. */
async function drag(page: Page, cdp: CDPSession): Promise<{ perMove: number; commits: number }> {
  await touch(cdp, "touchStart", 300);
  for (let i = 1; i <= 10; i++) await touch(cdp, "touchMove", 300 - i * 3);
  await page.waitForTimeout(50);
  const commitsBefore = await page.evaluate(
    () => (window as unknown as { __commits?: number }).__commits ?? 0,
  );
  const before = await scriptSeconds(cdp);
  for (let i = 0; i < MOVES; i++) await touch(cdp, "touchMove", 270 - 40 * Math.sin(i / 10) - 40);
  const after = await scriptSeconds(cdp);
  const commits =
    (await page.evaluate(() => (window as unknown as { __commits?: number }).__commits ?? 0)) -
    commitsBefore;
  // Back to where it began: the gesture does not count and the scene springs back.
  await touch(cdp, "touchMove", 300);
  await touch(cdp, "touchEnd");
  await page.waitForTimeout(500);
  return { perMove: ((after - before) * 1000) / MOVES, commits };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const { port, stop } = await serveBuiltPage();
const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 },
    hasTouch: true,
    isMobile: true,
  });
  const app = await context.newPage();
  await app.addInitScript({ content: COMMIT_COUNTER });
  await gotoWhenServed(app, `http://127.0.0.1:${port}/`);
  await app.evaluate(() => {
    localStorage.setItem(
      "mivo:spaces",
      JSON.stringify([{ id: "default", name: "Space", added: new Date().toISOString() }]),
    );
    localStorage.setItem("mivo:activeSpace", "default");
  });
  await app.reload();
  await app.waitForSelector(".mobile-pager");
  // The counter must see React at all for its zero to mean anything.
  const atLoad = await app.evaluate(() => (window as unknown as { __commits: number }).__commits);
  if (!(atLoad > 0)) throw new Error("the commit counter saw no React commit at load");
  const floor = await context.newPage();
  await floor.setContent(FLOOR);
  const cdps = {
    app: await context.newCDPSession(app),
    floor: await context.newCDPSession(floor),
  };
  await cdps.app.send("Performance.enable");
  await cdps.floor.send("Performance.enable");
  const times = { app: [] as number[], floor: [] as number[] };
  let commits = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await app.bringToFront();
    const a = await drag(app, cdps.app);
    await floor.bringToFront();
    const f = await drag(floor, cdps.floor);
    if (round > 0) {
      times.app.push(a.perMove);
      times.floor.push(f.perMove);
      commits += a.commits;
    }
  }
  const appMs = median(times.app);
  const floorMs = median(times.floor);
  const ratio = appMs / Math.max(floorMs, 1e-6);
  console.log(
    `pager touch move: ${appMs.toFixed(3)} ms script per move; floor ${floorMs.toFixed(3)} ms; ` +
      `${ratio.toFixed(2)}× (goal ≤ 1.5×) ${ratio <= 1.5 ? "ok" : "OVER"}`,
  );
  console.log(
    `React commits during ${MOVES * (ROUNDS - 1)} moves: ${commits} (goal 0) ${commits === 0 ? "ok" : "OVER"}`,
  );
} finally {
  await browser.close();
  stop();
}
