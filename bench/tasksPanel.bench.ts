// The tasks panel recomputes its whole model after every transaction of the space: live lists,
// the filter, children lists, project sections and every row's progress. Over the 5,000-task space
// of bench/tasks.bench.ts, beside the floor of reading the tasks and projects alone in the same
// run. Goal: at most twice the floor.
import { deriveTaskPanel } from "../apps/client/src/panels/tasks/taskTreeModel.ts";
import { TASKS, taskSpace } from "./fixtures/taskSpace.ts";

const RUNS = 31;
const { ws } = taskSpace();
const ids = ws.listTasks().map((t) => t.id);

function median(samples: number[]): number {
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)]!;
}

const gc = (globalThis as { gc?: () => void }).gc ?? (() => {});
function timed(fn: () => unknown): number {
  // Each measure starts from a collected heap, so none pays for another's garbage.
  gc();
  const start = performance.now();
  fn();
  return performance.now() - start;
}

const derive = (query: string) => () =>
  deriveTaskPanel(ws.listTasks(), ws.listProjects(), ws.projectSections(), query);
// Warm every path once, so none pays for first compilation in its figure.
derive("task 12")();

// After each transaction (a task ticked), as the panel sees it: the floor and both derivations,
// interleaved so that the machine's moods fall on all three alike.
const samples = { floor: [] as number[], blank: [] as number[], word: [] as number[] };
for (let i = 0; i < RUNS; i++) {
  ws.toggleTaskDone(ids[(i * 37) % ids.length]!);
  samples.floor.push(timed(() => [ws.listTasks(), ws.listProjects()]));
  samples.blank.push(timed(derive("")));
  samples.word.push(timed(derive("task 12")));
}
const floor = median(samples.floor);
const blank = median(samples.blank);
const word = median(samples.word);

const model = derive("task 12")();
if (model.filter.tasks.length === 0 || model.progress.size !== TASKS / 4) {
  throw new Error("the derivation lost tasks");
}

const line = (label: string, ms: number) =>
  console.log(
    `${label.padEnd(52)} median ${ms.toFixed(2)} ms  ` +
      `(${(ms / floor).toFixed(2)}× the floor; goal ≤ 2×)`,
  );
console.log(
  `floor: listTasks() + listProjects(), ${TASKS} tasks`.padEnd(52) +
    ` median ${floor.toFixed(2)} ms`,
);
line("tasks panel model, blank filter", blank);
line('tasks panel model, filter "task 12"', word);
