import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo, Socket } from "node:net";
import { SYNC_PATH } from "@mivo/protocol";
import { WebSocketServer } from "ws";
import { AccountService } from "./accounts";
import { CORS_HEADERS, HttpError, bearerToken, writeAnswer } from "./http";
import { PublishingService } from "./publishing";
import { SyncHub, type DelaySwitch, type NamespaceState } from "./syncHub";

// One process, one loopback origin: the health probe, the account service, the sync socket and
// publishing. Tests start it on port 0 and share it: every switch is scoped to one account or one
// hand-configured token, so parallel tests never see each other's faults.

/**
 * How a path misbehaves: a status (with a text page in place of JSON when `page` is given, as a
 * proxy's login page answers 200), no answer at all, or headers and half a body.
 */
export type HttpFault = { status: number; page?: string } | "hang" | "stall";

export interface FakeServicesOptions {
  /** Port to listen on; 0 picks a free one. */
  port?: number;
  /** Loopback address to listen on. */
  host?: string;
  /** Log each request to stdout (the command does; tests don't). */
  verbose?: boolean;
}

/** One request as the fake saw it (never the token). */
export interface LoggedRequest {
  method: string;
  path: string;
  status: number | "upgrade" | "hang" | "stall";
  scope: string | null;
  /** The request's content type, when it had one. */
  contentType?: string;
}

export interface FakeServices {
  /** The HTTP origin, e.g. "http://127.0.0.1:41234". */
  origin: string;
  /** The sync socket's address without token, e.g. "ws://127.0.0.1:41234/sync". */
  syncUrl: string;
  port: number;
  requests: LoggedRequest[];
  accounts: AccountService;
  publishing: PublishingService;
  hub: SyncHub;
  /** The namespace a scope names: an account id, or a token (an account's or a hand-configured one). */
  namespaceOf(scope: string): string;
  restartEmpty(scope: string): void;
  saveState(scope: string): NamespaceState;
  restoreState(scope: string, state: NamespaceState): void;
  dropSockets(scope: string): void;
  /** Answers upgrades of the scope with this status (e.g. 503); null accepts again. */
  refuseUpgrades(scope: string, status: number | null): void;
  delay(scope: string, value: DelaySwitch | null): void;
  /** Makes requests whose path starts with `prefix` fail; scoped by bearer token when given. */
  failHttp(prefix: string, fault: HttpFault | null, scope?: string): void;
  /** Answers the account paths with a 404 without CORS, as a server without accounts does. */
  setNoAccounts(on: boolean): void;
  injectForeignPayload(scope: string, doc: string): number;
  makeHeavy(scope: string, doc: string, count: number): void;
  /** Refuses pushes with "account-full" (or another code); null accepts again. */
  refusePushes(scope: string, code: string | null): void;
  /** Ends a token (a revoked device): 401 on every call and upgrade, and its sockets drop. */
  revokeToken(token: string): void;
  /**
   * One device's network gone (true) or back (false): its sockets drop and its upgrades fail
   * without an answer, while the other devices of its account carry on.
   */
  cutOff(token: string, cut: boolean): void;
  /**
   * The process restarts: every socket and request is dropped and nothing listens for `downMs`;
   * journals and accounts are kept, as a server's disk keeps them. Resolves once it listens again.
   */
  restart(downMs?: number): Promise<void>;
  breaches(scope: string): number;
  close(): Promise<void>;
}

const HEALTH_PATH = "/health";

