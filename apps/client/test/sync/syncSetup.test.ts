import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { Workspace } from "@mivo/core";
import {
  SYNC_SETTINGS_KEY,
  createSyncSetup,
  readSyncSettings,
  syncTarget,
  websocketEndpoint,
  type AccountSeam,
  type SyncBinding,
} from "../../src/sync/syncSetup";
import { MemoryStorage } from "../fixtures/memoryStorage";
import { socketFactory } from "./scriptedSocket";
import { SIGNED_OUT } from "./signedOut";

const SPACE = "01HZSETUP0000000000000000A";

function account(server: string | null): AccountSeam & { checks: number } {
  const seam = {
    checks: 0,
    readCloudAccount: () => (server ? { server, token: "session" } : null),
    checkCloudSession: async () => {
      seam.checks++;
    },
    saveSpaceDocsToKeyring: async () => undefined,
  };
  return seam;
}

describe("settings and target", () => {
  it("reads settings trimmed, and anything unreadable as empty", () => {
    const storage = new MemoryStorage();
    const cases: [string | null, ReturnType<typeof readSyncSettings>][] = [
      [null, { url: "", token: "", enabled: false }],
      ["not json", { url: "", token: "", enabled: false }],
      ["[1]", { url: "", token: "", enabled: false }],
      [
        '{"url":" ws://h/sync ","token":"tok ","enabled":true}',
        { url: "ws://h/sync", token: "tok", enabled: true },
      ],
      ['{"url":"u","token":"t","enabled":"true"}', { url: "u", token: "t", enabled: false }],
    ];
    for (const [text, settings] of cases) {
      if (text === null) storage.removeItem(SYNC_SETTINGS_KEY);
      else storage.setItem(SYNC_SETTINGS_KEY, text);
      expect(readSyncSettings(storage), String(text)).toEqual(settings);
    }
  });

  it("turns an account's server into its socket address", () => {
    const cases: [string, string][] = [
      ["https://mivo.example/base/?q=1#f", "wss://mivo.example/sync"],
      ["http://127.0.0.1:8787", "ws://127.0.0.1:8787/sync"],
      ["ftp://x.example/", "ws://x.example/sync"],
    ];
    for (const [server, endpoint] of cases) expect(websocketEndpoint(server)).toBe(endpoint);
  });

  it("prefers an account session and removes hand-made settings only when they say something", () => {
    const storage = new MemoryStorage();
    const off = JSON.stringify({ enabled: false, url: "", token: "" });
    storage.setItem(SYNC_SETTINGS_KEY, off);
    expect(syncTarget(storage, account("https://a.example"))).toEqual({
      url: "wss://a.example/sync",
      token: "session",
    });
    expect(storage.getItem(SYNC_SETTINGS_KEY)).toBe(off);
    storage.setItem(SYNC_SETTINGS_KEY, JSON.stringify({ enabled: false, url: "", token: "x" }));
    syncTarget(storage, account("https://a.example"));
    expect(storage.getItem(SYNC_SETTINGS_KEY)).toBeNull();
    // Without an account: enabled, with both address and token.
    const cases: [object, boolean][] = [
      [{ enabled: true, url: "ws://127.0.0.1:1/sync", token: "t" }, true],
      [{ enabled: true, url: "ws://127.0.0.1:1/sync", token: "   " }, false],
      [{ enabled: false, url: "ws://127.0.0.1:1/sync", token: "t" }, false],
    ];
    for (const [settings, target] of cases) {
      storage.setItem(SYNC_SETTINGS_KEY, JSON.stringify(settings));
      expect(syncTarget(storage, account(null)) !== null, JSON.stringify(settings)).toBe(target);
    }
  });
});

