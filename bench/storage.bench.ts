// Loading a space from IndexedDB in Chromium, plain against encrypted, beside the floor of reading
// the same records and applying them unsealed; the page's longest task while title refreshes fold
// the root's journal; and the append rate of small edits.
// Goals: the encrypted load within 1.5× of the plain load; no task of 50 ms or more as titles change.
import { medians, openBenchPage } from "./pageBench.ts";

const ROOT_NOTES = 10_000;
const BODIES = 2_000;
const RUNS = 5;

const { call, close } = await openBenchPage(
  new URL("./fixtures/storageBench.ts", import.meta.url),
  "MivoStorageBench",
  "storageBench",
  "http://127.0.0.1:4699",
);
try {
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

  // Title refreshes reach the root document one by one; past a few hundred records its journal
  // folds, which must not hold the page up for as long as the whole root takes to encode.
  // Once after the space was written in many records: the first session folds it whole, and in
  // the plain store the second reads that fold's record once to learn its size. The sessions
  // after those are the ones a person lives in.
  const TITLES = 600;
  const firstPauses: string[] = [];
  for (const kind of ["plain", "encrypted"] as const) {
    const once: number[] = [];
    for (let i = 0; i < 2; i++) once.push(await call("longestPause", kind, spaces[kind], TITLES));
    firstPauses.push(once.map((v) => ms(v).trim()).join(", "));
  }
  const pauses = await medians(
    3,
    () => call("longestPause", "plain", spaces.plain, TITLES),
    () => call("longestPause", "encrypted", spaces.encrypted, TITLES),
  );
  console.log(`root with ${ROOT_NOTES} notes, ${TITLES} title refreshes: the page's longest task`);
  for (const [i, kind] of (["plain", "encrypted"] as const).entries()) {
    console.log(
      `  ${kind.padEnd(28)} ${ms(pauses[i]!)}   goal < 50 ms   (the two sessions after the space was written: ${firstPauses[i]})`,
    );
  }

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
  await close();
}
