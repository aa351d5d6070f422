// Backups of a space of 3,000 notes of 2 KB in Chromium, each beside the floor of the same plain work
// in the same run; the restore also into a sealed space, as one behind a vault password is. Goal:
// each within 1.5× of its floor.
import { medians, openBenchPage } from "./pageBench.ts";

const NOTES = 3_000;
const RUNS = Number(process.env.MIVO_BENCH_RUNS ?? 3);
// MIVO_BENCH_ONLY=restore measures only the restores (the backup they restore is still made).
const ONLY = process.env.MIVO_BENCH_ONLY;

const { call, busy, close } = await openBenchPage(
  new URL("./fixtures/backupsBench.ts", import.meta.url),
  "MivoBackupsBench",
  "backupsBench",
  "http://127.0.0.1:4698",
);
try {
  const ms = (v: number) => `${v.toFixed(0)} ms`.padStart(9);
  const line = (what: string, floorName: string, [floor, ours]: number[]) => {
    console.log(what);
    console.log(`  floor: ${floorName.padEnd(44)} ${ms(floor!)}`);
    console.log(
      `  ours                                                ${ms(ours!)}   ${(ours! / floor!).toFixed(2)}× floor   goal ≤ 1.5×`,
    );
  };

  await call("fill", "01HB0000000000000000000000", NOTES);
  if (ONLY === "restore") await call("installationBackup");
  else
    line(
      `createInstallationBackup of ${NOTES} notes of 2 KB`,
      "opening and encoding the same bodies in turn",
      await medians(
        RUNS,
        () => call("openAndEncode"),
        () => call("installationBackup"),
      ),
    );
  // The main thread's time in each restore: on a busy machine the wall time hides what drawing the
  // progress costs, since the restore waits on its databases most of the time.
  let cpu: number[][] = [];
  const spent = (c: number, run: () => Promise<number>) => async () => {
    const before = await busy();
    const time = await run();
    cpu[c]!.push((await busy()) - before);
    return time;
  };
  const cpuLine = () => {
    const [floor, ours] = cpu.map((xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)]!);
    console.log(
      `  main thread busy: floor ${ms(floor!)}, ours ${ms(ours!)}   ${(ours! / floor!).toFixed(2)}× floor`,
    );
  };
  // The screen a restore stands behind must have counted every body, and never stood still long.
  const shown = async () => {
    const { last, longestStillMs, firstCountMs } = (await call("progressShown")) as unknown as {
      last: string;
      longestStillMs: number;
      firstCountMs: number;
    };
    const all = NOTES.toLocaleString("en-US");
    if (last !== `${all} / ${all}`) throw new Error(`the restore showed "${last}" last`);
    console.log(
      `  progress shown: ${last} at the end; the first count after ${firstCountMs.toFixed(0)} ms (the root's copy); the longest it stood still ${longestStillMs.toFixed(0)} ms`,
    );
  };
  cpu = [[], []];
  line(
    "restore of that backup into a fresh space, its progress drawn",
    "the same updates written into fresh databases",
    await medians(
      RUNS,
      spent(0, () => call("applyToFreshDocuments")),
      spent(1, () => call("restore")),
    ),
  );
  cpuLine();
  await shown();
  cpu = [[], []];
  line(
    "restore of that backup into a fresh sealed space, its progress drawn",
    "the same updates sealed into fresh databases",
    await medians(
      RUNS,
      spent(0, () => call("applyToFreshDocuments", true)),
      spent(1, () => call("restore", true)),
    ),
  );
  cpuLine();
  await shown();
  if (ONLY !== "restore")
    line(
      "Markdown export into a folder",
      "writing the same files",
      await medians(
        RUNS,
        () => call("writeSameFiles"),
        () => call("markdownExport"),
      ),
    );
} finally {
  await close();
}