function bound(options: { salt?: string; seam?: AccountSeam; settings?: object | null } = {}) {
  const storage = new MemoryStorage();
  if (options.settings !== null) {
    storage.setItem(
      SYNC_SETTINGS_KEY,
      JSON.stringify(
        options.settings ?? { url: "ws://127.0.0.1:9/sync", token: "tok", enabled: true },
      ),
    );
  }
  const sockets = socketFactory();
  const workspace = new Workspace(SPACE);
  const texts = new Map<string, string>();
  const loads = new Map<string, () => void>();
  const binding: SyncBinding = {
    workspace,
    activeSpaceId: () => SPACE,
    spaceEnvelope: () => (options.salt ? ({ nameSalt: options.salt } as never) : null),
    spaceKey: () => null,
    openNoteBody: (id) => {
      const md = workspace.noteText(id);
      const loaded = new Promise<void>((resolve) => loads.set(id, resolve));
      return { md, loaded, durable: async () => undefined, release: () => undefined };
    },
    rootPersistenceBarrier: async () => undefined,
    putText: (id, text) => texts.set(id, text),
    holdText: () => () => {},
    storage,
    env: { createSocket: sockets.create },
    account: options.seam ?? SIGNED_OUT,
  };
  return { setup: createSyncSetup(binding), workspace, sockets, texts, loads, storage };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the setup", () => {
  it("names documents plainly, or as 64 hex digits under an envelope, hashing each name once", async () => {
    const plain = bound();
    expect(await plain.setup.docName("root")).toBe(`${SPACE}/root`);
    expect(await plain.setup.docName("note:n1")).toBe(`${SPACE}/note:n1`);
    const hidden = bound({ salt: "salt" });
    const name = await hidden.setup.docName("note:n1");
    expect(name).toMatch(/^[0-9a-f]{64}$/);
    expect(hidden.setup.docName("note:n1")).toBe(hidden.setup.docName("note:n1"));
  });

  it("follows the root, every note, and notes added later; restarts and stops", async () => {
    const { setup, workspace, sockets } = bound();
    const first = workspace.createNote({ title: "one" });
    setup.restartSync();
    const socket = sockets.last();
    socket.open();
    await vi.waitFor(() =>
      expect(socket.of("sub").map((m) => m.doc)).toEqual([
        `${SPACE}/root`,
        `${SPACE}/note:${first.id}`,
      ]),
    );
    const later = workspace.createNote({ title: "two" });
    await vi.waitFor(() =>
      expect(socket.of("sub").map((m) => m.doc)).toContain(`${SPACE}/note:${later.id}`),
    );
    const seen: string[] = [];
    const stop = setup.subscribeSyncStatus((status) => seen.push(status));
    setup.restartSync();
    expect(socket.readyState).toBe(3);
    sockets.last().open();
    setup.stopSync();
    // The old connection's close, then the new one's states, then the stop.
    expect(seen).toEqual(["off", "connecting", "online", "off", "off"]);
    expect(setup.syncStatus()).toBe("off");
    stop();
  });

  it("opens no connection without a target", () => {
    const { setup, sockets } = bound({
      settings: { enabled: true, url: "ws://127.0.0.1:9/sync", token: " " },
    });
    setup.restartSync();
    expect(sockets.sockets).toHaveLength(0);
    expect(setup.syncStatus()).toBe("off");
  });

  it("asks the account service when an account's connection is denied", async () => {
    const seam = account("http://192.168.1.4:8787");
    const { setup } = bound({ seam });
    setup.restartSync();
    // A plain-text socket to another machine is refused before any traffic.
    expect(setup.syncStatus()).toBe("denied");
    await vi.waitFor(() => expect(seam.checks).toBe(1));
    setup.stopSync();
  });

  it("indexes text that arrives 400 ms after its last change, never before the load", async () => {
    const { setup, workspace, sockets, texts, loads } = bound();
    const note = workspace.createNote({ title: "n" });
    setup.restartSync();
    const socket = sockets.last();
    socket.open();
    await vi.waitFor(() => expect(socket.of("sub")).toHaveLength(2));
    const remote = new Y.Doc();
    remote.getText("md").insert(0, "from elsewhere");
    const { pack } = await import("../../src/sync/wire");
    const { toBase64 } = await import("@mivo/core");
    socket.receive({
      t: "update",
      doc: `${SPACE}/note:${note.id}`,
      clock: 1,
      payload: toBase64(await pack(Y.encodeStateAsUpdate(remote))),
    });
    await vi.waitFor(() => expect(loads.has(note.id)).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(texts.has(note.id)).toBe(false);
    loads.get(note.id)!();
    await vi.waitFor(() => expect(texts.get(note.id)).toBe("from elsewhere"), { timeout: 2_000 });
    setup.stopSync();
  });
});