/** Starts the fake services; `close()` stops them and every timer they hold. */
export async function startFakeServices(options: FakeServicesOptions = {}): Promise<FakeServices> {
  const requests: LoggedRequest[] = [];
  const hub = new SyncHub();
  const upgradeRefusals = new Map<string, number>();
  const faults: { prefix: string; fault: HttpFault; ns: string | null }[] = [];
  const held = new Set<ServerResponse>();
  const cutTokens = new Set<string>();
  let noAccounts = false;

  const accounts: AccountService = new AccountService({
    tokenRevoked: (token, accountId) => hub.dropSockets(`account:${accountId}`, token),
    dropDocs: (accountId, names) => hub.dropDocs(`account:${accountId}`, names),
    dropAccount: (accountId) => ({
      documents: hub.dropNamespace(`account:${accountId}`),
      publications: publishing.dropOwner(`account:${accountId}`),
    }),
  });
  const publishing = new PublishingService((token) => {
    if (accounts.isRevoked(token)) return null;
    const account = accounts.accountOfToken(token);
    if (account) return { owner: `account:${account}`, canPublish: accounts.canPublish(account) };
    return { owner: `token:${token}`, canPublish: true };
  });

  /** The namespace of a token, or null for a revoked one. */
  function tokenNamespace(token: string): string | null {
    if (accounts.isRevoked(token)) return null;
    const account = accounts.accountOfToken(token);
    return account ? `account:${account}` : `token:${token}`;
  }

  function namespaceOf(scope: string): string {
    if (accounts.findAccount(scope)?.profile.id === scope) return `account:${scope}`;
    return tokenNamespace(scope) ?? `token:${scope}`;
  }

  function log(entry: LoggedRequest): void {
    requests.push(entry);
    if (options.verbose) console.log(`${entry.method} ${entry.path} → ${entry.status}`);
  }

  async function route(req: IncomingMessage, url: URL) {
    if (url.pathname === HEALTH_PATH && req.method === "GET")
      return { status: 200, body: { ok: true } };
    if (url.pathname.startsWith("/api/cloud/")) {
      if (noAccounts)
        return { status: 404, text: { type: "text/plain", content: "Not Found" }, bare: true };
      return (await accounts.handle(req, url)) ?? { status: 404, body: { error: "not-found" } };
    }
    return (await publishing.handle(req, url)) ?? { status: 404, body: { error: "not-found" } };
  }

  async function onRequest(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://fake.invalid");
    const method = req.method ?? "GET";
    const token = bearerToken(req);
    const ns = token ? tokenNamespace(token) : null;
    if (method === "OPTIONS") {
      res.writeHead(204, CORS_HEADERS).end();
      return log({ method, path: url.pathname, status: 204, scope: ns });
    }
    const fault = faults.find(
      (f) => url.pathname.startsWith(f.prefix) && (f.ns === null || f.ns === ns),
    );
    if (fault) {
      if (fault.fault === "hang" || fault.fault === "stall") {
        held.add(res);
        res.on("close", () => held.delete(res));
        if (fault.fault === "stall") {
          res.writeHead(200, { ...CORS_HEADERS, "content-type": "application/json" });
          res.write('{"ok":');
        }
        return log({ method, path: url.pathname, status: fault.fault, scope: ns });
      }
      const { status, page } = fault.fault;
      writeAnswer(
        res,
        page === undefined
          ? { status, body: { error: "server-error" } }
          : { status, text: { type: "text/html", content: page } },
      );
      return log({ method, path: url.pathname, status, scope: ns });
    }
    let answer;
    try {
      answer = await route(req, url);
    } catch (error) {
      answer =
        error instanceof HttpError
          ? { status: error.status, body: { error: error.code, ...error.extra } }
          : { status: 500, body: { error: "internal" } };
    }
    writeAnswer(res, answer);
    const contentType = req.headers["content-type"];
    log({
      method,
      path: url.pathname,
      status: answer.status,
      scope: ns,
      ...(contentType && { contentType }),
    });
  }

  const server = createServer((req, res) => void onRequest(req, res));
  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 * 1024 });

  server.on("upgrade", (req: IncomingMessage, socket: Socket, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://fake.invalid");
    const token = url.searchParams.get("token") ?? "";
    const ns = token ? tokenNamespace(token) : null;
    const refuse = (status: number, text: string) => {
      log({ method: "GET", path: url.pathname, status, scope: ns });
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (url.pathname !== SYNC_PATH) return refuse(404, "Not Found");
    if (cutTokens.has(token)) {
      log({ method: "GET", path: url.pathname, status: "hang", scope: ns });
      return void socket.destroy();
    }
    if (!ns) return refuse(401, "Unauthorized");
    const refused = upgradeRefusals.get(ns);
    if (refused !== undefined) return refuse(refused, "Service Unavailable");
    wss.handleUpgrade(req, socket, head, (ws) => {
      log({ method: "GET", path: url.pathname, status: "upgrade", scope: ns });
      hub.accept(ws, token, ns);
    });
  });

  const listen = (at: number) =>
    new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(at, options.host ?? "127.0.0.1", () => {
        server.off("error", reject);
        resolve();
      });
    });
  const dropEverything = () => {
    hub.close();
    for (const res of held) res.destroy();
    held.clear();
    for (const ws of wss.clients) ws.terminate();
    server.closeAllConnections();
  };
  await listen(options.port ?? 0);
  const { port, address } = server.address() as AddressInfo;
  const host = address.includes(":") ? `[${address}]` : address;

  return {
    origin: `http://${host}:${port}`,
    syncUrl: `ws://${host}:${port}${SYNC_PATH}`,
    port,
    requests,
    accounts,
    publishing,
    hub,
    namespaceOf,
    restartEmpty: (scope) => hub.restartEmpty(namespaceOf(scope)),
    saveState: (scope) => hub.saveState(namespaceOf(scope)),
    restoreState: (scope, state) => hub.restoreState(namespaceOf(scope), state),
    dropSockets: (scope) => hub.dropSockets(namespaceOf(scope)),
    refuseUpgrades(scope, status) {
      if (status === null) upgradeRefusals.delete(namespaceOf(scope));
      else upgradeRefusals.set(namespaceOf(scope), status);
    },
    delay: (scope, value) => hub.delay(namespaceOf(scope), value),
    failHttp(prefix, fault, scope) {
      const ns = scope === undefined ? null : namespaceOf(scope);
      const at = faults.findIndex((f) => f.prefix === prefix && f.ns === ns);
      if (at >= 0) faults.splice(at, 1);
      if (fault) faults.unshift({ prefix, fault, ns });
    },
    setNoAccounts(on) {
      noAccounts = on;
    },
    injectForeignPayload: (scope, doc) => hub.injectForeignPayload(namespaceOf(scope), doc),
    makeHeavy: (scope, doc, count) => hub.makeHeavy(namespaceOf(scope), doc, count),
    refusePushes: (scope, code) => hub.refusePushes(namespaceOf(scope), code),
    revokeToken(token) {
      const ns = tokenNamespace(token);
      accounts.revokeToken(token);
      if (ns) hub.dropSockets(ns, token);
    },
    cutOff(token, cut) {
      if (!cut) return void cutTokens.delete(token);
      cutTokens.add(token);
      const ns = tokenNamespace(token);
      if (ns) hub.dropSockets(ns, token);
    },
    async restart(downMs = 0) {
      const closed = new Promise<void>((resolve) => server.close(() => resolve()));
      dropEverything();
      await closed;
      await new Promise((resolve) => setTimeout(resolve, downMs));
      await listen(port);
    },
    breaches: (scope) => hub.breaches(namespaceOf(scope)),
    async close() {
      dropEverything();
      wss.close();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
