import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import {
  encodeClientMessage,
  parseServerMessage,
  type ClientMessage,
  type ServerMessage,
} from "@mivo/protocol";
import { startFakeServices, type FakeServices } from "../src/index";

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());

/** A bare protocol client: sends messages, collects what comes back. */
async function client(token: string) {
  const socket = new WebSocket(`${fake.syncUrl}?token=${encodeURIComponent(token)}`);
  const got: ServerMessage[] = [];
  const waiters: (() => void)[] = [];
  socket.on("message", (data) => {
    got.push(parseServerMessage(data.toString()));
    for (const wake of waiters.splice(0)) wake();
  });
  await new Promise<void>((resolve, reject) => {
    socket.once("open", () => resolve());
    socket.once("error", reject);
  });
  return {
    socket,
    got,
    send: (message: ClientMessage) => socket.send(encodeClientMessage(message)),
    raw: (text: string) => socket.send(text),
    /** Waits until `count` messages have arrived in all. */
    async until(count: number): Promise<ServerMessage[]> {
      while (got.length < count) await new Promise<void>((wake) => waiters.push(wake));
      return got;
    },
    close: () => socket.close(),
  };
}

let scopes = 0;
const scope = () => `tok-${++scopes}-${Math.random().toString(36).slice(2)}`;

