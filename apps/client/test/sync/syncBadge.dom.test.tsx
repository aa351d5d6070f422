import { describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { Workspace } from "@mivo/core";
import { SyncBadge } from "../../src/shell/SyncBadge";
import { bindPageSync, restartSync, stopSync } from "../../src/sync/pageSync";
import { SYNC_SETTINGS_KEY } from "../../src/sync/syncSetup";
import { socketFactory } from "./scriptedSocket";
import { SIGNED_OUT } from "./signedOut";

const sockets = socketFactory();
const SPACE = "01HZBADGE0000000000000000A";
const workspace = new Workspace(SPACE);
bindPageSync({
  workspace,
  activeSpaceId: () => SPACE,
  spaceEnvelope: () => null,
  spaceKey: () => null,
  openNoteBody: () => {
    throw new Error("no bodies here");
  },
  rootPersistenceBarrier: async () => undefined,
  account: SIGNED_OUT,
  putText: () => undefined,
  holdText: () => () => {},
  env: { createSocket: sockets.create },
});

describe("SyncBadge", () => {
  it("shows the connection's states while sync is on, and off otherwise", () => {
    let opened = 0;
    render(<SyncBadge onOpenSettings={() => opened++} />);
    const button = () => screen.getByRole("button");
    expect(button().getAttribute("aria-label")).toBe("Settings · Sync is off");
    expect(button().className).toContain("sync-badge-off");
    localStorage.setItem(
      SYNC_SETTINGS_KEY,
      JSON.stringify({ url: "ws://127.0.0.1:9/sync", token: "t", enabled: true }),
    );
    act(() => restartSync());
    expect(button().title).toBe("Settings · Sync: connecting…");
    act(() => sockets.last().open());
    expect(button().className).toBe(
      "icon-button settings-trigger sync-settings-trigger sync-badge-online",
    );
    expect(button().title).toBe("Settings · Sync: connected");
    act(() => sockets.last().receiveRaw("not json"));
    expect(button().title).toBe("Settings · Sync: changes are not reaching the server");
    act(() => sockets.last().close());
    expect(button().title).toBe("Settings · Sync: no connection, edits are saved on this device");
    // Settings turned off: the badge says off whatever the connection does.
    localStorage.setItem(
      SYNC_SETTINGS_KEY,
      JSON.stringify({ url: "ws://127.0.0.1:9/sync", token: "t", enabled: false }),
    );
    act(() => stopSync());
    expect(button().title).toBe("Settings · Sync is off");
    fireEvent.click(button());
    expect(opened).toBe(1);
  });
});
