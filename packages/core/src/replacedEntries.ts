import * as Y from "yjs";
import type { Id } from "./ids";
import { setDefined } from "./ymap";
import type { EntityMap, SpaceState } from "./spaceState";

// Two devices that each create a list, a map or a body under a key both know (the marks of an
// older note, the cards of a canvas made without them, a body recorded on first use) make two of
// them; the merge keeps one and deletes the other with everything written into it. What was
// written into the one deleted is carried into the one kept.

/** The origin of the writes that carry a replaced entry's content into the entry that won. */
export const CARRY_ORIGIN = "carry-replaced";

/** The guid of a note's body is this followed by the note id, whatever the space. */
export const NOTE_BODY_GUID_PREFIX = "mivo:note:";

/** Told when a merge puts another sub-document in a note's body entry, before the carry. */
export type BodyReplacedListener = (noteId: Id, body: Y.Doc, previous: Y.Doc) => void;

/** Whether an item held content before the transaction: alive, or deleted by it. */
function wasLive(item: Y.Item, tr: Y.Transaction): boolean {
  return !item.deleted || Y.isDeleted(tr.deleteSet, item.id);
}

function lastValue(item: Y.Item): unknown {
  const content = item.content.getContent();
  return content[content.length - 1];
}

/** The entries a map held before the transaction, read before the collector clears them. */
function entriesBefore(map: Y.Map<unknown>, tr: Y.Transaction): [string, unknown][] {
  const out: [string, unknown][] = [];
  map._map.forEach((item, key) => {
    if (wasLive(item, tr)) out.push([key, lastValue(item)]);
  });
  return out;
}

/** The plain fields a record held before the transaction. */
function fieldsBefore(map: Y.Map<unknown>, tr: Y.Transaction): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of entriesBefore(map, tr)) {
    if (!(value instanceof Y.AbstractType)) out[key] = value;
  }
  return out;
}

/** The values a list held before the transaction, in list order. */
function itemsBefore(list: Y.Array<unknown>, tr: Y.Transaction): unknown[] {
  const out: unknown[] = [];
  for (let item = list._start; item !== null; item = item.right) {
    if (item.countable && wasLive(item, tr)) out.push(...item.content.getContent());
  }
  return out;
}

/** True when the winner was written by someone who had not seen the loser: a merge, not a choice. */
function replacedUnseen(
  loser: { _item: Y.Item | null },
  winner: { _item: Y.Item | null },
): boolean {
  const lost = loser._item;
  const origin = winner._item?.origin ?? null;
  return lost !== null && (origin === null || !Y.compareIDs(origin, lost.id));
}

/** The map a change replaced and the one now in its place, when a merge, not a choice, did it. */
function mapReplacedUnseen(
  change: { action: string; oldValue: unknown },
  current: unknown,
): { loser: Y.Map<unknown>; winner: Y.Map<unknown> } | null {
  const loser = change.oldValue;
  if (change.action !== "update" || !(loser instanceof Y.Map)) return null;
  if (!(current instanceof Y.Map) || !replacedUnseen(loser, current)) return null;
  return { loser, winner: current };
}

/** Runs at once, before the collector clears the losers' content at the end of the transaction. */
function runCarries(ws: SpaceState, carries: readonly (() => void)[]): void {
  if (carries.length === 0) return;
  ws.doc.transact(() => {
    for (const carry of carries) carry();
  }, CARRY_ORIGIN);
}

function copyRecord(fields: Record<string, unknown>): EntityMap {
  const map = new Y.Map<unknown>();
  setDefined(map, fields);
  return map;
}

/** Adds the loser's records that the winner lacks, under their own keys. */
function carryRecords(loser: Y.Map<unknown>, winner: Y.Map<unknown>, tr: Y.Transaction): void {
  for (const [key, value] of entriesBefore(loser, tr)) {
    if (winner.has(key) || !(value instanceof Y.Map)) continue;
    winner.set(key, copyRecord(fieldsBefore(value, tr)));
  }
}

/** Adds the loser's marks that the winner lacks, each where its id puts it in time. */
function carryMarks(loser: Y.Array<unknown>, winner: Y.Array<EntityMap>, tr: Y.Transaction): void {
  const held = new Map(winner.toArray().map((mark) => [mark.get("id"), mark]));
  for (const value of itemsBefore(loser, tr)) {
    if (!(value instanceof Y.Map)) continue;
    const fields = fieldsBefore(value, tr);
    const id = fields.id;
    if (typeof id !== "string") continue;
    const copy = held.get(id);
    if (copy) {
      // Another replica carried the same mark first: a label given only here still comes along.
      if (fields.label !== undefined && copy.get("label") === undefined) {
        copy.set("label", fields.label);
      }
      continue;
    }
    const marks = winner.toArray();
    const at = marks.findIndex((mark) => String(mark.get("id")) > id);
    const carried = copyRecord(fields);
    winner.insert(at < 0 ? marks.length : at, [carried]);
    held.set(id, carried);
  }
}

