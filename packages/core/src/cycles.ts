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

/** Creates iterations `from` … `to` (numbers counted from 1) of a cycle; returns them. */
function addIterations(
  ws: SpaceState,
  cycleId: Id,
  cycle: TaskMap,
  label: string,
  from: number,
  to: number,
  now: Timestamp,
): Iteration[] {
  const made: Iteration[] = [];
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
    made.push({ id: iteration.id, order: iteration.order, map });
  }
  return made;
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
 * Gives `target` each kind of work that `fields` hold and it lacks, with all of that work's
 * fields; with `keptAsWritten`, not where its lead field was written again or removed since
 * `target` was made: someone chose what it holds.
 */
function addMissingWork(
  target: TaskMap,
  fields: Record<string, unknown>,
  keptAsWritten = false,
): void {
  for (const group of ITERATION_WORK) {
    if (holdsWork(target, group) || !fieldsHoldWork(fields, group)) continue;
    const lead = target._map.get(group[0]!);
    if (keptAsWritten && lead !== undefined && (lead.left !== null || lead.deleted)) continue;
    for (const field of group) {
      const value = fields[field];
      if (value === undefined) target.delete(field);
      else target.set(field, value);
    }
  }
}

interface Iteration {
  id: Id;
  order: number;
  map: TaskMap;
}

/** The iterations of each of the given cycles, in one pass over the tasks. */
function iterationsOf(ws: SpaceState, cycles: ReadonlySet<Id>): Map<Id, Iteration[]> {
  const out = new Map<Id, Iteration[]>();
  for (const id of cycles) out.set(id, []);
  for (const [id, map] of entriesOf(ws.tasks)) {
    const parent = textField(map, "parentId");
    const list = parent === undefined ? undefined : out.get(parent);
    if (!list || map.get("kind") !== "iteration") continue;
    list.push({ id, order: numberField(map, "order") ?? 0, map });
  }
  return out;
}

/**
 * Iterations of one cycle that share a number, as two devices raising the count at once make
 * them: the smallest id is kept and takes over what was done to the others, which go. The same
 * data gives the same answer on every device. Returns the iterations kept; `dropped` learns which
 * went for which.
 */
function foldDoubledIterations(
  ws: SpaceState,
  iterations: readonly Iteration[],
  dropped: Map<Id, Id>,
): Iteration[] {
  const byNumber = new Map<number, Iteration[]>();
  for (const it of iterations) {
    const same = byNumber.get(it.order);
    if (same) same.push(it);
    else byNumber.set(it.order, [it]);
  }
  const kept: Iteration[] = [];
  for (const same of byNumber.values()) {
    same.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const [first, ...others] = same;
    kept.push(first!);
    for (const other of others) {
      addMissingWork(first!.map, other.map.toJSON());
      dropped.set(other.id, first!.id);
      ws.tasks.delete(other.id);
    }
  }
  return kept;
}

/** Points notes linked to a dropped iteration at the one that took its place. */
function relinkNotes(ws: SpaceState, dropped: ReadonlyMap<Id, Id>): void {
  if (dropped.size === 0) return;
  for (const note of ws.notes.values()) {
    const linked = textField(note, "linkedTaskId");
    const kept = linked === undefined ? undefined : dropped.get(linked);
    if (kept !== undefined) note.set("linkedTaskId", kept);
  }
}

/**
 * Gives each iteration the title its cycle's label and its place make: two devices that renamed a
 * cycle, or renamed it while the other changed its count, leave each iteration with the title one
 * of them wrote, some one label and some the other. Every device writes the same titles.
 */
function alignIterationTitles(label: string, iterations: Iteration[]): void {
  iterations.sort(byOrder);
  iterations.forEach((it, i) => {
    const title = iterationTitle(label, i + 1);
    if (it.map.get("title") !== title) it.map.set("title", title);
  });
}

type TaskEvent = Y.YEvent<Y.AbstractType<unknown>>;

/**
 * The fields a task map held when `event`'s transaction deleted it: until the transaction ends
 * the deleted values are still there. A field removed before is absent.
 */
function fieldsWhenDeleted(map: Y.Map<unknown>, event: TaskEvent): Record<string, unknown> {
  const fields: Record<string, unknown> = {};
  for (const [key, item] of map._map) {
    if (item.deleted && !event.deletes(item)) continue;
    const [value] = item.content.getContent() as unknown[];
    if (value !== undefined && !(value instanceof Y.AbstractType)) fields[key] = value;
  }
  return fields;
}

function usedFields(fields: Record<string, unknown>): boolean {
  return ITERATION_WORK.some((group) => fieldsHoldWork(fields, group));
}

function fieldsHoldWork(fields: Record<string, unknown>, group: readonly string[]): boolean {
  const lead = group[0]!;
  return lead === "status" ? fields.status !== "todo" : fields[lead] !== undefined;
}

