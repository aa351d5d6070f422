import {
  encodeServerMessage,
  parseClientMessage,
  type ClientMessage,
  type ServerMessage,
} from "@mivo/protocol";
import type { WebSocket } from "ws";

// The sync side of the fake: per namespace (an account, or one hand-configured token) a journal per
// document, and the delivery rule every client relies on: each accepted entry reaches every
// follower exactly once, per document in clock order and without gaps.

interface Entry {
  clock: number;
  payload: string;
}

interface DocState {
  clock: number;
  snapshot: Entry | null;
  entries: Entry[];
}

/** Everything the fake knows of one namespace; `saveState` hands out a copy of it. */
export interface NamespaceState {
  docs: Map<string, DocState>;
  /** Per token and document: the clock up to which that token was sent every entry. */
  sentUpTo: Map<string, Map<string, number>>;
}

/** How outgoing messages of a namespace are held back: documents interleave, each keeps order. */
export interface DelaySwitch {
  maxMs: number;
}

interface Peer {
  socket: WebSocket;
  token: string;
  ns: string;
  subs: Set<string>;
  /** Per document: messages held back by a delay, in the order they must leave. */
  queues: Map<string, { due: number; deliver: () => void }[]>;
}

function emptyNamespace(): NamespaceState {
  return { docs: new Map(), sentUpTo: new Map() };
}

function copyNamespace(state: NamespaceState): NamespaceState {
  return {
    docs: new Map(
      [...state.docs].map(([name, doc]) => [
        name,
        {
          clock: doc.clock,
          snapshot: doc.snapshot && { ...doc.snapshot },
          entries: doc.entries.map((e) => ({ ...e })),
        },
      ]),
    ),
    sentUpTo: new Map([...state.sentUpTo].map(([token, docs]) => [token, new Map(docs)])),
  };
}

/** A payload sealed under no key anyone holds: a 12-byte IV and 32 bytes of ciphertext and tag. */
function foreignPayload(): string {
  return Buffer.from(crypto.getRandomValues(new Uint8Array(44))).toString("base64");
}

export class SyncHub {
  private readonly namespaces = new Map<string, NamespaceState>();
  private readonly peers = new Set<Peer>();
  private readonly delays = new Map<string, DelaySwitch>();
  private readonly refusals = new Map<string, string>();
  private readonly breachCounts = new Map<string, number>();
  private readonly received = new Map<string, number>();
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  /** Payloads longer than this are refused with "update-too-large". */
  maxPayloadChars = Number.POSITIVE_INFINITY;

  private ns(id: string): NamespaceState {
    let state = this.namespaces.get(id);
    if (!state) this.namespaces.set(id, (state = emptyNamespace()));
    return state;
  }

  private doc(ns: string, name: string): DocState {
    const docs = this.ns(ns).docs;
    let doc = docs.get(name);
    if (!doc) docs.set(name, (doc = { clock: 0, snapshot: null, entries: [] }));
    return doc;
  }

  /** Takes a new socket into namespace `ns` under `token`. */
  accept(socket: WebSocket, token: string, ns: string): void {
    const peer: Peer = { socket, token, ns, subs: new Set(), queues: new Map() };
    this.peers.add(peer);
    socket.on("message", (data, isBinary) => {
      const size = Array.isArray(data)
        ? data.reduce((n, b) => n + b.length, 0)
        : (data as Buffer).byteLength;
      this.received.set(ns, (this.received.get(ns) ?? 0) + size);
      if (isBinary) return this.breach(peer, "binary-frame");
      this.receive(peer, data.toString());
    });
    socket.on("close", () => this.peers.delete(peer));
    socket.on("error", () => this.peers.delete(peer));
  }

  private breach(peer: Peer, code: string, doc?: string): void {
    this.breachCounts.set(peer.ns, (this.breachCounts.get(peer.ns) ?? 0) + 1);
    this.send(peer, doc ?? null, { t: "error", message: code, ...(doc ? { doc } : {}) });
  }

  private receive(peer: Peer, text: string): void {
    let message: ClientMessage;
    try {
      message = parseClientMessage(text);
    } catch {
      return this.breach(peer, "invalid-message");
    }
    if (message.t === "sub") this.subscribe(peer, message.doc, message.since, message.requestId);
    else if (message.t === "push") this.push(peer, message.doc, message.payload, message.requestId);
    else this.snap(peer, message.doc, message.clock, message.payload);
  }

