// 5,000 tasks in 200 projects: creating them one action at a time, the board and calendar
// queries over them, and the parent-ring repair after a merge ("a few milliseconds at most").
import * as Y from "yjs";
import { TASK_GRAPH_REPAIR_ORIGIN, Workspace } from "../packages/core/src/index.ts";
import { parentRingBreaks } from "../packages/core/src/taskGraph.ts";
import { PROJECTS, TASKS, taskSpace } from "./fixtures/taskSpace.ts";

const REPAIR_GOAL = "  goal: a few ms (≤ 5 ms)";

function report(label: string, samples: number[], goal = ""): void {
  samples.sort((a, b) => a - b);
  const median = samples[Math.floor(samples.length / 2)]!;
  console.log(
    `${label.padEnd(52)} median ${median.toFixed(2)} ms  ` +
      `(best ${samples[0]!.toFixed(2)} ms, ${samples.length} runs)${goal}`,
  );
}

function time<T>(label: string, runs: number, fn: () => T, goal = ""): T {
  let result!: T;
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    result = fn();
    samples.push(performance.now() - start);
  }
  report(label, samples, goal);
  return result;
}

const { ws, createdMs: created } = taskSpace();
console.log(
  `create ${TASKS} tasks in ${PROJECTS} projects, one action each`.padEnd(52) +
    ` total ${created.toFixed(0)} ms  (${((created / TASKS) * 1000).toFixed(0)} µs a task, board included)`,
);

const cards = time(`kanbanTasks over ${TASKS} tasks`, 21, () => ws.kanbanTasks());
const dated = time(`calendarTasks over ${TASKS} tasks`, 21, () => ws.calendarTasks());
time(`calendarUnscheduledTasks over ${TASKS} tasks`, 21, () => ws.calendarUnscheduledTasks());
if (cards.length !== TASKS / 4 || dated.length === 0) throw new Error("the queries lost tasks");

time(`whole-space ring walk over ${TASKS} tasks (a load)`, 21, () => parentRingBreaks(ws.tasks));

// Two replicas each make a locally valid move; the merge makes a ring, which the observer
// detaches before applyUpdate returns. Every run brings a fresh ring.
const other = new Workspace("bench");
const catchUp = () =>
  Y.applyUpdate(other.doc, Y.encodeStateAsUpdate(ws.doc, Y.encodeStateVector(other.doc)));
catchUp();
let repairs = 0;
ws.doc.on("update", (_u: Uint8Array, origin: unknown) => {
  if (origin === TASK_GRAPH_REPAIR_ORIGIN) repairs++;
});
const samples: number[] = [];
for (let run = 0; run < 9; run++) {
  const a = ws.createTask({ title: `a${run}` });
  const b = ws.createTask({ title: `b${run}` });
  catchUp();
  ws.moveTask(b.id, a.id);
  other.moveTask(a.id, b.id);
  const remote = Y.encodeStateAsUpdate(other.doc, Y.encodeStateVector(ws.doc));
  const t0 = performance.now();
  Y.applyUpdate(ws.doc, remote, "remote");
  samples.push(performance.now() - t0);
  if (ws.getTask(a.id < b.id ? a.id : b.id)!.parentId !== undefined) throw new Error("ring left");
  catchUp();
}
report(`merge that makes a ring, repair included`, samples, REPAIR_GOAL);
if (repairs !== 9) throw new Error(`expected 9 repairs, saw ${repairs}`);

// A start or a fresh device reads the whole space in one transaction: the merge repairs that watch
// every change must not cost per cycle what they cost per space.
const CYCLES = 200;
const withCycles = new Workspace("bench");
Y.applyUpdate(withCycles.doc, Y.encodeStateAsUpdate(ws.doc));
for (let c = 0; c < CYCLES; c++) {
  const root = withCycles.createTask({ title: `cycle ${c}` });
  withCycles.convertToCycle(root.id, { label: `Set ${c}`, count: 5 });
}
const whole = Y.encodeStateAsUpdate(withCycles.doc);
const spaceTasks = withCycles.tasks.size;
const bareRead: number[] = [];
const spaceRead: number[] = [];
for (let run = 0; run < 7; run++) {
  for (const [samplesOf, into] of [
    [bareRead, () => new Y.Doc()],
    [spaceRead, () => new Workspace("bench").doc],
  ] as const) {
    const fresh = into();
    const t0 = performance.now();
    Y.applyUpdate(fresh, whole, "remote");
    samplesOf.push(performance.now() - t0);
  }
}
report(`read ${spaceTasks} tasks (${CYCLES} cycles) into a bare document`, bareRead);
report(
  `read ${spaceTasks} tasks (${CYCLES} cycles) into a space, repairs included`,
  spaceRead,
  "  goal: ≤ 1.5× the bare document",
);