/**
 * Keeps the first of marks that share an id (two devices carried the same one). Every replica
 * orders the list alike, so every replica removes the same copies; a label on a removed copy
 * goes to the one kept.
 */
function dropDoubledMarks(list: Y.Array<EntityMap>): void {
  const first = new Map<unknown, EntityMap>();
  const doubled: number[] = [];
  list.forEach((mark, i) => {
    const id = mark.get("id");
    const kept = first.get(id);
    if (kept === undefined) {
      first.set(id, mark);
      return;
    }
    const label = mark.get("label");
    if (label !== undefined && kept.get("label") === undefined) kept.set("label", label);
    doubled.push(i);
  });
  for (let k = doubled.length - 1; k >= 0; k--) list.delete(doubled[k]!, 1);
}

function carryReplacedMarks(ws: SpaceState): () => void {
  const observer = (events: Y.YEvent<Y.AbstractType<unknown>>[], tr: Y.Transaction): void => {
    if (tr.origin === CARRY_ORIGIN) return;
    const carries: (() => void)[] = [];
    const touched = new Set<Y.Array<EntityMap>>();
    for (const event of events) {
      if (event.target === ws.versions) {
        for (const [key, change] of event.changes.keys) {
          const winner = ws.versions.get(key);
          const loser = change.oldValue as unknown;
          if (change.action !== "update" || !(loser instanceof Y.Array)) continue;
          if (!(winner instanceof Y.Array) || !replacedUnseen(loser, winner)) continue;
          carries.push(() => carryMarks(loser, winner, tr));
        }
      } else if (event.target instanceof Y.Array && event.changes.added.size > 0) {
        touched.add(event.target as Y.Array<EntityMap>);
      }
    }
    if (carries.length === 0 && touched.size === 0) return;
    // Runs at once, before the collector clears the loser's content at the end of `tr`.
    ws.doc.transact(() => {
      for (const carry of carries) carry();
      for (const list of touched) if (list._item?.deleted === false) dropDoubledMarks(list);
    }, CARRY_ORIGIN);
  };
  ws.versions.observeDeep(observer);
  return () => ws.versions.unobserveDeep(observer);
}

function carryReplacedCanvasParts(ws: SpaceState): () => void {
  const observer = (events: Y.YEvent<Y.AbstractType<unknown>>[], tr: Y.Transaction): void => {
    if (tr.origin === CARRY_ORIGIN) return;
    const carries: (() => void)[] = [];
    for (const event of events) {
      // A canvas's own map: its `nodes` and `edges` sit beside its fields.
      if (event.path.length !== 1 || !(event.target instanceof Y.Map)) continue;
      const canvas = event.target as Y.Map<unknown>;
      for (const [key, change] of event.changes.keys) {
        if (key !== "nodes" && key !== "edges") continue;
        const pair = mapReplacedUnseen(change, canvas.get(key));
        if (pair) carries.push(() => carryRecords(pair.loser, pair.winner, tr));
      }
    }
    runCarries(ws, carries);
  };
  ws.canvases.observeDeep(observer);
  return () => ws.canvases.unobserveDeep(observer);
}

/**
 * Two devices that make one task apart under one id (both moved the same checkbox line) keep one
 * record: the one edited last, so that a rename or a tick made after the move is not lost.
 */
function carryLaterRecord(loser: Y.Map<unknown>, winner: Y.Map<unknown>, tr: Y.Transaction): void {
  const fields = fieldsBefore(loser, tr);
  const kept = winner.get("updated");
  if (typeof fields.updated !== "string" || typeof kept !== "string" || fields.updated <= kept) {
    return;
  }
  for (const key of [...winner.keys()]) if (!(key in fields)) winner.delete(key);
  for (const [key, value] of Object.entries(fields)) {
    if (JSON.stringify(winner.get(key)) !== JSON.stringify(value)) winner.set(key, value);
  }
}

