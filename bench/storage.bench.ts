// Loading a space from IndexedDB in Chromium, plain against encrypted, beside the floor of reading
// the same records and applying them unsealed; and the append rate of small edits.
// Goal: the encrypted load within 1.5× of the plain load.
import { chromium } from "@playwright/test";
import { buildPageScript } from "../e2e/buildPageScript.ts";

const ROOT_NOTES = 10_000;
const BODIES = 2_000;
const RUNS = 5;
const ORIGIN = "http://127.0.0.1:4699";

const script = await buildPageScript(
  new URL("./fixtures/storageBench.ts", import.meta.url),
  "MivoStorageBench",
);

const browser = await chromium.launch({
  executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const context = await browser.newContext();
  // Served through a route: a real, secure origin for IndexedDB and WebCrypto, and no server.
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
        (window as unknown as { storageBench: Bench }).storageBench[n as string]!(
          ...(a as unknown[]),
        ),
      [name, args] as const,
    );
  // The contenders take turns, so that a machine busy with something else slows all of them alike.
  const medians = async (runs: number, ...contenders: Array<() => Promise<number>>) => {
    const samples = contenders.map(() => [] as number[]);
    for (let i = 0; i < runs; i++) {
      for (const [c, run] of contenders.entries()) samples[c]!.push(await run());
    }
    return samples.map((s) => s.sort((a, b) => a - b)[Math.floor(s.length / 2)]!);
  };
  const ms = (v: number) => `${v.toFixed(1)} ms`.padStart(10);

  const spaces = { plain: "01HP0000000000000000000000", encrypted: "01HE0000000000000000000000" };
  for (const kind of ["plain", "encrypted"] as const) {
    await call("fillRoot", kind, spaces[kind], ROOT_NOTES);
    await call("fillBodies", kind, spaces[kind], BODIES);
  }
  const [rootFloor, rootPlain, rootEnc] = (await medians(
    RUNS,
    () => call("floorOf", [`mivo:${spaces.plain}`]),
    () => call("loadRoot", "plain", spaces.plain),
    () => call("loadRoot", "encrypted", spaces.encrypted),
  )) as [number, number, number];
  console.log(`root with ${ROOT_NOTES} notes' metadata: load`);
  console.log(`  floor (read + apply unsealed) ${ms(rootFloor)}`);
  console.log(`  plain                         ${ms(rootPlain)}`);
  console.log(
    `  encrypted                     ${ms(rootEnc)}   ${(rootEnc / rootPlain).toFixed(2)}× plain   goal ≤ 1.5×`,
  );

  const bodyNames = Array.from({ length: BODIES }, (_, i) => `mivo:${spaces.plain}:note:n${i}`);
  const [bodyFloor, bodyPlain, bodyEnc] = (await medians(
    3,
    () => call("floorOf", bodyNames),
    () => call("loadBodies", "plain", spaces.plain, BODIES),
    () => call("loadBodies", "encrypted", spaces.encrypted, BODIES),
  )) as [number, number, number];
  console.log(`space of ${BODIES} notes: every body opened, read and closed in turn`);
  console.log(`  floor (read + apply unsealed) ${ms(bodyFloor)}`);
  console.log(`  plain                         ${ms(bodyPlain)}`);
  console.log(
    `  encrypted                     ${ms(bodyEnc)}   ${(bodyEnc / bodyPlain).toFixed(2)}× plain   goal ≤ 1.5×`,
  );

  const rates = await medians(
    RUNS,
    () => call("appendRate", "plain", spaces.plain, 1000),
    () => call("appendRate", "encrypted", spaces.encrypted, 1000),
  );
  for (const [i, kind] of (["plain", "encrypted"] as const).entries()) {
    const rate = rates[i]!;
    console.log(
      `append small edits, ${kind.padEnd(9)} ${rate.toFixed(0).padStart(7)} updates/s (barrier every 10)`,
    );
  }
} finally {
  await browser.close();
}
