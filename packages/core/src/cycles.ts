import * as Y from "yjs";
import type { Id } from "./ids";
import { ORDER_STEP, byOrder } from "./order";
import {
  entriesOf,
  hasChildrenOf,
  numberField,
  parentOf,
  purgeTaskIds,
  textField,
  writeTaskFields,
  type TaskMap,
} from "./tasks";
import { MAX_CYCLE_ITERATIONS, type CycleSpec, type Task } from "./taskTypes";
import type { Timestamp } from "./types";
import type { SpaceState } from "./spaceState";
import { setDefined } from "./ymap";

/** The label trimmed and the count as a whole number in 1 … 500, or null for a blank label. */
function cleanSpec(spec: CycleSpec): CycleSpec | null {
  const label = typeof spec.label === "string" ? spec.label.trim() : "";
  if (!label || !Number.isFinite(spec.count)) return null;
  const count = Math.min(MAX_CYCLE_ITERATIONS, Math.max(1, Math.trunc(spec.count)));
  return { label, count };
}

function iterationTitle(label: string, n: number): string {
  return `${label} ${n}`;
}

/** Creates iterations `from` … `to` (numbers counted from 1) of a cycle. */
function addIterations(
  ws: SpaceState,
  cycleId: Id,
  cycle: TaskMap,
  label: string,
  from: number,
  to: number,
  now: Timestamp,
): void {
  const projectId = textField(cycle, "projectId");
  // New iterations of an archived or trashed cycle share its state: a branch is never half-trashed.
  const archivedAt = textField(cycle, "archivedAt");
  const deletedAt = textField(cycle, "deletedAt");
  for (let n = from; n <= to; n++) {
    const iteration: Task = {
      id: ws.newId(),
      title: iterationTitle(label, n),
      kind: "iteration",
      status: "todo",
      order: n * ORDER_STEP,
      created: now,
      updated: now,
      parentId: cycleId,
      projectId,
      archivedAt,
      deletedAt,
    };
    const map = new Y.Map<unknown>();
    setDefined(map, iteration);
    ws.tasks.set(iteration.id, map);
  }
}

/** Turns a plain root without children into a cycle with its iterations; false when refused. */
export function convertToCycle(ws: SpaceState, id: Id, spec: CycleSpec): boolean {
  const map = ws.tasks.get(id);
  const clean = cleanSpec(spec);
  if (!map || !clean || map.get("kind") !== "task") return false;
  if (parentOf(ws, map) !== undefined || hasChildrenOf(ws, id)) return false;
  ws.transact(() => {
    const now = ws.timestamp();
    writeTaskFields(map, { kind: "cycle", cycle: clean }, now);
    addIterations(ws, id, map, clean.label, 1, clean.count, now);
  });
  return true;
}

/** Used iterations carry a person's work and are never deleted to meet a smaller count. */
function isUsed(map: TaskMap): boolean {
  return (
    map.get("status") !== "todo" ||
    map.get("due") !== undefined ||
    map.get("archivedAt") !== undefined ||
    map.get("deletedAt") !== undefined
  );
}

/** Renames a cycle and changes its number of iterations; false when refused. */
export function updateCycle(ws: SpaceState, id: Id, spec: CycleSpec): boolean {
  const map = ws.tasks.get(id);
  const clean = cleanSpec(spec);
  if (!map || !clean || map.get("kind") !== "cycle") return false;
  const iterations: { id: Id; order: number; map: TaskMap }[] = [];
  for (const [tid, child] of entriesOf(ws.tasks)) {
    if (textField(child, "parentId") === id && child.get("kind") === "iteration") {
      iterations.push({ id: tid, order: numberField(child, "order") ?? 0, map: child });
    }
  }
  iterations.sort(byOrder);
  let minimum = 1;
  iterations.forEach((it, i) => {
    if (isUsed(it.map)) minimum = Math.max(minimum, i + 1);
  });
  if (clean.count < minimum) return false;
  ws.transact(() => {
    const now = ws.timestamp();
    writeTaskFields(map, { cycle: clean }, now);
    iterations.slice(0, clean.count).forEach((it, i) => {
      // Written directly: an iteration's title and order follow its cycle, not a patch.
      writeTaskFields(
        it.map,
        { title: iterationTitle(clean.label, i + 1), order: (i + 1) * ORDER_STEP },
        now,
      );
    });
    addIterations(ws, id, map, clean.label, iterations.length + 1, clean.count, now);
    purgeTaskIds(
      ws,
      iterations.slice(clean.count).map((it) => it.id),
    );
  });
  return true;
}