/** The ids of the tasks whose notes `tr` unlinked, each with those notes. */
function linksRemoved(ws: SpaceState, tr: Y.Transaction): Map<Id, Y.Map<unknown>[]> {
  const out = new Map<Id, Y.Map<unknown>[]>();
  for (const [note, keys] of tr.changed) {
    if (!(note instanceof Y.Map) || note._item?.parent !== ws.notes) continue;
    const item = keys.has("linkedTaskId") ? note._map.get("linkedTaskId") : undefined;
    if (!item?.deleted || !Y.isDeleted(tr.deleteSet, item.id)) continue;
    const [task] = item.content.getContent() as unknown[];
    if (typeof task === "string") out.set(task, [...(out.get(task) ?? []), note]);
  }
  return out;
}

function holdsId(item: Y.Item, id: Y.ID): boolean {
  return (
    item.id.client === id.client &&
    item.id.clock <= id.clock &&
    id.clock < item.id.clock + item.length
  );
}

/**
 * The lowest count that another device wrote at once with the count the cycle holds, and lost
 * to it, when `tr` brought them together: each device cut iterations from its own count.
 */
function lowestRivalCount(cycle: TaskMap, count: number, tr: Y.Transaction): number {
  const held = cycle._map.get("cycle");
  if (!held) return count;
  const before: Y.Item[] = [];
  for (let item = held.left; item !== null; item = item.left) before.push(item);
  // The counts its writer had seen: the one it replaced, the one that one replaced, and so on.
  const seen = new Set<Y.Item>();
  for (let origin = held.origin; origin !== null;) {
    const item = before.find((it) => holdsId(it, origin!));
    if (!item || seen.has(item)) break;
    seen.add(item);
    origin = item.origin;
  }
  let lowest = count;
  for (const item of before) {
    const added = item.id.clock >= (tr.beforeState.get(item.id.client) ?? 0);
    if (seen.has(item) || (!added && !Y.isDeleted(tr.deleteSet, item.id))) continue;
    const [spec] = item.content.getContent() as unknown[];
    if (isSpec(spec)) lowest = Math.min(lowest, spec.count);
  }
  return lowest;
}

interface CutIteration {
  id: Id;
  number: number;
  fields: Record<string, unknown>;
}

/**
 * Puts back iterations deleted while another device worked on them. A shorter count deletes only
 * what its device saw unused, and a count never goes below a used iteration: what lies beyond the
 * count comes back, and `fillCycle` makes the unused ones before it again and raises the count to
 * it. A copy whose number another iteration holds (the count was raised again) comes back when it
 * holds work the other lacks, and the fold joins them. Each comes back under its own id, so that
 * what names it (a linked note, a canvas card, an open page) still finds it, and a note that the
 * cut unlinked from it is linked again. Two devices that put back one iteration make two records
 * under one id and the merge keeps one: where the other is replaced, its work the kept one lacks
 * is added to it, as it is when a put-back replaces an iteration a device still held and had
 * worked on. Returns the cycles changed.
 */
function putBackCutWork(ws: SpaceState, events: TaskEvent[], tr: Y.Transaction): Set<Id> {
  const cut = new Map<Id, CutIteration[]>();
  const changed = new Set<Id>();
  const back: Id[] = [];
  for (const event of events) {
    if (event.target !== ws.tasks) continue;
    for (const [id, change] of event.changes.keys) {
      if (change.action === "add" || !(change.oldValue instanceof Y.Map)) continue;
      const fields = fieldsWhenDeleted(change.oldValue as Y.Map<unknown>, event);
      const parent = fields.parentId;
      if (fields.kind !== "iteration" || typeof parent !== "string") continue;
      if (typeof fields.order !== "number") continue;
      const current = ws.tasks.get(id);
      if (current !== undefined) {
        if (current.get("kind") === "iteration" && textField(current, "parentId") === parent) {
          addMissingWork(current, fields, true);
          back.push(id);
          changed.add(parent);
        }
        continue;
      }
      const number = Math.round(fields.order / ORDER_STEP);
      cut.set(parent, [...(cut.get(parent) ?? []), { id, number, fields }]);
    }
  }
  for (const [cycleId, found] of iterationsOf(ws, new Set(cut.keys()))) {
    const cycle = ws.tasks.get(cycleId);
    const spec: unknown = cycle?.get("cycle");
    if (!cycle || cycle.get("kind") !== "cycle" || !isSpec(spec)) continue;
    const held = new Map<number, TaskMap[]>();
    for (const it of found) {
      const number = Math.round(it.order / ORDER_STEP);
      held.set(number, [...(held.get(number) ?? []), it.map]);
    }
    // A purge out of the trash leaves the count as it was and the number free; a shorter count
    // cut from its own count, even where it lost the field to a higher one.
    const line = lowestRivalCount(cycle, spec.count, tr);
    const returning = cut.get(cycleId)!.filter(({ number, fields }) => {
      const same = held.get(number);
      if (!same) return number > line && usedFields(fields);
      return ITERATION_WORK.some(
        (group) => fieldsHoldWork(fields, group) && !same.some((map) => holdsWork(map, group)),
      );
    });
    const numbers = returning.map((it) => it.number);
    if (returning.length === 0 || Math.max(...numbers) > MAX_CYCLE_ITERATIONS) continue;
    for (const { id, fields } of returning) {
      const map = new Y.Map<unknown>();
      setDefined(map, { ...fields, id });
      ws.tasks.set(id, map);
      back.push(id);
    }
    changed.add(cycleId);
  }
  if (back.length > 0) {
    const unlinked = linksRemoved(ws, tr);
    for (const id of back) {
      for (const note of unlinked.get(id) ?? []) {
        if (note.get("linkedTaskId") === undefined) note.set("linkedTaskId", id);
      }
    }
  }
  return changed;
}

