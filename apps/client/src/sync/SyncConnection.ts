import * as Y from "yjs";
import { decryptPayload, encryptPayload, fromBase64, toBase64 } from "@mivo/core";
import {
  encodeClientMessage,
  parseServerMessage,
  type ClientMessage,
  type ServerMessage,
  type SyncMessage,
} from "@mivo/protocol";
import {
  BACKGROUND_FOLD_LIMIT,
  SNAPSHOT_EVERY,
  advancedClock,
  entryMark,
  forgetAcceptance,
  forgetOtherSyncTargets,
  heavyJournal,
  lowerDamageFloor,
  overlapVerdict,
  readClockRecord,
  readMarkRecord,
  rememberAcceptance,
  shouldFold,
  stateReceipt,
  syncClockStorageKey,
  syncMarkStorageKey,
  wasAccepted,
  writeClockRecord,
  type KeyValueStore,
  type StateReceipt,
} from "./cursors";
import { REMOTE_ORIGIN } from "./origin";
import { applyFramed, pack, unframe, type FramedUpdate } from "./wire";

export { REMOTE_ORIGIN };

/** The connection's state, in declaration order. */
export const SYNC_STATUSES = [
  "off",
  "connecting",
  "online",
  "offline",
  "denied",
  "unreachable",
  "refused",
] as const;
export type SyncStatus = (typeof SYNC_STATUSES)[number];

/** A document with a live Yjs document on this connection. */
export interface Attached {
  doc: Y.Doc;
  handler: (update: Uint8Array, origin: unknown) => void;
  sinceSnapshot: number;
  loaded: boolean;
  ready: Promise<void>;
  durable?: () => Promise<void>;
}

/**
 * Opens a lazily followed note body when data for it arrives; `release` lets go of it once that
 * message is handled.
 */
export type Lazy = () => {
  doc: Y.Doc;
  ready?: Promise<void>;
  durable?: () => Promise<void>;
  release?: () => unknown;
};

/** What the connection needs of a WebSocket (the page's, or `ws` in Node). */
export interface SyncSocket {
  readonly readyState: number;
  send(text: string): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
}

/** Timers and time, injectable so that back-off can be tested without waiting. */
export interface SyncClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

/** The platform pieces a connection uses; each defaults to the page's own. */
export interface SyncEnvironment {
  createSocket?: (url: string) => SyncSocket;
  fetch?: typeof fetch;
  clock?: SyncClock;
  storage?: KeyValueStore;
  randomId?: () => string;
}

const OPEN = 1;
const PROBE_TIMEOUT_MS = 4_000;
const RECONNECT_MAX_MS = 30_000;
const CLOCKS_WRITE_DELAY_MS = 250;
// Enough documents under way that the engine's one queue of database work never waits for the
// page: a large space's first pull is one new database per note, made one after another there.
const PARALLEL_DOCUMENTS = 48;

const realClock: SyncClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (timer) => globalThis.clearTimeout(timer as ReturnType<typeof setTimeout>),
};

/** Whether a host is this machine: the only place plain-text sockets may go. */
export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.replace(/^\[|\]$/g, "").toLowerCase();
  return host === "localhost" || host === "::1" || /^127(\.\d{1,3}){3}$/.test(host);
}

/** A full state and its payload, as last sent. */
interface Sealed {
  state: Uint8Array;
  payload: string;
}

/** Whether two byte arrays hold the same bytes. */
export function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Payloads of one message, opened; null for one that does not open. */
type Opened = (FramedUpdate | null)[];

/** What applying a message's updates did (see `applyOpened`). */
interface Applied {
  damaged: boolean;
  count: number;
  serverState: Uint8Array | null;
}

/** A push sent and not yet acknowledged: its entry's mark, and whether it held the whole state. */
interface Pushed {
  mark: string;
  whole: boolean;
}

interface PendingReceipt {
  doc: string;
  receipt: StateReceipt;
  socket: SyncSocket;
  state: Uint8Array;
}

