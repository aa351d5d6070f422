// The board and the task shelves are recomputed after every transaction of the space. Over the
// 5,000-task space of bench/tasks.bench.ts (1,250 cards): the board's derivation (sorted columns,
// every card's progress from one child index, the tints) beside the floor of `kanbanTasks()` alone,
// goal ≤ 2×, with progress asked of `taskProgress` card by card printed beside it. Then the archive
// shelf over 2,000 archived branches in 100 archived projects beside `archiveRoots()` alone, ≤ 3×.
import { Workspace, progressTasks } from "../packages/core/src/index.ts";
import { deriveBoard } from "../apps/client/src/panels/kanban/boardModel.ts";
import { readTaskShelf } from "../apps/client/src/panels/tasks/shelfContents.ts";
import { TASKS, taskSpace } from "./fixtures/taskSpace.ts";

const RUNS = 31;
const gc = (globalThis as { gc?: () => void }).gc ?? (() => {});

function median(samples: number[]): number {
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)]!;
}
function timed(fn: () => unknown): number {
  // Each measure starts from a collected heap, so none pays for another's garbage.
  gc();
  const start = performance.now();
  fn();
  return performance.now() - start;
}
const line = (label: string, ms: number, floor?: number, goal?: string) =>
  console.log(
    `${label.padEnd(56)} median ${ms.toFixed(2)} ms` +
      (floor !== undefined ? `  (${(ms / floor).toFixed(2)}× the floor${goal ?? ""})` : ""),
  );

// ---------------------------------------------------------------------------------------- board
{
  const { ws } = taskSpace();
  const ids = ws.listTasks().map((t) => t.id);
  const board = () => deriveBoard(ws.kanbanTasks(), ws.listProjects(), progressTasks(ws));
  board();
  const samples = { floor: [] as number[], board: [] as number[] };
  for (let i = 0; i < RUNS; i++) {
    // After each transaction (a task ticked), as the board sees it; interleaved, so that the
    // machine's moods fall on both alike.
    ws.toggleTaskDone(ids[(i * 37) % ids.length]!);
    samples.floor.push(timed(() => ws.kanbanTasks()));
    samples.board.push(timed(board));
  }
  const model = board();
  const cards = model.columns.reduce((n, c) => n + c.cards.length, 0);
  if (cards !== TASKS / 4 || model.progress.size !== TASKS / 4) {
    throw new Error("the board lost cards");
  }
  const perCard = [0, 1, 2].map(() =>
    timed(() => ws.kanbanTasks().map((t) => ws.taskProgress(t.id))),
  );
  const floor = median(samples.floor);
  line(`floor: kanbanTasks(), ${cards} cards of ${TASKS} tasks`, floor);
  line("board per redraw (columns, progress, tints)", median(samples.board), floor, "; goal ≤ 2×");
  line("  beside it: taskProgress asked card by card", median(perCard), floor);
}

// --------------------------------------------------------------------------------------- shelves
{
  const PROJECTS = 100;
  const BRANCHES = 2_000;
  const ws = new Workspace("bench-shelf");
  const projects = Array.from({ length: PROJECTS }, (_, i) => ws.createProject({ name: `P${i}` }));
  ws.transact(() => {
    for (let i = 0; i < BRANCHES; i++) {
      const root = ws.createTask({ title: `Branch ${i}`, projectId: projects[i % PROJECTS]!.id });
      ws.createTask({
        title: `Step ${i}`,
        parentId: root.id,
        ...(i % 2 ? { status: "done" } : {}),
      });
    }
  });
  for (const p of projects) ws.archiveProject(p.id);
  const shelf = (search: string) => () => readTaskShelf(ws, "archive", search);
  shelf("step 12")();
  const samples = { floor: [] as number[], blank: [] as number[], word: [] as number[] };
  for (let i = 0; i < RUNS; i++) {
    samples.floor.push(timed(() => ws.archiveRoots()));
    samples.blank.push(timed(shelf("")));
    samples.word.push(timed(shelf("step 12")));
  }
  const shown = shelf("")();
  if (shown.groups.length !== PROJECTS || shown.groups.some((g) => g.items.length !== 20)) {
    throw new Error("the shelf lost branches");
  }
  const floor = median(samples.floor);
  line(`floor: archiveRoots(), ${BRANCHES} branches in ${PROJECTS} projects`, floor);
  line("archive shelf, no search", median(samples.blank), floor, "; goal ≤ 3×");
  line('archive shelf, search "step 12"', median(samples.word), floor, "; goal ≤ 3×");
}
