import * as Y from "yjs";
import { derivedId, isUlid, type Id } from "./ids";
import type { EntityMap, SpaceState } from "./spaceState";
import type {
  CanvasData,
  CanvasEdge,
  CanvasEdgeInit,
  CanvasMeta,
  CanvasNode,
  CanvasNodeInit,
  CanvasNodePatch,
  CanvasViewport,
  Timestamp,
} from "./types";
import { copyValue, readFields, setDefined } from "./ymap";

/** Name of a canvas created without one. */
export const DEFAULT_CANVAS_NAME = "Новый канвас";

const CANVAS_META_FIELDS = ["id", "name", "viewport", "created", "updated"] as const;
const CANVAS_NODE_FIELDS = [
  "id",
  "kind",
  "x",
  "y",
  "w",
  "h",
  "z",
  "refId",
  "text",
  "memberIds",
  "color",
  "collapsed",
] as const;
const CANVAS_EDGE_FIELDS = [
  "id",
  "from",
  "to",
  "fromSide",
  "toSide",
  "style",
  "arrow",
  "label",
] as const;

/** The order of `listCanvases`: most recently updated first. */
export function byLatestUpdate(a: CanvasMeta, b: CanvasMeta): number {
  return a.updated < b.updated ? 1 : a.updated > b.updated ? -1 : 0;
}

/** Every canvas, most recently updated first. */
export function listCanvases(s: SpaceState): CanvasMeta[] {
  const out: CanvasMeta[] = [];
  for (const map of s.canvases.values()) out.push(readCanvasMeta(map));
  return out.sort(byLatestUpdate);
}

/** A copy of the canvas's own fields, or undefined. */
export function getCanvas(s: SpaceState, id: Id): CanvasMeta | undefined {
  const map = s.canvases.get(id);
  return map ? readCanvasMeta(map) : undefined;
}

/** Creates an empty canvas. */
export function createCanvas(
  s: SpaceState,
  init: { id?: Id; name?: string; viewport?: CanvasViewport; created?: Timestamp } = {},
): CanvasMeta {
  const now = s.timestamp();
  const meta: CanvasMeta = {
    id: init.id ?? s.newId(),
    name: init.name?.trim() || DEFAULT_CANVAS_NAME,
    viewport: init.viewport ? { ...init.viewport } : { x: 0, y: 0, zoom: 1 },
    created: init.created ?? now,
    updated: now,
  };
  s.transact(() => {
    const map = new Y.Map<unknown>();
    setDefined(map, meta);
    map.set("nodes", new Y.Map());
    map.set("edges", new Y.Map());
    s.canvases.set(meta.id, map);
  });
  return copyValue(meta);
}

/** Renames a canvas or moves its viewport. */
export function updateCanvas(
  s: SpaceState,
  id: Id,
  patch: { name?: string; viewport?: CanvasViewport },
): void {
  const map = s.canvases.get(id);
  if (!map) return;
  s.transact(() => {
    setDefined(map, { name: patch.name, viewport: patch.viewport });
    touchCanvas(s, map);
  });
}

/** Deletes a canvas with its cards and arrows. */
export function deleteCanvas(s: SpaceState, id: Id): void {
  if (!s.canvases.has(id)) return;
  s.transact(() => s.canvases.delete(id));
}

/** The canvas's cards, lowest first. */
export function listCanvasNodes(s: SpaceState, canvasId: Id): CanvasNode[] {
  const nodes = canvasPart(s, canvasId, "nodes");
  if (!nodes) return [];
  const out: CanvasNode[] = [];
  for (const m of nodes.values()) out.push(readFields<CanvasNode>(m, CANVAS_NODE_FIELDS));
  return out.sort((a, b) => a.z - b.z);
}

/**
 * The id of a note's or a task's card: the same on every device that puts it on this canvas, so
 * that two devices doing so apart make one card, as one device does. Undefined (a fresh id) when
 * that id is taken, or for a card of another kind.
 */
