import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createWindowSessionTicket,
  offerWindowSession,
  takeWindowSession,
  TAKE_MS,
} from "../src/host/windowSession";
import { decryptPayload, sealPayloadNow } from "@mivo/core";
import { newHeldKey } from "./idbKit";

// Real BroadcastChannels deliver on later turns of the event loop; only the timers are fake.
async function settle(): Promise<void> {
  for (let i = 0; i < 8; i++) await new Promise((resolve) => setImmediate(resolve));
}

const CHANNEL = "mivo:note-window-session:";

function listenTo(ticket: string): { channel: BroadcastChannel; seen: unknown[] } {
  const channel = new BroadcastChannel(CHANNEL + ticket);
  const seen: unknown[] = [];
  channel.onmessage = (event) => seen.push(event.data);
  return { channel, seen };
}

let open: BroadcastChannel[] = [];
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  for (const channel of open) channel.close();
  open = [];
  vi.useRealTimers();
});

async function aesKey(): Promise<CryptoKey> {
  return crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt"]);
}

async function grantFor(key: CryptoKey | null) {
  const ticket = createWindowSessionTicket();
  offerWindowSession(ticket, "space-1", key);
  const taking = takeWindowSession(ticket);
  await settle();
  return taking;
}

describe("the key hand-off", () => {
  it("hands the key over by structured clone, able to seal at once, and a keyless space with key null", async () => {
    const key = await newHeldKey();
    const grant = await grantFor(key);
    expect(grant).toMatchObject({ granted: true, spaceId: "space-1" });
    expect(grant?.key).toBeInstanceOf(CryptoKey);
    expect(grant?.key?.extractable).toBe(false);
    // What the new window seals as it closes opens under the opener's key.
    const sealed = sealPayloadNow(grant!.key!, new Uint8Array([1, 2, 3]));
    expect(await decryptPayload(key, sealed)).toEqual(new Uint8Array([1, 2, 3]));
    expect(await grantFor(null)).toMatchObject({ granted: true, spaceId: "space-1", key: null });
  });

  it("hands over no key whose bytes do not come with it: the window asks for the password", async () => {
    const grant = await grantFor(await aesKey());
    expect(grant).toMatchObject({ granted: true, spaceId: "space-1", key: null });
  });

  it("answers two requests with one grant, then closes", async () => {
    const ticket = createWindowSessionTicket();
    offerWindowSession(ticket, "space-1", null);
    const asker = listenTo(ticket);
    open.push(asker.channel);
    asker.channel.postMessage({ type: "request", ticket });
    asker.channel.postMessage({ type: "request", ticket });
    await settle();
    vi.advanceTimersByTime(0);
    asker.channel.postMessage({ type: "request", ticket });
    await settle();
    const grants = asker.seen.filter((m) => (m as { type: string }).type === "grant");
    expect(grants).toHaveLength(1);
  });

  it("ignores foreign messages on both sides", async () => {
    const ticket = createWindowSessionTicket();
    const taking = takeWindowSession(ticket);
    const other = listenTo(ticket);
    open.push(other.channel);
    for (const message of [
      "grant",
      null,
      { type: "grant", ticket: "another", granted: true, spaceId: "s" },
      { type: "grant", ticket, granted: "true", spaceId: "s" },
      { type: "grant", ticket, granted: true, spaceId: 7 },
      { type: "request", ticket: "another" },
    ]) {
      other.channel.postMessage(message);
    }
    await settle();
    // The offer for another ticket never hears these; the taker never takes them.
    vi.advanceTimersByTime(TAKE_MS);
    await expect(taking).resolves.toBeNull();
    expect(other.seen.some((m) => (m as { type?: string })?.type === "grant")).toBe(false);
  });

  it("gives null when the waiting time is over and nobody offers, and an offer past 10,000 ms answers nothing", async () => {
    const ticket = createWindowSessionTicket();
    offerWindowSession(ticket, "space-1", null);
    vi.advanceTimersByTime(10_000);
    let settled = false;
    const taking = takeWindowSession(ticket).then((grant) => {
      settled = true;
      return grant;
    });
    await settle();
    vi.advanceTimersByTime(TAKE_MS - 1);
    await settle();
    expect(settled).toBe(false);
    vi.advanceTimersByTime(1);
    await expect(taking).resolves.toBeNull();
  });

  it("withdraws an offer whose key cannot be cloned instead of throwing", async () => {
    const ticket = createWindowSessionTicket();
    const uncloneable = (() => {}) as unknown as CryptoKey;
    offerWindowSession(ticket, "space-1", uncloneable);
    const taking = takeWindowSession(ticket);
    await settle();
    vi.advanceTimersByTime(300);
    await settle();
    vi.advanceTimersByTime(TAKE_MS - 300);
    await expect(taking).resolves.toBeNull();
  });

  it("withdraws at once when asked", async () => {
    const ticket = createWindowSessionTicket();
    const withdraw = offerWindowSession(ticket, "space-1", null);
    withdraw();
    withdraw();
    const taking = takeWindowSession(ticket);
    await settle();
    vi.advanceTimersByTime(TAKE_MS);
    await expect(taking).resolves.toBeNull();
  });
});
