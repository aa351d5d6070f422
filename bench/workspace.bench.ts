// listNotes and a tag rename over a space of 10,000 notes, and the heap their metadata takes.
import { Workspace } from "../packages/core/src/index.ts";

const NOTES = 10_000;
const gc = (globalThis as { gc?: () => void }).gc;

function heapUsed(): number {
  gc?.();
  gc?.();
  return process.memoryUsage().heapUsed;
}

function time<T>(label: string, runs: number, fn: () => T): T {
  let result!: T;
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    result = fn();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  const median = samples[Math.floor(samples.length / 2)]!;
  console.log(
    `${label.padEnd(44)} median ${median.toFixed(1)} ms  (best ${samples[0]!.toFixed(1)} ms, ${runs} runs)`,
  );
  return result;
}

const before = heapUsed();
const ws = new Workspace("bench");
ws.transact(() => {
  for (let i = 0; i < NOTES; i++) {
    ws.createNote({
      title: `Note ${i} about something`,
      tags: i % 3 === 0 ? ["work", "work/x"] : ["home"],
    });
  }
});
const after = heapUsed();
console.log(
  `heap for ${NOTES} notes of metadata: ${((after - before) / 1024 / 1024).toFixed(1)} MiB ` +
    `(${((after - before) / NOTES).toFixed(0)} bytes a note; bodies are not loaded)`,
);

const list = time(`listNotes over ${NOTES} notes`, 15, () => ws.listNotes());
if (list.length !== NOTES) throw new Error("listNotes lost notes");
let from = "work";
let to = "job";
time(`renameTagPath over ${NOTES} notes (${Math.ceil(NOTES / 3)} change)`, 7, () => {
  const n = ws.renameTagPath(from, to);
  [from, to] = [to, from];
  return n;
});