describe("sync contract", () => {
  it("answers sub at once, acks the pusher and updates the others once each, in clock order", async () => {
    const token = scope();
    const a = await client(token);
    const b = await client(token);
    a.send({ t: "sub", doc: "d", since: 0 });
    b.send({ t: "sub", doc: "d", since: 0, requestId: "r1" });
    await a.until(1);
    await b.until(1);
    expect(a.got[0]).toEqual({
      t: "sync",
      doc: "d",
      clock: 0,
      updates: [],
      journal: { count: 0, bytes: 0 },
    });
    expect(b.got[0]).toMatchObject({ t: "sync", requestId: "r1" });
    a.send({ t: "push", doc: "d", payload: "AAAA" });
    a.send({ t: "push", doc: "d", payload: "BBBB", requestId: "p2" });
    await a.until(3);
    await b.until(3);
    expect(a.got.slice(1)).toEqual([
      { t: "ack", doc: "d", clock: 1 },
      { t: "ack", doc: "d", clock: 2, requestId: "p2" },
    ]);
    expect(b.got.slice(1)).toEqual([
      { t: "update", doc: "d", clock: 1, payload: "AAAA" },
      { t: "update", doc: "d", clock: 2, payload: "BBBB" },
    ]);
    // Clocks are per document.
    a.send({ t: "push", doc: "e", payload: "CCCC" });
    expect((await a.until(4))[3]).toEqual({ t: "ack", doc: "e", clock: 1 });
    a.close();
    b.close();
  });

  it("keeps namespaces apart: another token sees nothing", async () => {
    const a = await client(scope());
    const other = await client(scope());
    a.send({ t: "push", doc: "d", payload: "AAAA" });
    await a.until(1);
    other.send({ t: "sub", doc: "d", since: 0 });
    expect((await other.until(1))[0]).toMatchObject({ clock: 0, updates: [] });
    a.close();
    other.close();
  });

  it("replaces folded entries by the snapshot, without ack or clock move", async () => {
    const token = scope();
    const a = await client(token);
    a.send({ t: "sub", doc: "d", since: 0 });
    for (const payload of ["A1", "A2", "A3"]) a.send({ t: "push", doc: "d", payload });
    await a.until(4);
    a.send({ t: "snap", doc: "d", clock: 2, payload: "S2" });
    a.send({ t: "sub", doc: "d", since: 1 });
    const [answer] = (await a.until(5)).slice(4);
    expect(answer).toEqual({
      t: "sync",
      doc: "d",
      clock: 3,
      updates: ["S2", "A3"],
      journal: { count: 1, bytes: 2 },
    });
    a.send({ t: "sub", doc: "d", since: 2 });
    expect((await a.until(6))[5]).toMatchObject({ updates: ["A3"] });
    expect(fake.breaches(token)).toBe(0);
    a.close();
  });

  it("counts invalid messages and unsafe folds as breaches and refuses them", async () => {
    const token = scope();
    const a = await client(token);
    a.send({ t: "push", doc: "d", payload: "A1" });
    await a.until(1);
    // Entry 2 never went out to this token (it does not follow "d"): folding there would erase it.
    fake.injectForeignPayload(token, "d");
    a.send({ t: "snap", doc: "d", clock: 2, payload: "S" });
    a.send({ t: "snap", doc: "d", clock: 3, payload: "S" });
    a.raw('{"t":"push","doc":"d","payload":null}');
    a.raw("not json");
    a.send({ t: "snap", doc: "d", clock: 1, payload: "S1" });
    await a.until(5);
    expect(a.got.slice(1).map((m) => (m.t === "error" ? m.message : m.t))).toEqual([
      "invalid-snapshot",
      "invalid-snapshot",
      "invalid-message",
      "invalid-message",
    ]);
    expect(fake.breaches(token)).toBe(4);
    await expect
      .poll(() => fake.hub.documents(fake.namespaceOf(token)).get("d"))
      .toEqual({
        clock: 2,
        snapshotClock: 1,
        count: 1,
      });
    a.close();
  });

  it("keeps each document's order while delaying and interleaving documents", async () => {
    const token = scope();
    const a = await client(token);
    const b = await client(token);
    b.send({ t: "sub", doc: "x", since: 0 });
    b.send({ t: "sub", doc: "y", since: 0 });
    await b.until(2);
    fake.delay(token, { maxMs: 30 });
    for (let i = 0; i < 20; i++) {
      a.send({ t: "push", doc: "x", payload: `x${i}` });
      a.send({ t: "push", doc: "y", payload: `y${i}` });
    }
    const got = (await b.until(42)).slice(2);
    fake.delay(token, null);
    for (const doc of ["x", "y"]) {
      const clocks = got
        .filter((m) => m.t === "update" && m.doc === doc)
        .map((m) => (m as { clock: number }).clock);
      expect(clocks).toEqual(Array.from({ length: 20 }, (_, i) => i + 1));
    }
    a.close();
    b.close();
  });

  it("restarts empty, restores a saved state, refuses pushes and upgrades, drops and revokes", async () => {
    const token = scope();
    const a = await client(token);
    a.send({ t: "push", doc: "d", payload: "A1" });
    await a.until(1);
    const saved = fake.saveState(token);
    const closed = new Promise((resolve) => a.socket.once("close", resolve));
    fake.restartEmpty(token);
    await closed;
    const b = await client(token);
    b.send({ t: "sub", doc: "d", since: 0 });
    expect((await b.until(1))[0]).toMatchObject({ clock: 0, updates: [] });
    fake.restoreState(token, saved);
    const c = await client(token);
    c.send({ t: "sub", doc: "d", since: 0 });
    expect((await c.until(1))[0]).toMatchObject({ clock: 1, updates: ["A1"] });
    fake.refusePushes(token, "account-full");
    c.send({ t: "push", doc: "d", payload: "A2", requestId: "q" });
    expect((await c.until(2))[1]).toEqual({
      t: "error",
      message: "account-full",
      doc: "d",
      requestId: "q",
    });
    fake.refusePushes(token, null);
    fake.refuseUpgrades(token, 503);
    await expect(client(token)).rejects.toThrow(/503/);
    fake.refuseUpgrades(token, null);
    fake.revokeToken(token);
    await expect(client(token)).rejects.toThrow(/401/);
    c.close();
  });

  it("cuts one device off while the others carry on, and restarts keeping its journals", async () => {
    const [cut, other] = [scope(), scope()];
    const a = await client(cut);
    const b = await client(other);
    const closed = new Promise((resolve) => a.socket.once("close", resolve));
    fake.cutOff(cut, true);
    await closed;
    await expect(client(cut)).rejects.toThrow();
    b.send({ t: "push", doc: "d", payload: "B1" });
    expect((await b.until(1))[0]).toMatchObject({ t: "ack", clock: 1 });
    fake.cutOff(cut, false);
    (await client(cut)).close();

    const bClosed = new Promise((resolve) => b.socket.once("close", resolve));
    const restarted = fake.restart(200);
    await bClosed;
    await expect(fetch(`${fake.origin}/health`)).rejects.toThrow();
    await restarted;
    expect((await fetch(`${fake.origin}/health`)).status).toBe(200);
    const c = await client(other);
    c.send({ t: "sub", doc: "d", since: 0 });
    expect((await c.until(1))[0]).toMatchObject({ clock: 1, updates: ["B1"] });
    c.close();
  });

  it("serves foreign payloads and heavy journals on demand", async () => {
    const token = scope();
    const a = await client(token);
    a.send({ t: "push", doc: "d", payload: "A1" });
    await a.until(1);
    fake.injectForeignPayload(token, "d");
    fake.makeHeavy(token, "d", 70);
    a.send({ t: "sub", doc: "d", since: 0 });
    const [answer] = (await a.until(2)).slice(1);
    expect(answer).toMatchObject({ clock: 70, journal: { count: 70 } });
    a.close();
  });
});

