import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  clearStandaloneSessionTicket,
  noteWindowLabel,
  openNoteWindow,
  standaloneNoteId,
  standaloneSessionTicket,
  WINDOW_ERROR_EVENT,
} from "../src/host/noteWindows";
import { takeWindowSession } from "../src/host/windowSession";
import { acceptWindowGrant, initialNoteWindowSession } from "../src/shell/useNoteWindowSession";
import { installFakeHost, type FakeHost } from "./fakeHost";

let host: FakeHost;
let channels: string[];

beforeEach(() => {
  host = installFakeHost();
  channels = [];
  const Real = globalThis.BroadcastChannel;
  vi.stubGlobal(
    "BroadcastChannel",
    class extends Real {
      constructor(name: string) {
        super(name);
        channels.push(name);
      }
    },
  );
});
afterEach(() => {
  host.remove();
  vi.unstubAllGlobals();
  history.replaceState(null, "", "/");
});

function createCall() {
  return host.calls.find((c) => c.command === "plugin:webview|create_webview_window");
}

describe("note window labels", () => {
  it.each([
    ["01HZX5K9", "note-01HZX5K9"],
    ["with blank", "note-withblank"],
    ["a_b/c:d-e", "note-a_b/c:d-e"],
    ["ünï!çode?#", "note-node"],
  ])("%s → %s", (id, label) => {
    expect(noteWindowLabel(id)).toBe(label);
  });
});

describe("openNoteWindow", () => {
  it("opens a window on this page with the note and a fresh ticket, offering under it", async () => {
    history.replaceState(null, "", "/index.html?space=x#top");
    host.answers.set("plugin:window|get_all_windows", () => ["main"]);
    host.answers.set("plugin:webview|create_webview_window", () => null);
    await openNoteWindow("n 1", "  ");
    const options = createCall()?.args.options as Record<string, unknown>;
    expect(options).toMatchObject({
      label: "note-n1",
      title: "Mivo",
      width: 480,
      height: 640,
      minWidth: 320,
      minHeight: 280,
    });
    const url = new URL(String(options.url), "http://x");
    expect(url.pathname).toBe("/index.html");
    expect([...url.searchParams.keys()]).toEqual(["note", "noteSession"]);
    expect(url.searchParams.get("note")).toBe("n 1");
    expect(url.hash).toBe("");
    expect(channels).toEqual([`mivo:note-window-session:${url.searchParams.get("noteSession")}`]);
  });

  it("focuses an open window and offers nothing", async () => {
    host.answers.set("plugin:window|get_all_windows", () => ["main", "note-n1"]);
    host.answers.set("plugin:window|set_focus", () => null);
    await openNoteWindow("n1", "Title");
    expect(host.calls.map((c) => c.command)).toEqual([
      "plugin:window|get_all_windows",
      "plugin:window|set_focus",
    ]);
    expect(host.calls[1]?.args).toEqual({ label: "note-n1" });
    expect(channels).toEqual([]);
  });

  it("withdraws the offer when the host could not create the window", async () => {
    host.answers.set("plugin:window|get_all_windows", () => []);
    host.answers.set("plugin:webview|create_webview_window", () => {
      host.emit(WINDOW_ERROR_EVENT, { label: "note-n1", error: "no display" });
      throw "no display";
    });
    await expect(openNoteWindow("n1", "T")).rejects.toThrow("no display");
    const url = new URL(String((createCall()?.args.options as { url: string }).url), "http://x");
    const grant = await takeWindowSession(url.searchParams.get("noteSession")!, 300);
    expect(grant).toBeNull();
  });

  it("hands the key over to a window that asks in time", async () => {
    host.answers.set("plugin:window|get_all_windows", () => []);
    host.answers.set("plugin:webview|create_webview_window", () => null);
    await openNoteWindow("n1", "T");
    const url = new URL(String((createCall()?.args.options as { url: string }).url), "http://x");
    const grant = await takeWindowSession(url.searchParams.get("noteSession")!);
    expect(grant).toMatchObject({ granted: true, key: null });
  });
});

describe("the window's own address", () => {
  it("reads the note and the ticket, and drops only the ticket", () => {
    history.replaceState(null, "", "/index.html?note=n1&noteSession=t1&x=2#h");
    expect(standaloneNoteId()).toBe("n1");
    expect(standaloneSessionTicket()).toBe("t1");
    expect(initialNoteWindowSession()).toBe("loading");
    clearStandaloneSessionTicket();
    expect(location.pathname + location.search + location.hash).toBe("/index.html?note=n1&x=2#h");
    expect(standaloneSessionTicket()).toBeNull();
    expect(initialNoteWindowSession()).toBe("fallback");
    history.replaceState(null, "", "/index.html");
    expect(initialNoteWindowSession()).toBe("none");
  });
});

describe("acceptWindowGrant", () => {
  it("remembers the key only for the bound space", () => {
    const key = {} as CryptoKey;
    const remembered: string[] = [];
    const remember = (id: string) => void remembered.push(id);
    expect(acceptWindowGrant(null, "s1", remember)).toBe("fallback");
    expect(acceptWindowGrant({ granted: true, spaceId: "s2", key }, "s1", remember)).toBe(
      "fallback",
    );
    expect(acceptWindowGrant({ granted: true, spaceId: "s1", key: null }, "s1", remember)).toBe(
      "ready",
    );
    expect(remembered).toEqual([]);
    expect(acceptWindowGrant({ granted: true, spaceId: "s1", key }, "s1", remember)).toBe("ready");
    expect(remembered).toEqual(["s1"]);
  });
});
