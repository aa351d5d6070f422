// The versions dialog compares a mark with the current text: time and peak heap of diffLines on
// large notes, beside the budget of one frame-ish pause (200 ms) and a phone's spare heap (64 MiB).
import { diffLines } from "../packages/core/src/index.ts";

const gc = (globalThis as { gc?: () => void }).gc;

function lines(count: number, name: (i: number) => string): string {
  return Array.from({ length: count }, (_, i) => name(i)).join("\n");
}

function measure(label: string, past: string, current: string): void {
  gc?.();
  gc?.();
  const before = process.memoryUsage();
  const start = performance.now();
  const diff = diffLines(past, current);
  const ms = performance.now() - start;
  const after = process.memoryUsage();
  const grown =
    (after.heapUsed - before.heapUsed + after.arrayBuffers - before.arrayBuffers) / 1024 / 1024;
  console.log(
    `${label.padEnd(58)} ${ms.toFixed(1).padStart(7)} ms  heap +${grown.toFixed(1)} MiB  ` +
      `(${diff.length} lines; goal < 200 ms, < 64 MiB)`,
  );
}

const note = (count: number) => lines(count, (i) => `line ${i} of the note`);
const edited = (count: number, at: (i: number) => boolean) =>
  lines(count, (i) => (at(i) ? `edited ${i}` : `line ${i} of the note`));

measure(
  "1,000 lines, every 10th line edited",
  note(1000),
  edited(1000, (i) => i % 10 === 0),
);
measure(
  "2,000 lines, every 10th line edited (largest exact table)",
  note(2000),
  edited(2000, (i) => i % 10 === 0),
);
measure(
  "20,000 lines, one line edited in the middle",
  note(20_000),
  edited(20_000, (i) => i === 10_000),
);
measure(
  "20,000 lines, first and last lines edited",
  note(20_000),
  edited(20_000, (i) => i === 0 || i === 19_999),
);
measure(
  "20,000 lines against 20,000 other lines",
  note(20_000),
  lines(20_000, (i) => `other ${i}`),
);