describe("HTTP side", () => {
  const envelope = { salt: "c2FsdA==", iterations: 600000, iv: "aXY=", wrapped: "d3JhcA==" };
  const call = (path: string, init: RequestInit = {}) => fetch(`${fake.origin}${path}`, init);
  const json = (method: string, body: unknown, token?: string): RequestInit => ({
    method,
    headers: {
      "content-type": "application/json",
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    body: JSON.stringify(body),
  });

  it("answers health and preflights with CORS", async () => {
    const health = await call("/health");
    expect(health.status).toBe(200);
    expect(health.headers.get("access-control-allow-origin")).toBe("*");
    const preflight = await call("/api/cloud/session", { method: "OPTIONS" });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-headers")).toContain("authorization");
  });

  it("keeps accounts with the statuses the client tells apart", async () => {
    const signUp = {
      displayName: "Ann",
      accountSalt: "c2FsdA==",
      loginKey: "login",
      recoveryKey: "rec",
      passwordEnvelope: envelope,
      recoveryEnvelope: envelope,
      deviceName: "laptop",
    };
    const created = await call("/api/cloud/signup", json("POST", signUp));
    expect(created.status).toBe(200);
    const { session, account } = (await created.json()) as {
      session: { token: string };
      account: { publicId: string };
    };
    const cases: [string, RequestInit, number, string?][] = [
      [`/api/cloud/salt?account=${account.publicId}`, {}, 200],
      ["/api/cloud/salt?account=nobody", {}, 404, "not-found"],
      [
        "/api/cloud/signin",
        json("POST", { account: account.publicId, loginKey: "wrong", deviceName: "x" }),
        403,
        "invalid-credentials",
      ],
      [
        "/api/cloud/signin",
        json("POST", { account: "nobody", loginKey: "login", deviceName: "x" }),
        404,
        "not-found",
      ],
      [
        "/api/cloud/keyring",
        json(
          "PUT",
          { baseRevision: 0, iv: "aQ==", payload: "cA==", spaceIds: ["s"] },
          session.token,
        ),
        200,
      ],
      [
        "/api/cloud/keyring",
        json(
          "PUT",
          { baseRevision: 0, iv: "aQ==", payload: "cA==", spaceIds: ["s"] },
          session.token,
        ),
        409,
      ],
      ["/api/cloud/session", { headers: { authorization: "Bearer nope" } }, 401],
      ["/api/cloud/docs", json("DELETE", { docs: ["a", "b"] }, session.token), 200],
    ];
    for (const [path, init, status, code] of cases) {
      const res = await call(path, init);
      expect(res.status, path).toBe(status);
      if (code) expect(((await res.json()) as { error: string }).error).toBe(code);
    }
    fake.accounts.registrationOpen = false;
    const closed = await call("/api/cloud/signup", json("POST", signUp));
    fake.accounts.registrationOpen = true;
    expect([closed.status, ((await closed.json()) as { error: string }).error]).toEqual([
      403,
      "registration-closed",
    ]);
    // Signing out ends the token.
    expect(
      (
        await call("/api/cloud/session", {
          method: "DELETE",
          headers: { authorization: `Bearer ${session.token}` },
        })
      ).status,
    ).toBe(200);
    expect(
      (await call("/api/cloud/keyring", { headers: { authorization: `Bearer ${session.token}` } }))
        .status,
    ).toBe(401);
  });

  it("fails paths on demand and plays a server without accounts", async () => {
    fake.failHttp("/health", { status: 503 });
    expect((await call("/health")).status).toBe(503);
    fake.failHttp("/health", null);
    fake.failHttp("/api/cloud/salt", "hang");
    const abort = AbortSignal.timeout(300);
    await expect(call("/api/cloud/salt?account=x", { signal: abort })).rejects.toThrow();
    fake.failHttp("/api/cloud/salt", null);
    fake.setNoAccounts(true);
    const bare = await call("/api/cloud/salt?account=x");
    fake.setNoAccounts(false);
    expect(bare.status).toBe(404);
    expect(bare.headers.get("access-control-allow-origin")).toBeNull();
  });

  it("publishes pages and serves them under /p/", async () => {
    const token = scope();
    const auth = { authorization: `Bearer ${token}` };
    const posted = await call(
      "/api/published",
      json("POST", { noteId: "n1", title: "T<", html: "<p>hi</p>" }, token),
    );
    const { slug } = (await posted.json()) as { slug: string };
    expect((await call(`/api/published/${slug}`, { headers: auth })).status).toBe(200);
    const page = await call(`/p/${slug}`);
    expect(await page.text()).toContain("<p>hi</p>");
    fake.publishing.removeByModerator(slug, "spam");
    const removed = await call(`/api/published/${slug}`, { headers: auth });
    expect([removed.status, ((await removed.json()) as { reason: string }).reason]).toEqual([
      410,
      "spam",
    ]);
    expect((await call(`/api/published/${slug}`, { method: "DELETE", headers: auth })).status).toBe(
      200,
    );
    expect((await call(`/api/published/${slug}`, { method: "DELETE", headers: auth })).status).toBe(
      404,
    );
  });
});
