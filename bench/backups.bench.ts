// Backups of a space of 2,000 notes of 2 KB in Chromium, each beside the floor of the same plain work
// in the same run. Goal: each within 1.5× of its floor.
import { chromium } from "@playwright/test";
import { buildPageScript } from "../e2e/buildPageScript.ts";

const NOTES = 2_000;
const RUNS = 3;
const ORIGIN = "http://127.0.0.1:4698";

const script = await buildPageScript(
  new URL("./fixtures/backupsBench.ts", import.meta.url),
  "MivoBackupsBench",
);

const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const context = await browser.newContext();
  await context.route(`${ORIGIN}/**`, (route) =>
    route.fulfill({
      contentType: "text/html; charset=utf-8",
      body: `<!doctype html><meta charset="utf-8"><script>${script}</script>`,
    }),
  );
  const page = await context.newPage();
  page.on("console", (msg) => {
    if (msg.type() === "error") console.error(`page: ${msg.text()}`);
  });
  await page.goto(`${ORIGIN}/bench.html`);
  type Bench = Record<string, (...args: unknown[]) => Promise<number>>;
  const call = (name: string, ...args: unknown[]) =>
    page.evaluate(
      ([n, a]) =>
        (window as unknown as { backupsBench: Bench }).backupsBench[n as string]!(
          ...(a as unknown[]),
        ),
      [name, args] as const,
    );
  // The contenders take turns, so that a busy machine slows both alike.
  const medians = async (...contenders: Array<() => Promise<number>>) => {
    const samples = contenders.map(() => [] as number[]);
    for (let i = 0; i < RUNS; i++) {
      for (const [c, run] of contenders.entries()) samples[c]!.push(await run());
    }
    return samples.map((s) => s.sort((a, b) => a - b)[Math.floor(s.length / 2)]!);
  };
  const ms = (v: number) => `${v.toFixed(0)} ms`.padStart(9);
  const line = (what: string, floorName: string, [floor, ours]: number[]) => {
    console.log(what);
    console.log(`  floor: ${floorName.padEnd(44)} ${ms(floor!)}`);
    console.log(
      `  ours                                                ${ms(ours!)}   ${(ours! / floor!).toFixed(2)}× floor   goal ≤ 1.5×`,
    );
  };

  await call("fill", "01HB0000000000000000000000", NOTES);
  line(
    `createInstallationBackup of ${NOTES} notes of 2 KB`,
    "opening and encoding the same bodies in turn",
    await medians(
      () => call("openAndEncode"),
      () => call("installationBackup"),
    ),
  );
  line(
    "restore of that backup into a fresh space",
    "applying the same updates to fresh stored docs",
    await medians(
      () => call("applyToFreshDocuments"),
      () => call("restore"),
    ),
  );
  line(
    "Markdown export into a folder",
    "writing the same files",
    await medians(
      () => call("writeSameFiles"),
      () => call("markdownExport"),
    ),
  );
} finally {
  await browser.close();
}
