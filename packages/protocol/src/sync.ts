// What travels on the sync socket: one JSON object per text frame, fields in a fixed order, an
// optional field left out entirely when it has no value. Client and server share this one parser
// and encoder so that neither can drift from the other.

/** The WebSocket path of the sync server. */
export const SYNC_PATH = "/sync";

/** The name of one synchronised document as the server sees it. */
export type DocId = string;
/** The server's logical time within one document; 0 is the very beginning. */
export type Clock = number;

/** Size of a document's uncompacted journal on the server. */
export interface JournalInfo {
  count: number;
  bytes: number;
}

export interface SubscribeMessage {
  t: "sub";
  doc: DocId;
  since: Clock;
  requestId?: string;
}

export interface PushMessage {
  t: "push";
  doc: DocId;
  payload: string;
  requestId?: string;
}

export interface SnapshotMessage {
  t: "snap";
  doc: DocId;
  clock: Clock;
  payload: string;
}

export type ClientMessage = SubscribeMessage | PushMessage | SnapshotMessage;

export interface SyncMessage {
  t: "sync";
  doc: DocId;
  clock: Clock;
  updates: string[];
  requestId?: string;
  journal?: JournalInfo;
}

export interface UpdateMessage {
  t: "update";
  doc: DocId;
  clock: Clock;
  payload: string;
}

export interface AckMessage {
  t: "ack";
  doc: DocId;
  clock: Clock;
  requestId?: string;
}

export interface ErrorMessage {
  t: "error";
  message: string;
  doc?: DocId;
  requestId?: string;
}

export type ServerMessage = SyncMessage | UpdateMessage | AckMessage | ErrorMessage;

type Kind = "doc" | "clock" | "text" | "texts" | "journal";
type Shape = readonly (readonly [name: string, kind: Kind, optional?: true])[];

// Field order is the wire order; the encoder writes in it and the parser accepts nothing else.
const CLIENT_SHAPES: Record<ClientMessage["t"], Shape> = {
  sub: [
    ["doc", "doc"],
    ["since", "clock"],
    ["requestId", "text", true],
  ],
  push: [
    ["doc", "doc"],
    ["payload", "text"],
    ["requestId", "text", true],
  ],
  snap: [
    ["doc", "doc"],
    ["clock", "clock"],
    ["payload", "text"],
  ],
};

const SERVER_SHAPES: Record<ServerMessage["t"], Shape> = {
  sync: [
    ["doc", "doc"],
    ["clock", "clock"],
    ["updates", "texts"],
    ["requestId", "text", true],
    ["journal", "journal", true],
  ],
  update: [
    ["doc", "doc"],
    ["clock", "clock"],
    ["payload", "text"],
  ],
  ack: [
    ["doc", "doc"],
    ["clock", "clock"],
    ["requestId", "text", true],
  ],
  error: [
    ["message", "text"],
    ["doc", "doc", true],
    ["requestId", "text", true],
  ],
};

/** A message that does not follow the protocol; the text says which field is wrong. */
export class ProtocolError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ProtocolError";
  }
}

// What an error says of an offending value: its kind, or a short text of a scalar. Never the
// value serialised whole: a deeply nested one would overflow the stack, a long one the log.
function describe(value: unknown): string {
  if (Array.isArray(value)) return "an array";
  if (value === null) return "null";
  if (typeof value === "object") return "an object";
  if (typeof value === "string")
    return JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}…` : value);
  return String(value);
}

function isClock(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

function fits(kind: Kind, value: unknown): boolean {
  switch (kind) {
    case "doc":
      return typeof value === "string" && value.length > 0;
    case "clock":
      return isClock(value);
    case "text":
      return typeof value === "string";
    case "texts":
      return Array.isArray(value) && value.every((item) => typeof item === "string");
    case "journal": {
      if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
      const keys = Object.keys(value);
      const { count, bytes } = value as Record<string, unknown>;
      return keys.length === 2 && isClock(count) && isClock(bytes);
    }
  }
}

function parseWith<M extends { t: string }>(text: string, shapes: Record<string, Shape>): M {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new ProtocolError("message is not JSON");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new ProtocolError("message is not an object");
  }
  const record = value as Record<string, unknown>;
  const type = record.t;
  if (typeof type !== "string" || !Object.hasOwn(shapes, type)) {
    throw new ProtocolError(`unknown message type ${describe(type)}`);
  }
  const shape = shapes[type]!;
  const known = new Set(["t", ...shape.map(([name]) => name)]);
  for (const key of Object.keys(record)) {
    if (!known.has(key)) throw new ProtocolError(`unexpected field "${key}" in "${type}"`);
  }
  for (const [name, kind, optional] of shape) {
    if (!Object.hasOwn(record, name)) {
      if (optional) continue;
      throw new ProtocolError(`"${type}" lacks "${name}"`);
    }
    if (!fits(kind, record[name])) {
      throw new ProtocolError(`"${type}" has an invalid "${name}": ${describe(record[name])}`);
    }
  }
  return record as unknown as M;
}

function encodeWith(message: { t: string }, shapes: Record<string, Shape>): string {
  const shape = shapes[message.t];
  if (!shape) throw new ProtocolError(`unknown message type ${describe(message.t)}`);
  const record = message as unknown as Record<string, unknown>;
  const out: Record<string, unknown> = { t: message.t };
  for (const [name, kind, optional] of shape) {
    const value = record[name];
    if (value === undefined && optional) continue;
    if (!fits(kind, value)) {
      throw new ProtocolError(`"${message.t}" has an invalid "${name}": ${describe(value)}`);
    }
    out[name] =
      kind === "journal"
        ? { count: (value as JournalInfo).count, bytes: (value as JournalInfo).bytes }
        : value;
  }
  return JSON.stringify(out);
}

/** Parses a client message, rejecting anything outside the protocol with `ProtocolError`. */
export function parseClientMessage(text: string): ClientMessage {
  return parseWith<ClientMessage>(text, CLIENT_SHAPES);
}

/** Parses a server message, rejecting anything outside the protocol with `ProtocolError`. */
export function parseServerMessage(text: string): ServerMessage {
  return parseWith<ServerMessage>(text, SERVER_SHAPES);
}

/** The wire text of a client message: fields in order, absent optional fields left out. */
export function encodeClientMessage(message: ClientMessage): string {
  return encodeWith(message, CLIENT_SHAPES);
}

/** The wire text of a server message: fields in order, absent optional fields left out. */
export function encodeServerMessage(message: ServerMessage): string {
  return encodeWith(message, SERVER_SHAPES);
}
