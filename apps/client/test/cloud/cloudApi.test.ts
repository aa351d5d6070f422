import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import {
  CloudError,
  deleteDocs,
  fetchAccountSalt,
  fetchDevices,
  fetchKeyring,
  onSessionRejected,
  putKeyring,
  signIn,
  signOut,
} from "../../src/cloud/cloudApi";
import { plainAccount } from "./fakeAccount";
import { timerSet } from "../timers";

// The transport against the real fake over HTTP; fake timers only where a limit must pass.

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  fake.setNoAccounts(false);
  for (const prefix of [
    "/api/cloud/salt",
    "/api/cloud/keyring",
    "/api/cloud/signin",
    "/api/cloud/devices",
  ])
    fake.failHttp(prefix, null);
});

async function failure(call: Promise<unknown>): Promise<{ code: string; status: number }> {
  const error: unknown = await call.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(CloudError);
  const { code, status } = error as CloudError;
  return { code, status };
}

const keyringBody = (baseRevision: number) => ({
  baseRevision,
  iv: "AAAAAAAAAAAAAAAA",
  payload: "AA==",
  spaceIds: ["s"],
});

describe("request", () => {
  it("resolves every path at the origin and encodes the account", async () => {
    const seen = vi.spyOn(globalThis, "fetch");
    const code = await failure(fetchAccountSalt(`${fake.origin}/some/base///`, "a b&c"));
    expect(code).toEqual({ code: "not-found", status: 404 });
    expect(String(seen.mock.calls[0]![0])).toBe(`${fake.origin}/api/cloud/salt?account=a%20b%26c`);
  });

  it("tells each failure apart", async () => {
    const server = fake.origin;
    const cases: [string, () => void, { code: string; status: number }][] = [
      [
        "a 500 with a text page",
        () => fake.failHttp("/api/cloud/salt", { status: 500, page: "Internal Server Error" }),
        { code: "request-failed", status: 500 },
      ],
      [
        "an error body that is JSON null",
        () => fake.failHttp("/api/cloud/salt", { status: 502, page: "null" }),
        { code: "request-failed", status: 502 },
      ],
      [
        "a proxy's page answered 200",
        () => fake.failHttp("/api/cloud/salt", { status: 200, page: "<html>Sign in</html>" }),
        { code: "request-failed", status: 200 },
      ],
      [
        "a 200 whose JSON lacks the fields",
        () => fake.failHttp("/api/cloud/salt", { status: 200, page: '{"iterations":1}' }),
        { code: "request-failed", status: 200 },
      ],
      // Node reads the bare 404 that a browser would refuse as cross-origin.
      [
        "a server without accounts",
        () => fake.setNoAccounts(true),
        { code: "request-failed", status: 404 },
      ],
    ];
    for (const [name, arrange, expected] of cases) {
      arrange();
      expect(await failure(fetchAccountSalt(server, "anyone")), name).toEqual(expected);
      fake.failHttp("/api/cloud/salt", null);
      fake.setNoAccounts(false);
    }
    const closed = "http://127.0.0.1:9";
    expect(await failure(fetchAccountSalt(closed, "x"))).toEqual({ code: "offline", status: 0 });
  });

  it.each(["hang", "stall"] as const)(
    "gives up after 30 s when the server does %s, body included",
    async (fault) => {
      fake.failHttp("/api/cloud/salt", fault);
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const timers = vi.spyOn(globalThis, "setTimeout");
      const call = failure(fetchAccountSalt(fake.origin, "anyone"));
      // The limit starts with the request; wait until it is set before moving the clock.
      await timerSet(timers, 30_000);
      await vi.advanceTimersByTimeAsync(29_000);
      let settled = false;
      void call.then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1_000);
      // The probe that follows finds the fake answering.
      expect(await call).toEqual({ code: "server-without-accounts", status: 0 });
    },
  );

  it("tells the listeners of a 401 only for calls made with a token", async () => {
    const heard: string[] = [];
    const stop = onSessionRejected((token) => heard.push(token));
    expect(await failure(fetchKeyring(fake.origin, "revoked-token"))).toEqual({
      code: "unauthorized",
      status: 401,
    });
    fake.failHttp("/api/cloud/signin", { status: 401 });
    const body = { account: "x", loginKey: "y", deviceName: "z" };
    expect((await failure(signIn(fake.origin, body))).status).toBe(401);
    expect(heard).toEqual(["revoked-token"]);
    stop();
    // Nobody listening: the error is all there is.
    expect((await failure(fetchKeyring(fake.origin, "revoked-token"))).status).toBe(401);
    expect(heard).toHaveLength(1);
  });

  it("sends the JSON content type only with a body", async () => {
    const { session } = await plainAccount(fake.origin);
    await deleteDocs(fake.origin, session.token, ["x"]);
    await signOut(fake.origin, session.token);
    const deletes = fake.requests.filter((r) => r.method === "DELETE");
    expect(deletes.map((r) => [r.path, r.contentType])).toEqual([
      ["/api/cloud/docs", "application/json"],
      ["/api/cloud/session", undefined],
    ]);
  });
});

describe("putKeyring", () => {
  it("answers a conflict with the winning copy, or null when it cannot be fetched", async () => {
    const { session } = await plainAccount(fake.origin);
    const first = await putKeyring(fake.origin, session.token, keyringBody(0));
    expect(first).toEqual({
      ok: true,
      keyring: { revision: 1, iv: "AAAAAAAAAAAAAAAA", payload: "AA==" },
    });
    expect(await putKeyring(fake.origin, session.token, keyringBody(0))).toEqual({
      ok: false,
      keyring: first.keyring,
    });
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation((input, init) =>
      (init?.method ?? "GET") === "GET"
        ? Promise.reject(new TypeError("network down"))
        : realFetch(input, init),
    );
    expect(await putKeyring(fake.origin, session.token, keyringBody(0))).toEqual({
      ok: false,
      keyring: null,
    });
  });

  it("raises when a proxy answers the write with a page", async () => {
    const { session } = await plainAccount(fake.origin);
    fake.failHttp("/api/cloud/keyring", { status: 200, page: "<html>Proxy</html>" });
    expect(await failure(putKeyring(fake.origin, session.token, keyringBody(0)))).toEqual({
      code: "request-failed",
      status: 200,
    });
  });
});

describe("fetchDevices", () => {
  it("takes the real list and refuses one whose entries are not devices", async () => {
    const { session } = await plainAccount(fake.origin);
    const { devices } = await fetchDevices(fake.origin, session.token);
    expect(devices).toEqual([expect.objectContaining({ id: session.deviceId, current: true })]);
    const device = JSON.stringify(devices[0]);
    const bad = [
      "[null]",
      "[-1]",
      '["phone"]',
      `[${device}, {}]`,
      `[${JSON.stringify({ ...devices[0], lastSeenAt: 5 })}]`,
      `[${JSON.stringify({ ...devices[0], current: "yes" })}]`,
    ];
    for (const list of bad) {
      fake.failHttp("/api/cloud/devices", { status: 200, page: `{"devices":${list}}` });
      expect(await failure(fetchDevices(fake.origin, session.token)), list).toEqual({
        code: "request-failed",
        status: 200,
      });
    }
  });
});
