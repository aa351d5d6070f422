// Devices in one Node process, each with its own IndexedDB, key-value storage, stores and sync,
// talking to the fake server over real sockets. The engine is chosen per device by the async
// context that device's work runs in, so stores opened later (a note arriving from the server)
// still land in their own device's databases.
import "fake-indexeddb/auto";
import { AsyncLocalStorage } from "node:async_hooks";
import { IDBFactory } from "fake-indexeddb";
import { WebSocket } from "ws";
import { Workspace, type SpaceKeyEnvelope } from "@mivo/core";
import { createLocalStore, type LocalStore } from "../../src/storage/localStore";
import {
  createSyncSetup,
  SYNC_SETTINGS_KEY,
  type AccountSeam,
  type SyncSetup,
} from "../../src/sync/syncSetup";
import type { SyncSocket } from "../../src/sync/SyncConnection";
import { MemoryStorage } from "../fixtures/memoryStorage";
import { SIGNED_OUT } from "./signedOut";

const engines = new AsyncLocalStorage<IDBFactory>();

function installRouter(): void {
  const router = new Proxy({} as IDBFactory, {
    get(_target, prop) {
      const factory = engines.getStore();
      if (!factory) throw new Error("IndexedDB used outside a device");
      const value = Reflect.get(factory, prop, factory) as unknown;
      return typeof value === "function" ? value.bind(factory) : value;
    },
  });
  Object.defineProperty(globalThis, "indexedDB", {
    value: router,
    configurable: true,
    writable: true,
  });
}
installRouter();

export const SPACE = "01HZSYNC00000000000000000A";

export interface DeviceOptions {
  url: string;
  token: string;
  key?: CryptoKey | null;
  envelope?: SpaceKeyEnvelope | null;
  /** Another device's storage and databases: the same device started again. */
  from?: Device;
  /** Start with sync off (a reload with no target). */
  noSync?: boolean;
  /** An account session to sync as, in place of hand-made settings. */
  account?: AccountSeam;
  /** The space the device holds; `SPACE` unless told. */
  spaceId?: string;
}

export class Device {
  readonly texts = new Map<string, string>();
  /** Every status the device showed, in order. */
  readonly statuses: string[] = [];
  private constructor(
    readonly name: string,
    readonly engine: IDBFactory,
    readonly storage: MemoryStorage,
    readonly workspace: Workspace,
    readonly local: LocalStore,
    readonly sync: SyncSetup,
  ) {}

  static async start(name: string, options: DeviceOptions): Promise<Device> {
    const engine = options.from?.engine ?? new IDBFactory();
    const storage = options.from?.storage ?? new MemoryStorage();
    return engines.run(engine, async () => {
      const spaceId = options.spaceId ?? SPACE;
      const workspace = new Workspace(spaceId);
      const key = options.key ?? null;
      let sync: SyncSetup | null = null;
      const local = createLocalStore({
        spaceId,
        workspace,
        spaceKey: () => key,
        isSpaceLocked: () => false,
        sync: {
          stopSync: () => sync?.stopSync(),
          attachNoteToSync: (...args) => sync?.attachNoteToSync(...args),
          detachNoteFromSync: (id) => sync?.detachNoteFromSync(id),
        },
      });
      let device: Device | null = null;
      sync = createSyncSetup({
        workspace,
        activeSpaceId: () => spaceId,
        spaceEnvelope: () => options.envelope ?? null,
        spaceKey: () => key,
        openNoteBody: local.openNoteBody,
        rootPersistenceBarrier: local.rootPersistenceBarrier,
        putText: (id, text) => device?.texts.set(id, text),
        holdText: () => () => {},
        storage,
        account: options.account ?? SIGNED_OUT,
        env: { createSocket: (url) => new WebSocket(url) as unknown as SyncSocket },
      });
      device = new Device(name, engine, storage, workspace, local, sync);
      const shown = device.statuses;
      sync.subscribeSyncStatus((status) => shown.push(status));
      await local.initRootPersistence();
      if (!options.noSync) {
        if (!options.account)
          storage.setItem(
            SYNC_SETTINGS_KEY,
            JSON.stringify({ url: options.url, token: options.token, enabled: true }),
          );
        sync.restartSync();
      }
      return device;
    });
  }

  /** Runs `work` as this device (its databases). */
  run<T>(work: () => T): T {
    return engines.run(this.engine, work);
  }

  goOffline(): void {
    this.run(() => this.sync.stopSync());
  }

  goOnline(): void {
    this.run(() => this.sync.restartSync());
  }

  /** Creates a note and types its body in an editor that stays open on it. */
  createNote(title: string, body: string): Promise<string> {
    return this.run(async () => {
      const note = this.workspace.createNote({ title });
      await this.edit(note.id, body);
      return note.id;
    });
  }

  /** Types text at the start of a note in an editor that stays open on it. */
  edit(noteId: string, text: string): Promise<void> {
    return this.run(async () => {
      const { md, loaded } = this.local.openNoteBody(noteId);
      await loaded;
      md.insert(0, text);
    });
  }

  /** Inserts text with the body lent for the edit and closed after it, as a template does. */
  editLent(noteId: string, text: string): Promise<void> {
    return this.run(() => this.local.withNoteBody(noteId, (md) => md.insert(0, text)));
  }

  /** Shows the note in a view (typing `text` at its start) that then leaves it. */
  view(noteId: string, text = ""): Promise<void> {
    return this.run(async () => {
      const body = this.local.openNoteBody(noteId);
      await body.loaded;
      if (text) body.md.insert(0, text);
      await body.release();
    });
  }

  /** Closes the note's body at once. */
  closeNote(noteId: string): Promise<void> {
    return this.run(() => this.local.closeNoteBody(noteId));
  }

  /** The note's text as its store holds it. */
  text(noteId: string): Promise<string> {
    return this.run(() => this.local.withNoteBody(noteId, (md) => md.toString()));
  }

  /**
   * The note's text as the device holds it, read without opening its body for sync: the read
   * itself offers the server nothing.
   */
  read(noteId: string): Promise<string> {
    return this.run(() =>
      this.local.withNoteBody(noteId, (md) => md.toString(), { readOnly: true }),
    );
  }

  /** Every note id and its text, sorted by id. */
  async contents(): Promise<[string, string][]> {
    const ids = this.workspace
      .listNotes()
      .map((n) => n.id)
      .sort();
    const out: [string, string][] = [];
    for (const id of ids) out.push([id, await this.text(id)]);
    return out;
  }

  status(): string {
    return this.sync.syncStatus();
  }

  /** Stops sync and closes every store, as closing the page does. */
  async close(): Promise<void> {
    await this.run(async () => {
      this.sync.stopSync();
      await this.local.closeAllPersistence();
    });
  }
}

/** Waits until `check` passes, polling; fails with its last error after `ms`. */
export async function eventually(check: () => Promise<void> | void, ms = 20_000): Promise<void> {
  const end = Date.now() + ms;
  for (;;) {
    try {
      await check();
      return;
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

/** Words of random letters, the same at every run: text that deflating barely shrinks. */
export function randomWords(count: number): string {
  let seed = 20261218;
  const letter = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return String.fromCharCode(97 + (seed % 26));
  };
  return Array.from({ length: count }, () => Array.from({ length: 5 }, letter).join("")).join(" ");
}