function refCardId(canvasId: Id, init: CanvasNodeInit, nodes: Y.Map<EntityMap>): Id | undefined {
  if ((init.kind !== "note" && init.kind !== "task") || init.refId === undefined) return undefined;
  if (!isUlid(canvasId)) return undefined;
  const id = derivedId(canvasId, `card:${init.kind}:${init.refId}`);
  return nodes.has(id) ? undefined : id;
}

/** Adds a card; a note or task already on the canvas keeps its one card. */
export function addCanvasNode(
  s: SpaceState,
  canvasId: Id,
  init: CanvasNodeInit,
): CanvasNode | undefined {
  const canvas = s.canvases.get(canvasId);
  if (!canvas) return undefined;
  let result!: CanvasNode;
  s.transact(() => {
    let nodes = canvas.get("nodes");
    if (!(nodes instanceof Y.Map)) {
      nodes = new Y.Map();
      canvas.set("nodes", nodes);
    }
    const existing = listCanvasNodes(s, canvasId);
    if (init.refId !== undefined && (init.kind === "note" || init.kind === "task")) {
      const same = existing.find((n) => n.kind === init.kind && n.refId === init.refId);
      if (same) {
        result = same;
        return;
      }
    }
    const topZ = existing.reduce((max, n) => Math.max(max, n.z), 0);
    const derived =
      init.id === undefined ? refCardId(canvasId, init, nodes as Y.Map<EntityMap>) : undefined;
    // A card deleted while another device joined it to an arrow or a group leaves those behind;
    // they must not cling to the card that comes back under the same id.
    if (derived !== undefined) unlinkCard(s, canvasId, derived);
    const node = {
      ...stripUndefined(init),
      id: init.id ?? derived ?? s.newId(),
      kind: init.kind,
      x: init.x ?? 0,
      y: init.y ?? 0,
      w: init.w ?? (init.kind === "note" ? 300 : 280),
      h: init.h ?? 220,
      z: init.z ?? topZ + 1,
    } as CanvasNode;
    const map = new Y.Map<unknown>();
    setDefined(map, node);
    (nodes as Y.Map<EntityMap>).set(node.id, map);
    touchCanvas(s, canvas);
    result = readFields<CanvasNode>(map, CANVAS_NODE_FIELDS);
  });
  return result;
}

/** Takes a card id out of every group and removes every arrow that starts or ends at it. */
function unlinkCard(s: SpaceState, canvasId: Id, nodeId: Id): void {
  for (const node of canvasPart(s, canvasId, "nodes")?.values() ?? []) {
    const members = node.get("memberIds");
    if (node.get("kind") === "group" && Array.isArray(members) && members.includes(nodeId)) {
      node.set(
        "memberIds",
        members.filter((m) => m !== nodeId),
      );
    }
  }
  const edges = canvasPart(s, canvasId, "edges");
  for (const [edgeId, edge] of [...(edges?.entries() ?? [])]) {
    if (edge.get("from") === nodeId || edge.get("to") === nodeId) edges!.delete(edgeId);
  }
}

/** Sets the patch's fields that have a value on a card. */
export function updateCanvasNode(
  s: SpaceState,
  canvasId: Id,
  nodeId: Id,
  patch: CanvasNodePatch,
): void {
  const canvas = s.canvases.get(canvasId);
  const node = canvasPart(s, canvasId, "nodes")?.get(nodeId);
  if (!canvas || !node) return;
  s.transact(() => {
    const { id: _ignored, ...fields } = patch as CanvasNodePatch & { id?: unknown };
    setDefined(node, fields);
    touchCanvas(s, canvas);
  });
}

/** Raises a card above every other card. */
export function bringCanvasNodeToFront(s: SpaceState, canvasId: Id, nodeId: Id): void {
  const canvas = s.canvases.get(canvasId);
  const node = canvasPart(s, canvasId, "nodes")?.get(nodeId);
  if (!canvas || !node) return;
  const top = listCanvasNodes(s, canvasId).reduce((max, n) => Math.max(max, n.z), 0);
  const z = node.get("z");
  if (typeof z === "number" && z >= top) return;
  s.transact(() => {
    node.set("z", top + 1);
    touchCanvas(s, canvas);
  });
}

