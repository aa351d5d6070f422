import type { Id } from "./ids";

/** ISO-8601 UTC timestamp with milliseconds. */
export type Timestamp = string;

/** A note's public page, written only by publishing. */
export interface NotePublication {
  slug: string;
  publishedAt: Timestamp;
  updatedAt: Timestamp;
  contentHash: string;
}

/** A note without its body. */
export interface NoteMeta {
  id: Id;
  title: string;
  tags: string[];
  created: Timestamp;
  updated: Timestamp;
  pinned?: boolean;
  pinOrder?: number;
  archived?: boolean;
  deletedAt?: Timestamp;
  linkedTaskId?: Id;
  openAtEnd?: true;
  typewriter?: true;
  published?: NotePublication;
}

/** Fields in the order records are handed out. */
export const NOTE_META_FIELDS = [
  "id",
  "title",
  "tags",
  "created",
  "updated",
  "pinned",
  "pinOrder",
  "archived",
  "deletedAt",
  "linkedTaskId",
  "openAtEnd",
  "typewriter",
  "published",
] as const satisfies readonly (keyof NoteMeta)[];

/** A change to a note: a field given as undefined is removed. */
export type NotePatch = { [K in Exclude<keyof NoteMeta, "id">]?: NoteMeta[K] | undefined };

export type NoteInit = Partial<NoteMeta> & { body?: string };

/** A version mark of a note body. */
export interface NoteVersion {
  id: Id;
  at: Timestamp;
  snapshot: string;
  label?: string;
}

export interface CanvasViewport {
  x: number;
  y: number;
  zoom: number;
}

export interface CanvasMeta {
  id: Id;
  name: string;
  viewport: CanvasViewport;
  created: Timestamp;
  updated: Timestamp;
}

export type CanvasNodeKind = "note" | "task" | "group";

/** A card on a canvas. */
export interface CanvasNode {
  id: Id;
  kind: CanvasNodeKind;
  x: number;
  y: number;
  w: number;
  h: number;
  z: number;
  refId?: Id;
  text?: string;
  memberIds?: Id[];
  color?: string;
  collapsed?: boolean;
}

export type CanvasNodeInit = Partial<CanvasNode> & { kind: CanvasNodeKind };
export type CanvasNodePatch = {
  [K in Exclude<keyof CanvasNode, "id">]?: CanvasNode[K] | undefined;
};

/** An arrow between two cards. */
export interface CanvasEdge {
  id: Id;
  from: Id;
  to: Id;
  fromSide: string;
  toSide: string;
  style: string;
  arrow: "end" | "none";
  label?: string;
}

export type CanvasEdgeInit = Pick<CanvasEdge, "from" | "to"> &
  Partial<Omit<CanvasEdge, "from" | "to">>;

export interface CanvasData {
  meta: CanvasMeta;
  nodes: CanvasNode[];
  edges: CanvasEdge[];
}

export type ReservedTagKind = "cards" | "templates";