  private sentMap(peer: Peer): Map<string, number> {
    const sent = this.ns(peer.ns).sentUpTo;
    let docs = sent.get(peer.token);
    if (!docs) sent.set(peer.token, (docs = new Map()));
    return docs;
  }

  private subscribe(peer: Peer, name: string, since: number, requestId?: string): void {
    const doc = this.doc(peer.ns, name);
    peer.subs.add(name);
    const fromSnapshot = doc.snapshot !== null && since < doc.snapshot.clock;
    const updates = [
      ...(fromSnapshot ? [doc.snapshot!.payload] : []),
      ...doc.entries.filter((e) => e.clock > since).map((e) => e.payload),
    ];
    const bytes = doc.entries.reduce((sum, e) => sum + e.payload.length, 0);
    const covered = since === 0 || fromSnapshot || since <= (this.sentMap(peer).get(name) ?? 0);
    const clock = doc.clock;
    this.send(
      peer,
      name,
      {
        t: "sync",
        doc: name,
        clock,
        updates,
        ...(requestId !== undefined ? { requestId } : {}),
        journal: { count: doc.entries.length, bytes },
      },
      () => {
        if (covered) this.raiseSent(peer, name, clock);
      },
    );
  }

  private raiseSent(peer: Peer, name: string, clock: number): void {
    const sent = this.sentMap(peer);
    if ((sent.get(name) ?? 0) < clock) sent.set(name, clock);
  }

  private push(peer: Peer, name: string, payload: string, requestId?: string): void {
    const withId = requestId !== undefined ? { requestId } : {};
    const refusal = this.refusals.get(peer.ns);
    if (refusal)
      return this.send(peer, name, { t: "error", message: refusal, doc: name, ...withId });
    if (payload.length > this.maxPayloadChars) {
      return this.send(peer, name, {
        t: "error",
        message: "update-too-large",
        doc: name,
        ...withId,
      });
    }
    const clock = this.append(peer.ns, name, payload, peer);
    this.send(peer, name, { t: "ack", doc: name, clock, ...withId }, () =>
      this.stepSent(peer, name, clock),
    );
  }

  /** Accepts an entry and sends it as `update` to every follower but its author. */
  private append(ns: string, name: string, payload: string, author?: Peer): number {
    const doc = this.doc(ns, name);
    const clock = ++doc.clock;
    doc.entries.push({ clock, payload });
    for (const peer of this.peers) {
      if (peer === author || peer.ns !== ns || !peer.subs.has(name)) continue;
      this.send(peer, name, { t: "update", doc: name, clock, payload }, () =>
        this.stepSent(peer, name, clock),
      );
    }
    return clock;
  }

  private stepSent(peer: Peer, name: string, clock: number): void {
    const sent = this.sentMap(peer);
    if ((sent.get(name) ?? 0) === clock - 1) sent.set(name, clock);
  }

  private snap(peer: Peer, name: string, clock: number, payload: string): void {
    const doc = this.doc(peer.ns, name);
    // A fold above what this token was certainly sent would erase entries it never had.
    if (clock > doc.clock || clock > (this.sentMap(peer).get(name) ?? 0)) {
      return this.breach(peer, "invalid-snapshot", name);
    }
    if (doc.snapshot && doc.snapshot.clock > clock) return;
    doc.snapshot = { clock, payload };
    doc.entries = doc.entries.filter((e) => e.clock > clock);
  }

  private send(peer: Peer, doc: string | null, message: ServerMessage, onSent?: () => void): void {
    const text = encodeServerMessage(message);
    const deliver = () => {
      if (peer.socket.readyState !== peer.socket.OPEN) return;
      peer.socket.send(text);
      onSent?.();
    };
    const delay = this.delays.get(peer.ns);
    const key = doc ?? "";
    const queue = peer.queues.get(key);
    if (!delay && !queue) return deliver();
    // One queue per document drained by one timer: separate timers could fire out of order.
    const due = Date.now() + (delay ? Math.random() * delay.maxMs : 0);
    if (queue) return void queue.push({ due, deliver });
    peer.queues.set(key, [{ due, deliver }]);
    this.drain(peer, key);
  }

