// The page's synchronous cipher in Chromium: what one seal costs by size, first in a fresh page and
// once warm; what the warming after an unlock takes off a fresh page's first seal, and the idle time
// it costs; and how long the task of a large paste holds the page's thread with an encrypted store
// (which seals it in that task) against the same insert with only a listener.
// Goal: SEAL_NOW_BYTES sealed warm in under 500 ms.
import { SEAL_NOW_BYTES } from "../apps/client/src/storage/EncryptedPersistence.ts";
import { medians, openBenchPage } from "./pageBench.ts";

const KIB = 1024;
const SIZES = [16 * KIB, 64 * KIB, 256 * KIB, 1024 * KIB, SEAL_NOW_BYTES];
const RUNS = 5;
// Pastes made in the page are sealed in their own task past SEAL_NOW_BYTES too.
const PASTES = [...SIZES, 8 * KIB * KIB, 16 * KIB * KIB];
const origin = "http://127.0.0.1:4698";
const fixture = new URL("./fixtures/sealBench.ts", import.meta.url);
const ms = (v: number) => `${v.toFixed(1)} ms`.padStart(10);
const size = (bytes: number) => `${(bytes / KIB).toFixed(0)} KiB`.padStart(9);

console.log("seal, first in a fresh page / warm median");
for (const bytes of SIZES) {
  const { call, close } = await openBenchPage(fixture, "MivoSealBench", "sealBench", origin);
  try {
    const first = (await call("seal", bytes)) as number;
    for (let i = 0; i < 3; i++) await call("seal", bytes);
    const [warm] = (await medians(RUNS, () => call("seal", bytes) as Promise<number>)) as [number];
    const rate = `${(bytes / KIB / KIB / (warm / 1000)).toFixed(0)} MiB/s`.padStart(10);
    const goal = bytes === SEAL_NOW_BYTES ? "   goal < 500 ms" : "";
    console.log(`${size(bytes)} ${ms(first)} ${ms(warm)} ${rate}${goal}`);
  } finally {
    await close();
  }
}

console.log("the first seal in a fresh page: cold / after warming, and the idle time warming took");
for (const bytes of [2 * KIB, SEAL_NOW_BYTES]) {
  const first = async (warmed: boolean, cost: number[]) => {
    const { call, close } = await openBenchPage(fixture, "MivoSealBench", "sealBench", origin);
    try {
      if (warmed) cost.push((await call("warm")) as number);
      return (await call("seal", bytes)) as number;
    } finally {
      await close();
    }
  };
  const idle: number[] = [];
  const [cold, warmed] = (await medians(
    RUNS,
    () => first(false, []),
    () => first(true, idle),
  )) as [number, number];
  const spent = idle.sort((a, b) => a - b)[Math.floor(idle.length / 2)]!;
  console.log(`${size(bytes)} ${ms(cold)} ${ms(warmed)} ${ms(spent)}`);
}

const { call, close } = await openBenchPage(fixture, "MivoSealBench", "sealBench", origin);
try {
  // Warm, as after some typing: the first seals in a page are slower, shown above.
  for (let i = 0; i < 5; i++) await call("seal", 256 * KIB);
  console.log(
    "the task of one insert, just under the size: with an encrypted store / listener only",
  );
  for (const bytes of PASTES) {
    // Under the size with what the update adds around the text.
    const chars = bytes - KIB;
    const [stored, bare] = (await medians(
      RUNS,
      () => call("insert", chars, true) as Promise<number>,
      () => call("insert", chars, false) as Promise<number>,
    )) as [number, number];
    console.log(`${size(bytes)} ${ms(stored)} ${ms(bare)}`);
  }
} finally {
  await close();
}