/**
 * Gives a cycle every number up to its count and a count that reaches its last iteration. Two
 * devices raising the count at once keep the higher number of iterations, whichever count won the
 * field. A shorter count cuts its iterations even where a higher one written at once won the field,
 * and iterations beyond a count (put back, or made by a higher count that lost) leave numbers free
 * below them: those are made again, unused, so that a device that worked on a cut iteration finds
 * its number held and puts its work back beside the new one, where a free number would read as a
 * purge. A number a purge freed within the count stays free; iterations are never dropped.
 */
function fillCycle(
  ws: SpaceState,
  cycleId: Id,
  cycle: TaskMap,
  spec: CycleSpec,
  iterations: Iteration[],
  tr: Y.Transaction,
): void {
  const held = new Set(iterations.map((it) => Math.round(it.order / ORDER_STEP)));
  const top = Math.max(spec.count, ...held);
  if (top > MAX_CYCLE_ITERATIONS) return;
  const now = ws.timestamp();
  for (let n = lowestRivalCount(cycle, spec.count, tr) + 1; n <= top; n++) {
    if (!held.has(n)) iterations.push(...addIterations(ws, cycleId, cycle, spec.label, n, n, now));
  }
  const count = Math.max(top, iterations.length);
  if (count > spec.count && count <= MAX_CYCLE_ITERATIONS) {
    cycle.set("cycle", { label: spec.label, count });
  }
}

/** Mends the cycles a merge may have left doubled or out of step with their label. */
function repairCycles(ws: SpaceState, cycles: ReadonlySet<Id>, tr: Y.Transaction): void {
  const dropped = new Map<Id, Id>();
  for (const [cycleId, found] of iterationsOf(ws, cycles)) {
    const iterations = foldDoubledIterations(ws, found, dropped);
    const cycle = ws.tasks.get(cycleId);
    const spec: unknown = cycle?.get("cycle");
    if (!cycle || cycle.get("kind") !== "cycle" || !isSpec(spec)) continue;
    fillCycle(ws, cycleId, cycle, spec, iterations, tr);
    alignIterationTitles(spec.label, iterations);
  }
  relinkNotes(ws, dropped);
}

function isSpec(value: unknown): value is CycleSpec {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as CycleSpec).label === "string" &&
    typeof (value as CycleSpec).count === "number"
  );
}

/** The cycles whose iterations a change to `tasks` may have doubled or left out of step. */
function cyclesTouched(ws: SpaceState, events: Y.YEvent<Y.AbstractType<unknown>>[]): Set<Id> {
  const cycles = new Set<Id>();
  const note = (map: unknown, id: Id | undefined): void => {
    if (!(map instanceof Y.Map) || id === undefined) return;
    const kind: unknown = map.get("kind");
    if (kind === "cycle") cycles.add(id);
    const parent = kind === "iteration" ? textField(map as TaskMap, "parentId") : undefined;
    if (parent !== undefined) cycles.add(parent);
  };
  for (const event of events) {
    if (event.target === ws.tasks) {
      for (const [key, change] of event.changes.keys) {
        if (change.action !== "delete") note(ws.tasks.get(key), key);
      }
    } else if (event.path.length === 1) {
      // Also a key whose value stayed: a shorter count that lost the field still cut.
      const keys = (event as Y.YMapEvent<unknown>).keysChanged;
      if (keys.has("cycle") || keys.has("title") || keys.has("order")) {
        note(event.target, String(event.path[0]));
      }
    }
  }
  return cycles;
}

/**
 * Watches `tasks`: folds iterations that merges double, raises a count they outgrew and puts the
 * cycle's label back on iterations a merge left with another; returns the removal.
 */
export function installCycleRepair(ws: SpaceState): () => void {
  const observer = (
    events: Y.YEvent<Y.AbstractType<unknown>>[],
    transaction: Y.Transaction,
  ): void => {
    if (transaction.origin === CYCLE_REPAIR_ORIGIN) return;
    const cycles = cyclesTouched(ws, events);
    // Read now: the values of deleted maps are gone once this transaction has ended.
    const cut = events.filter(
      (event) =>
        event.target === ws.tasks &&
        [...event.changes.keys.values()].some((change) => change.action !== "add"),
    );
    if (cycles.size === 0 && cut.length === 0) return;
    ws.doc.transact(() => {
      for (const id of putBackCutWork(ws, cut, transaction)) cycles.add(id);
      repairCycles(ws, cycles, transaction);
    }, CYCLE_REPAIR_ORIGIN);
  };
  ws.tasks.observeDeep(observer);
  return () => ws.tasks.unobserveDeep(observer);
}