/** The one live link to the sync server for one address, one token and one space key. */
export class SyncConnection {
  private socket: SyncSocket | null = null;
  private readonly attached = new Map<string, Attached>();
  private readonly lazy = new Map<string, Lazy>();
  private readonly clocksKey: string;
  private readonly clocks: Record<string, number>;
  // Per document, the mark of the server entry at the cursor's clock, when known.
  private readonly marksKey: string;
  private readonly marks: Record<string, string>;
  // Documents whose cursor or mark moved here since the last write. The record is shared with
  // every other connection to the same target in this profile (a closed space being handed up
  // beside the open one, another tab): a write puts back only these, over what is stored now.
  private readonly moved = new Set<string>();
  private readonly damagedFrom = new Map<string, number>();
  private retry = 0;
  private timer: unknown = null;
  private clocksTimer: unknown = null;
  private closedByUs = false;
  private statusValue: SyncStatus = "off";
  private readonly listeners = new Set<(status: SyncStatus) => void>();
  private readonly heldListeners = new Set<(name: string, state: Uint8Array | null) => void>();
  private readonly caughtUpListeners = new Set<(name: string) => void>();
  private readonly refusalListeners = new Set<(code: string, name?: string) => void>();
  private readonly cleanups: (() => void)[] = [];
  // Messages of one document are handled strictly in order; documents run side by side (a few at a
  // time), so that a large space's first pull is not one database open after another.
  private readonly incoming = new Map<string, Promise<void>>();
  private handling = 0;
  private readonly waitingForSlot: (() => void)[] = [];
  private readonly pendingReceipts = new Map<string, PendingReceipt>();
  private readonly maintenanceReplays = new Map<string, string>();
  private backgroundOpened = 0;
  private readonly refused = new Set<string>();
  private readonly snappedAt = new Map<string, number>();
  // After a reset for a replaced server, the cursor and folds wait for the answer to the `sub`
  // from 0: per socket, the subs sent and the `sync` answers seen per document, and the number of
  // the sub whose answer ends the wait.
  private subsSent = new Map<string, number>();
  private syncsSeen = new Map<string, number>();
  private resetAnswer = new Map<string, number>();
  // Per socket: the subs made one entry before the cursor, by number, with the mark expected
  // first; and the marks of the pushes sent, in order, until their acknowledgements (null once
  // an error broke the order).
  private overlaps = new Map<string, Map<number, string>>();
  private pushedMarks = new Map<string, Pushed[] | null>();
  // Per socket and document: whether a stored receipt of the document can be this server's; true
  // at once when the entry at the cursor was handed back, otherwise once the receipt is forgotten.
  // A server that forgot its journals and has since passed the receipt's clock would else be
  // taken to hold a state it never saw. No receipt saves a push before the answer to a `sub`.
  private receiptsTrusted = new Map<string, Promise<boolean>>();
  // Per socket: the documents whose whole state the server was known to hold at some point, and
  // per document the local updates being sealed, not yet sent.
  private heldOnSocket = new Set<string>();
  private readonly sealing = new Map<string, number>();

  private readonly createSocket: (url: string) => SyncSocket;
  private readonly fetchFn: typeof fetch;
  private readonly clock: SyncClock;
  private readonly storage: KeyValueStore;
  private readonly randomId: () => string;

  constructor(
    readonly url: string,
    readonly token: string,
    readonly key: CryptoKey | null,
    env: SyncEnvironment = {},
  ) {
    this.createSocket =
      env.createSocket ?? ((address) => new WebSocket(address) as unknown as SyncSocket);
    this.fetchFn = env.fetch ?? ((...args) => fetch(...args));
    this.clock = env.clock ?? realClock;
    this.storage = env.storage ?? globalThis.localStorage;
    this.randomId = env.randomId ?? (() => crypto.randomUUID());
    this.clocksKey = syncClockStorageKey(url, token);
    forgetOtherSyncTargets(this.storage, this.clocksKey);
    this.clocks = readClockRecord(this.storage, this.clocksKey);
    this.marksKey = syncMarkStorageKey(this.clocksKey);
    this.marks = readMarkRecord(this.storage, this.marksKey);
  }

  /** The current state. */
  get status(): SyncStatus {
    return this.statusValue;
  }