/** The origin of the transactions that fold iterations two devices made for one number. */
export const CYCLE_REPAIR_ORIGIN = "cycle-repair";

// What a person does to an iteration, each with the fields it is kept in: the first field tells
// whether the iteration holds it.
const ITERATION_WORK: readonly (readonly string[])[] = [
  ["status", "prevStatus", "completedAt"],
  ["due", "calendarOrder"],
  ["archivedAt"],
  ["deletedAt"],
];

function holdsWork(map: TaskMap, fields: readonly string[]): boolean {
  const lead = fields[0]!;
  return lead === "status" ? map.get("status") !== "todo" : map.get(lead) !== undefined;
}

/**
 * Iterations of one cycle that share a number, as two devices raising the count at once make
 * them: the smallest id is kept and takes over what was done to the others, which go. The same
 * data gives the same answer on every device.
 */
export function foldDoubledIterations(ws: SpaceState, cycleId: Id): void {
  const byNumber = new Map<number, { id: Id; map: TaskMap }[]>();
  for (const [id, map] of entriesOf(ws.tasks)) {
    if (textField(map, "parentId") !== cycleId || map.get("kind") !== "iteration") continue;
    const order = numberField(map, "order") ?? 0;
    const same = byNumber.get(order);
    if (same) same.push({ id, map });
    else byNumber.set(order, [{ id, map }]);
  }
  const dropped = new Map<Id, Id>();
  for (const same of byNumber.values()) {
    if (same.length < 2) continue;
    same.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const [kept, ...others] = same;
    for (const other of others) {
      for (const fields of ITERATION_WORK) {
        if (holdsWork(kept!.map, fields) || !holdsWork(other.map, fields)) continue;
        for (const field of fields) {
          const value = other.map.get(field);
          if (value === undefined) kept!.map.delete(field);
          else kept!.map.set(field, value);
        }
      }
      dropped.set(other.id, kept!.id);
    }
  }
  if (dropped.size === 0) return;
  for (const note of ws.notes.values()) {
    const linked = textField(note, "linkedTaskId");
    const kept = linked === undefined ? undefined : dropped.get(linked);
    if (kept !== undefined) note.set("linkedTaskId", kept);
  }
  for (const id of dropped.keys()) ws.tasks.delete(id);
}

/**
 * Raises a cycle's count to its iterations when a merge left it lower: two devices raising it at
 * once keep the higher number of iterations, but either count may win the field. Iterations are
 * never dropped to meet it, and a count above them (as a purge leaves) stays.
 */
function coverIterations(ws: SpaceState, cycleId: Id): void {
  const cycle = ws.tasks.get(cycleId);
  const spec: unknown = cycle?.get("cycle");
  if (!cycle || cycle.get("kind") !== "cycle" || !isSpec(spec)) return;
  let iterations = 0;
  for (const map of ws.tasks.values()) {
    if (textField(map, "parentId") === cycleId && map.get("kind") === "iteration") iterations++;
  }
  if (iterations > spec.count && iterations <= MAX_CYCLE_ITERATIONS) {
    cycle.set("cycle", { label: spec.label, count: iterations });
  }
}

function isSpec(value: unknown): value is CycleSpec {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as CycleSpec).label === "string" &&
    typeof (value as CycleSpec).count === "number"
  );
}

/**
 * Watches `tasks`: folds iterations that merges double and raises a count they outgrew; returns
 * the removal.
 */
export function installCycleRepair(ws: SpaceState): () => void {
  const observer = (event: Y.YMapEvent<TaskMap>, transaction: Y.Transaction): void => {
    if (transaction.origin === CYCLE_REPAIR_ORIGIN) return;
    const cycles = new Set<Id>();
    for (const [key, change] of event.changes.keys) {
      if (change.action === "delete") continue;
      const map: unknown = ws.tasks.get(key);
      const parent =
        map instanceof Y.Map && map.get("kind") === "iteration"
          ? textField(map as TaskMap, "parentId")
          : undefined;
      if (parent !== undefined) cycles.add(parent);
    }
    if (cycles.size === 0) return;
    ws.doc.transact(() => {
      for (const cycleId of cycles) {
        foldDoubledIterations(ws, cycleId);
        coverIterations(ws, cycleId);
      }
    }, CYCLE_REPAIR_ORIGIN);
  };
  ws.tasks.observe(observer);
  return () => ws.tasks.unobserve(observer);
}