  private drain(peer: Peer, key: string): void {
    const queue = peer.queues.get(key);
    if (!queue) return;
    while (queue.length > 0 && queue[0]!.due <= Date.now()) queue.shift()!.deliver();
    if (queue.length === 0) return void peer.queues.delete(key);
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      this.drain(peer, key);
    }, queue[0]!.due - Date.now());
    this.timers.add(timer);
  }

  // ------------------------------------------------------------------ switches

  /** Drops every socket of the namespace without a close frame. */
  dropSockets(ns: string, token?: string): void {
    for (const peer of [...this.peers]) {
      if (peer.ns !== ns || (token !== undefined && peer.token !== token)) continue;
      this.peers.delete(peer);
      peer.socket.terminate();
    }
  }

  /** The server comes back with empty journals: every socket drops. */
  restartEmpty(ns: string): void {
    this.namespaces.set(ns, emptyNamespace());
    this.dropSockets(ns);
  }

  /** A copy of the namespace's journals and delivery records. */
  saveState(ns: string): NamespaceState {
    return copyNamespace(this.ns(ns));
  }

  /** Puts a saved state back, as a server restored from a backup: every socket drops. */
  restoreState(ns: string, state: NamespaceState): void {
    this.namespaces.set(ns, copyNamespace(state));
    this.dropSockets(ns);
  }

  /** Holds outgoing messages back by up to `maxMs` each; null stops it. */
  delay(ns: string, value: DelaySwitch | null): void {
    if (value) this.delays.set(ns, value);
    else this.delays.delete(ns);
  }

  /** Refuses every push of the namespace with `code` ("account-full"); null accepts again. */
  refusePushes(ns: string, code: string | null): void {
    if (code) this.refusals.set(ns, code);
    else this.refusals.delete(ns);
  }

  /** Appends an entry sealed under a key nobody holds. */
  injectForeignPayload(ns: string, doc: string): number {
    return this.append(ns, doc, foreignPayload());
  }

  /** Pads a document's journal with copies of its entries until it holds `count` of them. */
  makeHeavy(ns: string, name: string, count: number): void {
    const doc = this.doc(ns, name);
    const source = doc.entries.map((e) => e.payload);
    if (source.length === 0) throw new Error(`no entries to copy in ${name}`);
    for (let i = 0; doc.entries.length < count; i++)
      this.append(ns, name, source[i % source.length]!);
  }

  /** Bytes of every message received from the namespace's sockets. */
  bytesReceived(ns: string): number {
    return this.received.get(ns) ?? 0;
  }

  /** Invalid messages and unsafe folds seen in the namespace. */
  breaches(ns: string): number {
    return this.breachCounts.get(ns) ?? 0;
  }

  /** The namespace's documents: clock, snapshot clock and journal length. */
  documents(ns: string): Map<string, { clock: number; snapshotClock: number; count: number }> {
    return new Map(
      [...this.ns(ns).docs].map(([name, d]) => [
        name,
        { clock: d.clock, snapshotClock: d.snapshot?.clock ?? 0, count: d.entries.length },
      ]),
    );
  }

  /** Every payload the namespace holds, snapshots included. */
  payloads(ns: string): string[] {
    return [...this.ns(ns).docs.values()].flatMap((d) => [
      ...(d.snapshot ? [d.snapshot.payload] : []),
      ...d.entries.map((e) => e.payload),
    ]);
  }

  /** Removes documents of a namespace; the number that existed. */
  dropDocs(ns: string, names: readonly string[]): number {
    const docs = this.ns(ns).docs;
    return names.filter((name) => docs.delete(name)).length;
  }

  /** Forgets a whole namespace (a deleted account). */
  dropNamespace(ns: string): number {
    const count = this.ns(ns).docs.size;
    this.namespaces.delete(ns);
    this.dropSockets(ns);
    return count;
  }

  /** Open sockets of the namespace. */
  socketCount(ns?: string): number {
    return [...this.peers].filter((p) => ns === undefined || p.ns === ns).length;
  }

  close(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    for (const peer of this.peers) peer.socket.terminate();
    this.peers.clear();
  }
}
