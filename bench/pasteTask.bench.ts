// A paste of 4, 8 and 16 MiB into a note of a sealed space in the whole built page: the task that
// shows it, timed by the page's own long task entries. The space's store seals such a paste in that
// task, so that a crash right after it is shown keeps it; seal.bench.ts holds the seal alone.
import { loadavg } from "node:os";
import { openBuiltSealedPage } from "./pageBench";

const MIB = 1024 * 1024;
const SIZES = [4 * MIB, 8 * MIB, 16 * MIB];
const RUNS = 5;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** Numbered lines of eight words, `bytes` long or a little over. */
function pasted(bytes: number): string {
  const lines: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = Array.from({ length: 8 }, (_, j) => `w${i}x${j}`).join(" ");
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join("\n");
}

const { page, close } = await openBuiltSealedPage();
try {
  await page.evaluate(() => {
    const tasks: PerformanceEntry[] = [];
    new PerformanceObserver((list) => tasks.push(...list.getEntries())).observe({
      type: "longtask",
    });
    (window as unknown as { longTasks: PerformanceEntry[] }).longTasks = tasks;
  });

  console.log("the task that shows one paste into a sealed note, median of " + RUNS);
  for (const bytes of SIZES) {
    const text = pasted(bytes);
    const times: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      await page.getByRole("button", { name: "New note" }).click();
      const content = page.locator(".panel-editor .cm-content");
      await content.click();
      const at = await content.evaluate((el, t) => {
        const data = new DataTransfer();
        data.setData("text/plain", t);
        const start = performance.now();
        el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
        return start;
      }, text);
      // The entry of the task the paste ran in comes once that task has ended.
      const ms = await page.waitForFunction((start) => {
        const tasks = (window as unknown as { longTasks: PerformanceEntry[] }).longTasks;
        const task = tasks.find((t) => t.startTime <= start && start <= t.startTime + t.duration);
        return task?.duration;
      }, at);
      times.push((await ms.jsonValue()) as number);
    }
    const size = `${bytes / MIB} MiB`.padStart(7);
    console.log(`${size} ${median(times).toFixed(0).padStart(7)} ms`);
  }
  console.log(`(load ${loadavg()[0]!.toFixed(1)})`);
} finally {
  await close();
}