  /** Calls `listener` on every change of state; returns the unsubscribe function. */
  subscribe(listener: (status: SyncStatus) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Calls `listener` whenever the server is known to hold a document's whole state as it was
   * then (`state`, encoded as `Y.encodeStateAsUpdate` does), and with null whenever the server
   * is found to have lost what it held of it; returns the unsubscribe function.
   */
  onStateHeld(listener: (name: string, state: Uint8Array | null) => void): () => void {
    this.heldListeners.add(listener);
    return () => this.heldListeners.delete(listener);
  }

  /**
   * Calls `listener` whenever the server is known to hold everything of a live document that
   * this device holds: it held the whole state once on this socket, and every local update since
   * has been acknowledged. Returns the unsubscribe function.
   */
  onCaughtUp(listener: (name: string) => void): () => void {
    this.caughtUpListeners.add(listener);
    return () => this.caughtUpListeners.delete(listener);
  }

  /**
   * Calls `listener` with the code of every refusal the server sends, and the document refused
   * when it names one (none: nothing more is proven on this socket); returns the unsubscribe
   * function.
   */
  onRefusal(listener: (code: string, name?: string) => void): () => void {
    this.refusalListeners.add(listener);
    return () => this.refusalListeners.delete(listener);
  }

  private stateHeld(name: string, state: Uint8Array | null): void {
    if (state === null) this.heldOnSocket.delete(name);
    else if (this.isOpen()) this.heldOnSocket.add(name);
    for (const listener of [...this.heldListeners]) {
      try {
        listener(name, state);
      } catch {
        // A failing listener must not stop the others nor the connection.
      }
    }
  }

  private checkCaughtUp(name: string): void {
    if (!this.heldOnSocket.has(name) || !this.attached.has(name)) return;
    if (this.pushedMarks.get(name)?.length !== 0 || (this.sealing.get(name) ?? 0) > 0) return;
    for (const listener of [...this.caughtUpListeners]) {
      try {
        listener(name);
      } catch {
        // As above.
      }
    }
  }

  /** The order of what was pushed is lost, or an update was not pushed: nothing is proven now. */
  private notHeld(name: string): void {
    this.heldOnSocket.delete(name);
  }

  /** The cursor of a document (0 when none). */
  cursor(name: string): number {
    return this.clocks[name] ?? 0;
  }

  /** The live document attached under `name`, if any. */
  attachedDoc(name: string): Y.Doc | undefined {
    return this.attached.get(name)?.doc;
  }

  /** Runs `cleanup` when the connection is closed. */
  onClose(cleanup: () => void): void {
    this.cleanups.push(cleanup);
  }

  private setStatus(value: SyncStatus): void {
    if (value === this.statusValue) return;
    this.statusValue = value;
    for (const listener of [...this.listeners]) listener(value);
  }

  private isOpen(): boolean {
    return this.socket !== null && this.socket.readyState === OPEN;
  }

  /** Sends a message; `whole` marks a push of the document's whole state. */
  private send(message: ClientMessage, whole = false): void {
    if (!this.isOpen()) return;
    this.socket!.send(encodeClientMessage(message));
    if (message.t === "push")
      this.pushedMarks.get(message.doc)?.push({ mark: entryMark(message.payload), whole });
  }

  private sendSub(name: string, since: number, requestId?: string): boolean {
    if (!this.isOpen()) return false;
    this.subsSent.set(name, (this.subsSent.get(name) ?? 0) + 1);
    this.send(
      requestId === undefined
        ? { t: "sub", doc: name, since }
        : { t: "sub", doc: name, since, requestId },
    );
    return true;
  }

  /**
   * Subscribes a live document, one entry before its cursor when the cursor's entry is known: a
   * server replaced or restored behind the cursor can by now have passed its clock, and only the
   * entry it hands back at that clock shows whose clock it is.
   */
  private subscribeFromCursor(name: string): void {
    const since = this.cursor(name);
    const mark = this.marks[name];
    if (since === 0 || mark === undefined) return void this.sendSub(name, since);
    if (!this.sendSub(name, since - 1)) return;
    let expected = this.overlaps.get(name);
    if (!expected) this.overlaps.set(name, (expected = new Map()));
    expected.set(this.subsSent.get(name)!, mark);
  }

  /** Opens the socket; nothing when one exists or the connection was closed. */
  connect(): void {
    if (this.socket || this.closedByUs) return;
    this.setStatus("connecting");
    let address: URL;
    let socket: SyncSocket;
    try {
      address = new URL(this.url);
      address.searchParams.set("token", this.token);
      // The token and, for a space without a key, the notes themselves would travel in clear.
      if (address.protocol === "ws:" && !isLoopbackHost(address.hostname)) {
        this.setStatus("denied");
        return;
      }
      socket = this.createSocket(address.toString());
    } catch {
      // An address no socket can be made for fails like any attempt, probe included.
      if (this.retry >= 2) void this.diagnose();
      if (this.statusValue !== "denied" && this.statusValue !== "unreachable")
        this.setStatus("offline");
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    this.subsSent = new Map();
    this.syncsSeen = new Map();
    this.resetAnswer = new Map();
    this.overlaps = new Map();
    this.pushedMarks = new Map([...this.attached.keys()].map((name) => [name, []]));
    this.receiptsTrusted = new Map();
    this.heldOnSocket = new Set();
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.maintenanceReplays.clear();
      this.backgroundOpened = 0;
      this.retry = 0;
      this.setStatus("online");
      for (const name of this.attached.keys()) this.subscribeFromCursor(name);
      for (const name of this.lazy.keys())
        if (!this.attached.has(name)) this.subscribeFromCursor(name);
    };
    socket.onmessage = (event) => {
      if (this.socket !== socket || typeof event.data !== "string") return;
      let message: ServerMessage;
      try {
        message = parseServerMessage(event.data);
      } catch {
        this.noteServerRefusal("invalid-message");
        return;
      }
      this.enqueue("doc" in message && message.doc !== undefined ? message.doc : "", () =>
        this.handle(message, socket),
      );
    };
    socket.onerror = () => {
      if (this.socket === socket && this.statusValue === "connecting" && this.retry >= 2)
        void this.diagnose();
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.pendingReceipts.clear();
      this.socket = null;
      if (this.closedByUs) return;
      if (this.statusValue !== "denied" && this.statusValue !== "unreachable")
        this.setStatus("offline");
      this.scheduleReconnect();
    };
  }

  private scheduleReconnect(): void {
    if (this.closedByUs || this.timer !== null) return;
    const delay = Math.min(RECONNECT_MAX_MS, 1_000 * 2 ** this.retry);
    this.retry++;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.connect();
    }, delay);
  }

  /** Asks the server's health path whether it answers at all: `denied` or `unreachable`. */
  private async diagnose(): Promise<void> {
    let probe: URL;
    try {
      probe = new URL(this.url);
      probe.protocol = probe.protocol === "wss:" ? "https:" : "http:";
      probe.pathname = "/health";
      probe.search = "";
      probe.hash = "";
    } catch {
      if (!this.closedByUs && this.statusValue !== "online") this.setStatus("unreachable");
      return;
    }
    const abort = new AbortController();
    const timer = this.clock.setTimeout(() => abort.abort(), PROBE_TIMEOUT_MS);
    try {
      const response = await this.fetchFn(probe.toString(), {
        cache: "no-store",
        signal: abort.signal,
      });
      if (!this.closedByUs && response.ok && this.statusValue !== "online")
        this.setStatus("denied");
    } catch {
      if (!this.closedByUs && this.statusValue !== "online") this.setStatus("unreachable");
    } finally {
      this.clock.clearTimeout(timer);
    }
  }

  private enqueue(key: string, task: () => Promise<void>): void {
    const next = (this.incoming.get(key) ?? Promise.resolve())
      .then(() => this.inSlot(task))
      .catch(() => {});
    this.incoming.set(key, next);
    void next.then(() => {
      if (this.incoming.get(key) === next) this.incoming.delete(key);
    });
  }

  private async inSlot(task: () => Promise<void>): Promise<void> {
    while (this.handling >= PARALLEL_DOCUMENTS)
      await new Promise<void>((wake) => this.waitingForSlot.push(wake));
    this.handling++;
    try {
      await task();
    } finally {
      this.handling--;
      this.waitingForSlot.shift()?.();
    }
  }

  /** Attaches a live document under a server name; without `ready` it counts as loaded. */
  attach(doc: Y.Doc, name: string, ready?: Promise<void>, durable?: () => Promise<void>): void {
    this.attachEntry(doc, name, ready, durable, true);
  }

  private attachEntry(
    doc: Y.Doc,
    name: string,
    ready: Promise<void> | undefined,
    durable: (() => Promise<void>) | undefined,
    subscribe: boolean,
  ): void {
    if (this.attached.has(name)) return;
    const handler = (update: Uint8Array, origin: unknown) => {
      if (origin === REMOTE_ORIGIN) return;
      const current = this.attached.get(name);
      if (current !== entry || !entry.loaded || !this.isOpen()) return;
      const socket = this.socket;
      this.sealing.set(name, (this.sealing.get(name) ?? 0) + 1);
      const sealed = () => {
        const left = (this.sealing.get(name) ?? 1) - 1;
        if (left > 0) this.sealing.set(name, left);
        else this.sealing.delete(name);
      };
      this.seal(update).then(
        (payload) => {
          sealed();
          if (this.socket === socket && this.isOpen() && this.attached.get(name) === entry) {
            this.send({ t: "push", doc: name, payload });
          } else if (this.socket === socket) this.notHeld(name);
        },
        () => {
          sealed();
          this.notHeld(name);
          this.noteServerRefusal("encode-failed", name);
        },
      );
    };
    const entry: Attached = {
      doc,
      handler,
      sinceSnapshot: 0,
      loaded: ready === undefined,
      ready: ready ?? Promise.resolve(),
      ...(durable ? { durable } : {}),
    };
    ready?.then(
      () => {
        entry.loaded = true;
      },
      () => {},
    );
    doc.on("update", handler);
    this.attached.set(name, entry);
    // A new live document is proven only by its own whole state.
    this.notHeld(name);
    if (!this.pushedMarks.has(name)) this.pushedMarks.set(name, []);
    if (subscribe) this.subscribeFromCursor(name);
  }

  /**
   * Follows a document without creating it. The creator is kept even for an attached name, so that
   * the name stays followed after its live document is detached.
   */
  attachLazy(name: string, create: Lazy): void {
    if (this.lazy.has(name)) return;
    this.lazy.set(name, create);
    if (!this.attached.has(name)) this.subscribeFromCursor(name);
  }

  /**
   * Forgets the live document and its pending receipts; a lazy subscription stays. With `flush`,
   * the state it had is offered first unless a receipt proves the server has it: an edit made on a
   * body lent for a moment (a note made from a template) would otherwise wait for the note's next
   * opening, because an empty answer never reopens a body.
   */
  detach(name: string, flush = false): void {
    const entry = this.attached.get(name);
    if (!entry) return;
    entry.doc.off("update", entry.handler);
    this.attached.delete(name);
    this.notHeld(name);
    for (const [id, pending] of this.pendingReceipts)
      if (pending.doc === name) this.pendingReceipts.delete(id);
    if (flush && entry.loaded && this.isOpen()) void this.flushDetached(name, entry.doc);
  }

  private async flushDetached(name: string, doc: Y.Doc): Promise<void> {
    const socket = this.socket;
    const state = Y.encodeStateAsUpdate(doc);
    const receipt = await stateReceipt(this.url, this.token, name, state);
    const trusted = await this.receiptsTrusted.get(name);
    if (trusted && wasAccepted(this.storage, receipt, this.cursor(name))) {
      this.stateHeld(name, state);
      return;
    }
    let payload: string;
    try {
      payload = await this.seal(state, doc);
    } catch {
      return;
    }
    if (socket === null || this.socket !== socket || !this.isOpen()) return;
    if (!receipt) return this.send({ t: "push", doc: name, payload });
    // Its acknowledgement tells the owner that the closed body's last state is held.
    const requestId = this.randomId();
    this.pendingReceipts.set(requestId, { doc: name, receipt, socket, state });
    this.send({ t: "push", doc: name, payload, requestId });
  }

  /**
   * An acknowledgement no live document waits for. It still counts, so that the next one is
   * matched with its own push; one of a closed body's last state tells that state is held.
   */
  private detachedAck(name: string, message: { clock: number; requestId?: string }): void {
    this.pushedMarks.get(name)?.shift();
    const { clock, requestId } = message;
    if (requestId === undefined) return;
    const pending = this.pendingReceipts.get(requestId);
    if (!pending || pending.doc !== name || pending.socket !== this.socket) return;
    this.pendingReceipts.delete(requestId);
    rememberAcceptance(this.storage, pending.receipt, clock);
    this.stateHeld(name, pending.state);
  }

  /** Closes for good; the owner makes a new connection. */
  close(): void {
    this.closedByUs = true;
    this.maintenanceReplays.clear();
    for (const cleanup of this.cleanups.splice(0)) {
      try {
        cleanup();
      } catch {
        // A failing cleanup must not keep the connection open.
      }
    }
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    if (this.clocksTimer !== null) this.writeClocks();
    for (const name of [...this.attached.keys()]) this.detach(name);
    const socket = this.socket;
    this.socket = null;
    this.pendingReceipts.clear();
    socket?.close();
    this.setStatus("off");
  }

  private async seal(update: Uint8Array, doc?: Y.Doc): Promise<string> {
    const frame = await pack(update, doc);
    return toBase64(this.key ? await encryptPayload(this.key, frame) : frame);
  }

  private async open(payload: string): Promise<FramedUpdate | null> {
    const bytes = fromBase64(payload);
    if (!this.key) return unframe(bytes);
    const plain = await decryptPayload(this.key, bytes);
    return plain ? unframe(plain) : null;
  }

  private noteServerRefusal(code: string, doc?: string): void {
    void code; // every code is handled alike
    if (doc !== undefined) this.refused.add(doc);
    this.setStatus("refused");
  }

  /** The server answered a message with a refusal: handled alike, told to listeners by code. */
  private serverRefused(code: string, doc?: string): void {
    this.noteServerRefusal(code, doc);
    for (const listener of [...this.refusalListeners]) {
      try {
        listener(code, doc);
      } catch {
        // A failing listener must not stop the others nor the connection.
      }
    }
  }

  private noteDamage(doc: string, clock: number): void {
    this.damagedFrom.set(doc, lowerDamageFloor(this.damagedFrom.get(doc), clock));
  }

  /** Moves the cursor; `mark` is the mark of the entry at `clock`, when known. */
  private remember(doc: string, clock: number, mark?: string): void {
    const current = this.cursor(doc);
    const next = advancedClock(current, clock, this.damagedFrom.get(doc));
    if (next === current) return;
    this.clocks[doc] = next;
    if (next === clock && mark !== undefined) this.marks[doc] = mark;
    else delete this.marks[doc];
    this.moved.add(doc);
    // Written a moment later, once for many documents: the record holds every document's cursor,
    // and writing it whole per message is quadratic over a large space; so is writing it every
    // quarter second while ten thousand notes arrive, hence the longer wait for a larger record.
    // A record that lags only makes the next catch-up ask for a little more.
    if (this.clocksTimer !== null) return;
    const entries = Object.keys(this.clocks).length;
    const delay = CLOCKS_WRITE_DELAY_MS * Math.min(20, Math.max(1, Math.ceil(entries / 500)));
    this.clocksTimer = this.clock.setTimeout(() => this.writeClocks(), delay);
  }

  private writeClocks(): void {
    if (this.clocksTimer !== null) this.clock.clearTimeout(this.clocksTimer);
    this.clocksTimer = null;
    const clocks = readClockRecord(this.storage, this.clocksKey);
    const marks = readMarkRecord(this.storage, this.marksKey);
    for (const name of this.moved) {
      if (name in this.clocks) clocks[name] = this.clocks[name]!;
      else delete clocks[name];
      if (name in this.marks) marks[name] = this.marks[name]!;
      else delete marks[name];
    }
    this.moved.clear();
    writeClockRecord(this.storage, this.clocksKey, clocks);
    writeClockRecord(this.storage, this.marksKey, marks);
  }

  /**
   * The server was restored or replaced and the cursor belongs to its previous generation: it
   * starts again from 0, and the answer to the new `sub` ends the wait (see `awaitingReplay`).
   */
  private resetCursor(name: string, requestId?: string): void {
    this.clocks[name] = 0;
    delete this.marks[name];
    this.moved.add(name);
    // At once: a record still holding the old cursor would skip the new server's entries.
    this.writeClocks();
    this.damagedFrom.delete(name);
    this.receiptsTrusted.set(name, this.forgetReceipt(name));
    this.stateHeld(name, null);
    this.sendSub(name, 0, requestId);
    this.resetAnswer.set(name, this.subsSent.get(name) ?? 0);
  }

  /** Forgets the document's receipt; whether none is left to mislead. */
  private async forgetReceipt(name: string): Promise<boolean> {
    const receipt = await stateReceipt(this.url, this.token, name, new Uint8Array());
    return receipt !== null && forgetAcceptance(this.storage, receipt);
  }

  /** Whether the document waits for the answer that proves what a replaced server holds. */
  private awaitingReplay(name: string): boolean {
    return this.resetAnswer.has(name);
  }

  private async handle(received: ServerMessage, socket: SyncSocket): Promise<void> {
    if (this.socket !== socket) return;
    let message = received;
    if (message.t === "error") {
      // An error may answer a push in place of its acknowledgement: the order is lost.
      if (message.doc === undefined) {
        for (const doc of this.pushedMarks.keys()) this.pushedMarks.set(doc, null);
        this.heldOnSocket.clear();
      } else {
        this.pushedMarks.set(message.doc, null);
        this.notHeld(message.doc);
      }
      for (const [id, pending] of this.pendingReceipts) {
        const drop =
          message.requestId !== undefined
            ? id === message.requestId
            : message.doc === undefined || pending.doc === message.doc;
        if (drop) this.pendingReceipts.delete(id);
      }
      this.serverRefused(message.message, message.doc);
      return;
    }
    const name = message.doc;
    // The server no longer holds what this device's cursor counted on: whatever the device holds
    // of the document must be offered again, even if the document is only followed.
    let forgotten = false;
    if (message.t === "sync") {
      const seen = (this.syncsSeen.get(name) ?? 0) + 1;
      this.syncsSeen.set(name, seen);
      if (this.resetAnswer.get(name) === seen) this.resetAnswer.delete(name);
      const cursor = this.cursor(name);
      const mark = this.overlaps.get(name)?.get(seen);
      let same = false;
      if (mark !== undefined) {
        this.overlaps.get(name)!.delete(seen);
        const verdict = overlapVerdict(mark, message.updates, message.journal);
        // The entry at the cursor is here already: without it, an answer with nothing new stays
        // one that never opens a document.
        if (verdict === "same") {
          same = true;
          message = { ...message, updates: message.updates.slice(1) };
        } else if (verdict === "other") {
          forgotten = true;
          if (message.clock >= cursor) this.resetCursor(name);
        }
      }
      if (message.clock < cursor) forgotten = true;
      if (!this.receiptsTrusted.has(name))
        this.receiptsTrusted.set(name, same ? Promise.resolve(true) : this.forgetReceipt(name));
    }
    let entry = this.attached.get(name);
    if (!entry && message.t === "ack") return this.detachedAck(name, message);
    const creator = this.lazy.get(name);
    let maintenance = false;
    const replay = this.maintenanceReplays.get(name);
    // Acknowledgements are no part of a replay: each must meet its own push.
    if (replay !== undefined && message.t !== "ack") {
      if (message.t !== "sync" || message.requestId !== replay) return;
      maintenance = true;
    } else if (
      !entry &&
      creator &&
      message.t === "sync" &&
      heavyJournal(message.journal) &&
      this.backgroundOpened < BACKGROUND_FOLD_LIMIT &&
      this.isOpen()
    ) {
      const requestId = this.randomId();
      this.backgroundOpened++;
      this.maintenanceReplays.set(name, requestId);
      this.sendSub(name, 0, requestId);
      return;
    }
    let opened: Opened | undefined;
    let applied: Applied | undefined;
    if (creator) {
      const carriesData =
        maintenance ||
        forgotten ||
        message.t === "update" ||
        (message.t === "sync" && message.updates.length > 0);
      // An empty answer never creates a document: every note database would open at every start.
      if (!entry && !carriesData) return;
      // A note's first data is opened before its body is made and applied as the body opens:
      // its store then writes it as it creates the body's database.
      if (!entry && message.t === "sync") {
        opened = await this.openAll(message.updates);
        if (this.socket !== socket) return;
        entry = this.attached.get(name);
      }
      // Called every time: a root update can recreate the note's sub-document, and writing into a
      // discarded instance would lose the text.
      const created = creator();
      if (!entry || entry.doc !== created.doc) {
        this.detach(name);
        // A first document made for a `sync` needs no catch-up of its own: that answer is it. Any
        // other gets a fresh `sub`: a replaced document may lack what its predecessor held.
        const answered = !entry && message.t === "sync";
        this.attachEntry(created.doc, name, created.ready, created.durable, !answered);
        if (answered && opened && created.doc.store.clients.size === 0)
          applied = this.applyOpened(created.doc, opened);
      }
      entry = this.attached.get(name);
      // Held for this message alone: a body nobody shows may close again afterwards.
      try {
        if (entry)
          await this.handleAttached(message, socket, name, entry, maintenance, opened, applied);
      } finally {
        void created.release?.();
      }
      return;
    }
    if (entry) await this.handleAttached(message, socket, name, entry, maintenance);
  }

  private async handleAttached(
    message: Exclude<ServerMessage, { t: "error" }>,
    socket: SyncSocket,
    name: string,
    entry: Attached,
    maintenance: boolean,
    opened?: Opened,
    applied?: Applied,
  ): Promise<void> {
    try {
      await entry.ready;
    } catch {
      return;
    }
    if (this.socket !== socket) return;
    if (this.attached.get(name) !== entry) {
      if (message.t === "ack") return this.detachedAck(name, message);
      return this.abandon(name);
    }
    if (message.t === "sync")
      await this.handleSync(name, entry, message, socket, maintenance, opened, applied);
    else if (message.t === "update")
      await this.handleUpdate(name, entry, message.clock, message.payload);
    else this.handleAck(name, entry, message.clock, message.requestId);
  }

  /**
   * A message for a live document detached or replaced while it was handled goes nowhere: its
   * store no longer writes what it would apply. A replacement's own `sub` brings it again; a
   * document now only followed is asked again, so that its data opens it. A background replay
   * that waited for it is over.
   */
  private abandon(name: string): void {
    this.maintenanceReplays.delete(name);
    if (!this.attached.has(name)) this.subscribeFromCursor(name);
  }

  private async openAll(payloads: readonly string[]): Promise<Opened> {
    // Side by side: decryption and inflation run off this thread.
    return Promise.all(payloads.map((payload) => this.open(payload).catch(() => null)));
  }

  /**
   * Applies opened updates as one transaction, in order. A document that held nothing before
   * (a body made for this answer) holds only what the server sent: its state then comes back.
   */
  private applyOpened(doc: Y.Doc, opened: Opened): Applied {
    let damaged = opened.includes(null);
    const updates = opened.filter((update): update is FramedUpdate => update !== null);
    const empty = doc.store.clients.size === 0;
    try {
      Y.transact(
        doc,
        () => {
          // One update that does not apply must not keep the others out.
          for (const update of updates) {
            try {
              applyFramed(doc, update, REMOTE_ORIGIN);
            } catch {
              damaged = true;
            }
          }
        },
        REMOTE_ORIGIN,
      );
    } catch {
      damaged = true;
    }
    const serverState = empty && doc.store.clients.size > 0 ? Y.encodeStateAsUpdate(doc) : null;
    return { damaged, count: updates.length, serverState };
  }

  private async handleSync(
    name: string,
    entry: Attached,
    message: SyncMessage,
    socket: SyncSocket,
    maintenance: boolean,
    opened?: Opened,
    applied?: Applied,
  ): Promise<void> {
    if (message.clock < this.cursor(name)) this.resetCursor(name, message.requestId);
    let result: Applied;
    if (applied) {
      // Applied as the body opened, before its store loaded: what the store had on disk, or a key
      // typed meanwhile, makes it a state the server never saw, to be offered.
      const held =
        applied.serverState !== null &&
        sameBytes(Y.encodeStateAsUpdate(entry.doc), applied.serverState);
      result = { ...applied, serverState: held ? applied.serverState : null };
    } else {
      const updates = opened ?? (await this.openAll(message.updates));
      if (this.socket !== socket) return;
      if (this.attached.get(name) !== entry) return this.abandon(name);
      // Taken right before and after the transaction: a key typed meanwhile counts.
      result = this.applyOpened(entry.doc, updates);
    }
    let damaged = result.damaged;
    const serverState = result.serverState;
    if (!damaged && entry.durable) {
      try {
        await entry.durable();
      } catch {
        damaged = true;
      }
    }
    if (damaged) {
      this.noteDamage(name, this.cursor(name) + 1);
      this.noteServerRefusal("incomplete-replay", name);
      if (maintenance) this.maintenanceReplays.delete(name);
      // Offline edits still go up: only the cursor and the fold wait for a whole replay.
      if (this.socket === socket)
        await this.pushUnconfirmedState(name, entry, message.clock, { certify: false });
      return;
    }
    if (this.awaitingReplay(name)) {
      // Nothing of the new server has arrived yet: push, but neither trust nor certify its clock.
      await this.pushUnconfirmedState(name, entry, message.clock, { certify: false });
      return;
    }
    this.damagedFrom.delete(name);
    const last = message.updates[message.updates.length - 1];
    this.remember(name, message.clock, last === undefined ? undefined : entryMark(last));
    entry.sinceSnapshot += result.count;
    if (maintenance) {
      this.maintenanceReplays.delete(name);
      entry.sinceSnapshot = Math.max(entry.sinceSnapshot, SNAPSHOT_EVERY);
    }
    let pushed: Sealed | null = null;
    if (serverState) {
      await this.certifyServerState(name, entry, serverState, message.clock);
    } else {
      pushed = await this.pushUnconfirmedState(name, entry, message.clock);
    }
    if (this.socket === socket) {
      await this.maybeSnapshot(
        name,
        true,
        maintenance ? message.clock : undefined,
        pushed,
        message.journal?.count,
      );
    }
  }

  /**
   * Records that the server holds the document's state as it is: everything in it came from the
   * server at `clock`, so the next catch-up need not offer it back.
   */
  private async certifyServerState(
    name: string,
    entry: Attached,
    state: Uint8Array,
    clock: number,
  ): Promise<void> {
    const receipt = await stateReceipt(this.url, this.token, name, state);
    // A forgetting of older receipts still under way (a new socket's first answer) would else
    // delete this one once it is written, and the next catch-up would push the state again.
    await this.receiptsTrusted.get(name);
    if (receipt && this.attached.get(name) === entry) {
      rememberAcceptance(this.storage, receipt, clock);
      this.stateHeld(name, state);
      this.checkCaughtUp(name);
    }
  }

  private async handleUpdate(
    name: string,
    entry: Attached,
    clock: number,
    payload: string,
  ): Promise<void> {
    const socket = this.socket;
    let update: FramedUpdate | null;
    try {
      update = await this.open(payload);
    } catch {
      this.noteDamage(name, clock);
      this.noteServerRefusal("incomplete-replay", name);
      return;
    }
    if (this.socket !== socket) return;
    if (this.attached.get(name) !== entry) return this.abandon(name);
    if (update) {
      try {
        applyFramed(entry.doc, update, REMOTE_ORIGIN);
        if (entry.durable) await entry.durable();
      } catch {
        this.noteDamage(name, clock);
        this.noteServerRefusal("incomplete-replay", name);
        return;
      }
      if (!this.awaitingReplay(name)) this.remember(name, clock, entryMark(payload));
    } else {
      this.noteDamage(name, clock);
    }
    entry.sinceSnapshot += 1;
    await this.maybeSnapshot(name);
  }

  private handleAck(name: string, entry: Attached, clock: number, requestId?: string): void {
    const pushed = this.pushedMarks.get(name);
    const acknowledged = pushed?.shift();
    const mark = acknowledged?.mark;
    if (acknowledged?.whole) this.heldOnSocket.add(name);
    if (requestId !== undefined) {
      const pending = this.pendingReceipts.get(requestId);
      if (pending && pending.doc === name && pending.socket === this.socket) {
        rememberAcceptance(this.storage, pending.receipt, clock);
        this.pendingReceipts.delete(requestId);
        this.stateHeld(name, pending.state);
      }
    } else {
      for (const [id, pending] of this.pendingReceipts)
        if (pending.doc === name) this.pendingReceipts.delete(id);
    }
    this.refused.delete(name);
    if (this.statusValue === "refused" && this.refused.size === 0) this.setStatus("online");
    this.checkCaughtUp(name);
    if (this.awaitingReplay(name)) return;
    this.remember(name, clock, mark);
    entry.sinceSnapshot += 1;
    void this.maybeSnapshot(name);
  }

  /** Offers the document's full state unless a receipt proves the server has it. */
  private async pushUnconfirmedState(
    name: string,
    entry: Attached,
    serverClock: number,
    { certify = true }: { certify?: boolean } = {},
  ): Promise<Sealed | null> {
    if (!this.isOpen()) return null;
    const socket = this.socket!;
    const state = Y.encodeStateAsUpdate(entry.doc);
    const receipt = certify ? await stateReceipt(this.url, this.token, name, state) : null;
    const trusted = receipt !== null && (await this.receiptsTrusted.get(name));
    if (trusted && wasAccepted(this.storage, receipt, serverClock)) {
      this.stateHeld(name, state);
      this.checkCaughtUp(name);
      return null;
    }
    let payload: string;
    try {
      payload = await this.seal(state, entry.doc);
    } catch {
      return null;
    }
    if (this.socket !== socket || !this.isOpen() || this.attached.get(name) !== entry) return null;
    if (receipt) {
      const requestId = this.randomId();
      this.pendingReceipts.set(requestId, { doc: name, receipt, socket, state });
      this.send({ t: "push", doc: name, payload, requestId }, true);
    } else {
      this.send({ t: "push", doc: name, payload }, true);
    }
    return { state, payload };
  }

  /** Folds the server's journal into a snapshot at the cursor when the policy says so. */
  private async maybeSnapshot(
    name: string,
    reconnected = false,
    replayClock?: number,
    justPushed?: Sealed | null,
    journalCount?: number,
  ): Promise<void> {
    const entry = this.attached.get(name);
    if (this.maintenanceReplays.has(name) || !entry || this.awaitingReplay(name)) return;
    const now = this.clock.now();
    const fold = shouldFold({
      loaded: entry.loaded,
      sinceSnapshot: entry.sinceSnapshot,
      reconnected,
      now,
      lastFoldAt: this.snappedAt.get(name) ?? 0,
      journalCount,
    });
    if (!fold) return;
    const clock = replayClock ?? this.cursor(name);
    if (clock <= 0) return;
    entry.sinceSnapshot = 0;
    this.snappedAt.set(name, now);
    const socket = this.socket;
    const state = Y.encodeStateAsUpdate(entry.doc);
    let payload: string;
    try {
      // The fold right after a full-state push usually covers the very same state: sealing it
      // again would double the work of a large first pull.
      payload =
        justPushed && sameBytes(justPushed.state, state)
          ? justPushed.payload
          : await this.seal(state, entry.doc);
    } catch {
      return;
    }
    if (this.socket !== socket || this.attached.get(name) !== entry) return;
    this.send({ t: "snap", doc: name, clock, payload });
    // Asked one entry before the cursor, the server now answers with this snapshot first.
    if (clock === this.cursor(name) && this.isOpen()) {
      const mark = entryMark(payload);
      this.marks[name] = mark;
      this.moved.add(name);
      const marks = readMarkRecord(this.storage, this.marksKey);
      marks[name] = mark;
      writeClockRecord(this.storage, this.marksKey, marks);
    }
  }
}