function carryReplacedTasks(ws: SpaceState): () => void {
  const observer = (event: Y.YMapEvent<Y.Map<unknown>>, tr: Y.Transaction): void => {
    if (tr.origin === CARRY_ORIGIN) return;
    const carries: (() => void)[] = [];
    for (const [key, change] of event.changes.keys) {
      const pair = mapReplacedUnseen(change, ws.tasks.get(key));
      // Iterations two devices put back after a shorter count join their work in the cycle repair.
      if (pair?.winner.get("kind") === "iteration") continue;
      if (pair) carries.push(() => carryLaterRecord(pair.loser, pair.winner, tr));
    }
    runCarries(ws, carries);
  };
  ws.tasks.observe(observer);
  return () => ws.tasks.unobserve(observer);
}

/** The tags a note's `tags` entry held, or null for anything else. */
function tagList(item: Y.Item): string[] | null {
  const value = lastValue(item);
  return Array.isArray(value) && value.every((t) => typeof t === "string") ? value : null;
}

/**
 * Two devices that change one note's tags apart each write the whole list, and the merge keeps one
 * list: the other device's new tag was lost. The note keeps every tag either list holds, the kept
 * list's first. A list written on top of the other (one device had seen it) is a choice and stays.
 */
function carryConcurrentTags(ws: SpaceState): () => void {
  const observer = (events: Y.YEvent<Y.AbstractType<unknown>>[], tr: Y.Transaction): void => {
    if (tr.local || tr.origin === CARRY_ORIGIN) return;
    const carries: (() => void)[] = [];
    for (const event of events) {
      if (event.path.length !== 1 || !(event.target instanceof Y.Map)) continue;
      if (!(event as Y.YMapEvent<unknown>).keysChanged.has("tags")) continue;
      const note = event.target as Y.Map<unknown>;
      const kept = note._map.get("tags");
      const keptTags = kept && !kept.deleted ? tagList(kept) : null;
      if (!kept || !keptTags) continue;
      const all = [...keptTags];
      for (let other = kept.left; other !== null; other = other.left) {
        // Only what this transaction replaced still holds its content.
        if (!Y.isDeleted(tr.deleteSet, other.id)) continue;
        if (kept.origin !== null && Y.compareIDs(kept.origin, other.lastId)) continue;
        for (const tag of tagList(other) ?? []) if (!all.includes(tag)) all.push(tag);
      }
      if (all.length > keptTags.length) carries.push(() => note.set("tags", all));
    }
    runCarries(ws, carries);
  };
  ws.notes.observeDeep(observer);
  return () => ws.notes.unobserveDeep(observer);
}

/** Brings into `to` whatever `from` holds that `to` lacks. */
function carryDocument(from: Y.Doc, to: Y.Doc): void {
  const missing = Y.encodeStateAsUpdate(from, Y.encodeStateVector(to));
  Y.applyUpdate(to, missing, CARRY_ORIGIN);
}

function carryReplacedBodies(
  ws: SpaceState,
  listeners: ReadonlySet<BodyReplacedListener>,
): () => void {
  const onSubdocs = ({ removed }: { removed: Set<Y.Doc> }): void => {
    for (const previous of removed) {
      // The library reports a destroyed body once more; it was handled the first time.
      if (previous.isDestroyed || !previous.guid.startsWith(NOTE_BODY_GUID_PREFIX)) continue;
      const noteId = previous.guid.slice(NOTE_BODY_GUID_PREFIX.length);
      const body = ws.bodies.get(noteId);
      if (!(body instanceof Y.Doc) || body === previous) continue;
      // Holders move first, so that their stores see the carried state arrive.
      for (const listener of [...listeners]) {
        try {
          listener(noteId, body, previous);
        } catch {
          // One holder failing must not keep the text from the others.
        }
      }
      // Both instances took the space document's client id; the replacement gets one of its own,
      // so that what it is given and what it writes never share an id.
      if (body.clientID === previous.clientID) body.clientID = freshClientId(ws);
      carryDocument(previous, body);
      // A view not yet moved over still types into the old instance: each of its edits follows.
      // Type observers outlive the document's destruction; its own listeners do not.
      previous.getText("md").observe(() => carryDocument(previous, body));
    }
  };
  ws.doc.on("subdocs", onSubdocs);
  return () => ws.doc.off("subdocs", onSubdocs);
}

function freshClientId(ws: SpaceState): number {
  return Math.floor(ws.random() * 0x1_0000_0000) >>> 0;
}

/** Installs every carry on the workspace; returns their removal. */
export function installReplacementCarry(
  ws: SpaceState,
  bodyListeners: ReadonlySet<BodyReplacedListener>,
): () => void {
  const removals = [
    carryReplacedBodies(ws, bodyListeners),
    carryReplacedMarks(ws),
    carryReplacedCanvasParts(ws),
    carryReplacedTasks(ws),
    carryConcurrentTags(ws),
  ];
  return () => {
    for (const remove of removals) remove();
  };
}