/** Removes a card, its place in groups and the arrows that touch it. */
export function deleteCanvasNode(s: SpaceState, canvasId: Id, nodeId: Id): void {
  const canvas = s.canvases.get(canvasId);
  const nodes = canvasPart(s, canvasId, "nodes");
  if (!canvas || !nodes?.has(nodeId)) return;
  s.transact(() => {
    nodes.delete(nodeId);
    unlinkCard(s, canvasId, nodeId);
    touchCanvas(s, canvas);
  });
}

/** The canvas's arrows in map order. */
export function listCanvasEdges(s: SpaceState, canvasId: Id): CanvasEdge[] {
  const edges = canvasPart(s, canvasId, "edges");
  if (!edges) return [];
  const out: CanvasEdge[] = [];
  for (const m of edges.values()) out.push(readFields<CanvasEdge>(m, CANVAS_EDGE_FIELDS));
  return out;
}

/** Adds an arrow between two cards; an existing arrow the same way is returned instead. */
export function addCanvasEdge(
  s: SpaceState,
  canvasId: Id,
  init: CanvasEdgeInit,
): CanvasEdge | undefined {
  const canvas = s.canvases.get(canvasId);
  const nodes = canvasPart(s, canvasId, "nodes");
  if (!canvas || !nodes || init.from === init.to) return undefined;
  if (!nodes.has(init.from) || !nodes.has(init.to)) return undefined;
  const same = listCanvasEdges(s, canvasId).find((e) => e.from === init.from && e.to === init.to);
  if (same) return same;
  const edge: CanvasEdge = {
    id: s.newId(),
    from: init.from,
    to: init.to,
    fromSide: init.fromSide ?? "auto",
    toSide: init.toSide ?? "auto",
    style: init.style ?? "solid",
    arrow: init.arrow ?? "end",
  };
  if (init.label) edge.label = init.label;
  s.transact(() => {
    let edges = canvas.get("edges");
    if (!(edges instanceof Y.Map)) {
      edges = new Y.Map();
      canvas.set("edges", edges);
    }
    const map = new Y.Map<unknown>();
    setDefined(map, edge);
    (edges as Y.Map<EntityMap>).set(edge.id, map);
    touchCanvas(s, canvas);
  });
  return copyValue(edge);
}

/** Removes an arrow. */
export function deleteCanvasEdge(s: SpaceState, canvasId: Id, edgeId: Id): void {
  const canvas = s.canvases.get(canvasId);
  const edges = canvasPart(s, canvasId, "edges");
  if (!canvas || !edges?.has(edgeId)) return;
  s.transact(() => {
    edges.delete(edgeId);
    touchCanvas(s, canvas);
  });
}

/** A canvas with its cards and arrows. */
export function canvasData(s: SpaceState, id: Id): CanvasData | undefined {
  const meta = getCanvas(s, id);
  if (!meta) return undefined;
  return { meta, nodes: listCanvasNodes(s, id), edges: listCanvasEdges(s, id) };
}

/** Every canvas with its content, most recently updated first. */
export function listCanvasData(s: SpaceState): CanvasData[] {
  return listCanvases(s).map((meta) => ({
    meta,
    nodes: listCanvasNodes(s, meta.id),
    edges: listCanvasEdges(s, meta.id),
  }));
}

function canvasPart(
  s: SpaceState,
  canvasId: Id,
  part: "nodes" | "edges",
): Y.Map<EntityMap> | undefined {
  const value = s.canvases.get(canvasId)?.get(part);
  return value instanceof Y.Map ? (value as Y.Map<EntityMap>) : undefined;
}

function touchCanvas(s: SpaceState, canvas: EntityMap): void {
  canvas.set("updated", s.timestamp());
}

// The nested `nodes` and `edges` maps are not fields, and readFields leaves them out.
function readCanvasMeta(map: EntityMap): CanvasMeta {
  return readFields<CanvasMeta>(map, CANVAS_META_FIELDS);
}

function stripUndefined<T extends object>(value: T): Partial<T> {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as Partial<T>;
}
