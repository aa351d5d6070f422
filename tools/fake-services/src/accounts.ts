import { randomBytes, randomUUID, timingSafeEqual } from "node:crypto";
import type { IncomingMessage } from "node:http";
import {
  CLOUD_API,
  type CloudAccountProfile,
  type CloudDevice,
  type CloudKeyEnvelope,
  type CloudKeyring,
  type CloudSessionResponse,
} from "@mivo/protocol";
import { HttpError, bearerToken, readJsonBody, requireStrings, type Answer } from "./http";

// The account service's side of the fake: it keeps, as the real one would, only verifiers and
// ciphertext. Statuses the client tells apart: a wrong verifier is 403 "invalid-credentials" (never
// 401, which signs a device out), an unknown account 404 "not-found", closed registration 403
// "registration-closed", a stale keyring 409, a bad or revoked token 401.

interface Device {
  id: string;
  name: string;
  createdAt: string;
  lastSeenAt: string;
  token: string;
}

interface Account {
  profile: CloudAccountProfile;
  accountSalt: string;
  loginKey: string;
  recoveryKey: string;
  passwordEnvelope: CloudKeyEnvelope;
  recoveryEnvelope: CloudKeyEnvelope;
  keyring: CloudKeyring | null;
  spaceIds: string[];
  devices: Map<string, Device>;
}

/** What the account side needs of the rest of the fake. */
export interface AccountHooks {
  /** A token stopped being valid: its sockets must go. */
  tokenRevoked(token: string, accountId: string): void;
  dropDocs(accountId: string, names: string[]): number;
  dropAccount(accountId: string): { documents: number; publications: number };
}

const SESSION_DAYS = 30;

function sameSecret(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

function isEnvelope(value: unknown): value is CloudKeyEnvelope {
  if (typeof value !== "object" || value === null) return false;
  const e = value as Record<string, unknown>;
  return (
    typeof e.salt === "string" &&
    typeof e.iterations === "number" &&
    typeof e.iv === "string" &&
    typeof e.wrapped === "string"
  );
}

function requireEnvelope(body: Record<string, unknown>, name: string): CloudKeyEnvelope {
  const value = body[name];
  if (!isEnvelope(value)) throw new HttpError(400, "invalid-request", { field: name });
  return value;
}

export class AccountService {
  private readonly accounts = new Map<string, Account>();
  private readonly tokens = new Map<string, { accountId: string; deviceId: string }>();
  private readonly revoked = new Set<string>();
  registrationOpen = true;

  constructor(private readonly hooks: AccountHooks) {}

  /** The account a live token belongs to, or null. */
  accountOfToken(token: string): string | null {
    return this.tokens.get(token)?.accountId ?? null;
  }

  /** Whether the token was issued and then ended. */
  isRevoked(token: string): boolean {
    return this.revoked.has(token);
  }

  /** The account's id by public handle or id. */
  findAccount(handle: string): Account | undefined {
    return (
      this.accounts.get(handle) ??
      [...this.accounts.values()].find((a) => a.profile.publicId === handle)
    );
  }

  /** Whether the account may publish. */
  canPublish(accountId: string): boolean {
    return this.accounts.get(accountId)?.profile.canPublish ?? false;
  }

  /** Sets whether the account may publish (a switch). */
  setCanPublish(accountId: string, value: boolean): void {
    const account = this.accounts.get(accountId);
    if (account) account.profile.canPublish = value;
  }

  /** Ends a token: its calls answer 401 and its sockets drop. */
  revokeToken(token: string): void {
    const owner = this.tokens.get(token);
    this.revoked.add(token);
    this.tokens.delete(token);
    if (owner) {
      this.accounts.get(owner.accountId)?.devices.delete(owner.deviceId);
      this.hooks.tokenRevoked(token, owner.accountId);
    }
  }

  private openSession(account: Account, deviceName: string): CloudSessionResponse {
    const now = new Date();
    const token = randomBytes(24).toString("base64url");
    const device: Device = {
      id: randomUUID(),
      name: deviceName,
      createdAt: now.toISOString(),
      lastSeenAt: now.toISOString(),
      token,
    };
    account.devices.set(device.id, device);
    this.tokens.set(token, { accountId: account.profile.id, deviceId: device.id });
    return {
      session: {
        token,
        expiresAt: new Date(now.getTime() + SESSION_DAYS * 86_400_000).toISOString(),
        deviceId: device.id,
      },
      account: { ...account.profile },
      passwordEnvelope: account.passwordEnvelope,
      keyring: account.keyring,
    };
  }

  private issueHandle(wanted: unknown): string {
    if (
      typeof wanted === "string" &&
      /^[a-z0-9_-]{3,32}$/i.test(wanted) &&
      !this.findAccount(wanted)
    ) {
      return wanted;
    }
    for (;;) {
      const handle = `m${Math.floor(100_000 + Math.random() * 900_000)}`;
      if (!this.findAccount(handle)) return handle;
    }
  }

  private authorised(req: IncomingMessage): { account: Account; device: Device } {
    const token = bearerToken(req);
    const owner = token ? this.tokens.get(token) : undefined;
    const account = owner && this.accounts.get(owner.accountId);
    const device = owner && account?.devices.get(owner.deviceId);
    if (!account || !device) throw new HttpError(401, "unauthorized");
    device.lastSeenAt = new Date().toISOString();
    return { account, device };
  }

  private named(handle: string | null): Account {
    const account = handle ? this.findAccount(handle) : undefined;
    if (!account) throw new HttpError(404, "not-found");
    return account;
  }

  /** Answers one request under "/api/cloud/"; null when the path is not the account service's. */
  async handle(req: IncomingMessage, url: URL): Promise<Answer | null> {
    const method = req.method ?? "GET";
    const path = url.pathname;
    const body = () => readJsonBody(req);
    if (path === CLOUD_API.salt && method === "GET") {
      const account = this.named(url.searchParams.get("account"));
      return {
        status: 200,
        body: { accountSalt: account.accountSalt, iterations: account.passwordEnvelope.iterations },
      };
    }
    if (path === CLOUD_API.recoveryEnvelope && method === "GET") {
      const account = this.named(url.searchParams.get("account"));
      return { status: 200, body: { recoveryEnvelope: account.recoveryEnvelope } };
    }
    if (path === CLOUD_API.signUp && method === "POST") return this.signUp(await body());
    if (path === CLOUD_API.signIn && method === "POST") {
      const b = await body();
      requireStrings(b, "account", "loginKey", "deviceName");
      const account = this.named(b.account as string);
      if (!sameSecret(account.loginKey, b.loginKey as string))
        throw new HttpError(403, "invalid-credentials");
      return { status: 200, body: this.openSession(account, b.deviceName as string) };
    }
    if (path === CLOUD_API.recover && method === "POST") return this.recover(await body());
    if (path === CLOUD_API.password && method === "POST") {
      const { account } = this.authorised(req);
      const b = await body();
      requireStrings(b, "accountSalt", "loginKey", "currentLoginKey");
      const envelope = requireEnvelope(b, "passwordEnvelope");
      if (!sameSecret(account.loginKey, b.currentLoginKey as string))
        throw new HttpError(403, "invalid-credentials");
      Object.assign(account, {
        accountSalt: b.accountSalt,
        loginKey: b.loginKey,
        passwordEnvelope: envelope,
      });
      return { status: 200, body: { ok: true } };
    }
    if (path === CLOUD_API.session) {
      const { account, device } = this.authorised(req);
      if (method === "GET") {
        return {
          status: 200,
          body: {
            account: account.profile,
            passwordEnvelope: account.passwordEnvelope,
            keyring: account.keyring,
            spaceIds: account.spaceIds,
          },
        };
      }
      if (method === "DELETE") {
        this.revokeToken(device.token);
        return { status: 200, body: { ok: true } };
      }
    }
    if (path === CLOUD_API.keyring) {
      const { account } = this.authorised(req);
      if (method === "GET")
        return { status: 200, body: { keyring: account.keyring, spaceIds: account.spaceIds } };
      if (method === "PUT") return this.putKeyring(account, await body());
    }
    if (path === CLOUD_API.account && method === "DELETE") {
      const { account } = this.authorised(req);
      const b = await body();
      requireStrings(b, "loginKey");
      if (!sameSecret(account.loginKey, b.loginKey as string))
        throw new HttpError(403, "invalid-credentials");
      const devices = account.devices.size;
      for (const device of [...account.devices.values()]) this.revokeToken(device.token);
      this.accounts.delete(account.profile.id);
      const { documents, publications } = this.hooks.dropAccount(account.profile.id);
      return { status: 200, body: { publications, devices, documents } };
    }
    if (path === CLOUD_API.devices || path.startsWith(`${CLOUD_API.devices}/`)) {
      return this.devices(req, method, path, body);
    }
    if (path === CLOUD_API.docs && method === "DELETE") {
      const { account } = this.authorised(req);
      const b = await body();
      if (!Array.isArray(b.docs) || !b.docs.every((d) => typeof d === "string")) {
        throw new HttpError(400, "invalid-request", { field: "docs" });
      }
      return {
        status: 200,
        body: { ok: true, dropped: this.hooks.dropDocs(account.profile.id, b.docs) },
      };
    }
    return null;
  }

  private signUp(b: Record<string, unknown>): Answer {
    if (!this.registrationOpen) throw new HttpError(403, "registration-closed");
    requireStrings(b, "displayName", "accountSalt", "loginKey", "recoveryKey", "deviceName");
    const passwordEnvelope = requireEnvelope(b, "passwordEnvelope");
    const recoveryEnvelope = requireEnvelope(b, "recoveryEnvelope");
    const id = randomUUID();
    const account: Account = {
      profile: {
        id,
        publicId: this.issueHandle(b.publicId),
        displayName: b.displayName as string,
        createdAt: new Date().toISOString(),
        canPublish: true,
      },
      accountSalt: b.accountSalt as string,
      loginKey: b.loginKey as string,
      recoveryKey: b.recoveryKey as string,
      passwordEnvelope,
      recoveryEnvelope,
      keyring: null,
      spaceIds: [],
      devices: new Map(),
    };
    this.accounts.set(id, account);
    return { status: 200, body: this.openSession(account, b.deviceName as string) };
  }

  private recover(b: Record<string, unknown>): Answer {
    requireStrings(b, "account", "recoveryKey", "deviceName");
    const account = this.named(b.account as string);
    if (!sameSecret(account.recoveryKey, b.recoveryKey as string))
      throw new HttpError(403, "invalid-credentials");
    const given = ["accountSalt", "loginKey", "passwordEnvelope"].filter(
      (name) => b[name] !== undefined,
    );
    if (given.length === 3) {
      requireStrings(b, "accountSalt", "loginKey");
      const envelope = requireEnvelope(b, "passwordEnvelope");
      Object.assign(account, {
        accountSalt: b.accountSalt,
        loginKey: b.loginKey,
        passwordEnvelope: envelope,
      });
    } else if (given.length > 0) {
      throw new HttpError(400, "invalid-request");
    }
    return { status: 200, body: this.openSession(account, b.deviceName as string) };
  }

  private putKeyring(account: Account, b: Record<string, unknown>): Answer {
    requireStrings(b, "iv", "payload");
    if (!Number.isSafeInteger(b.baseRevision))
      throw new HttpError(400, "invalid-request", { field: "baseRevision" });
    if (!Array.isArray(b.spaceIds) || !b.spaceIds.every((s) => typeof s === "string")) {
      throw new HttpError(400, "invalid-request", { field: "spaceIds" });
    }
    const current = account.keyring?.revision ?? 0;
    if (b.baseRevision !== current) throw new HttpError(409, "stale-keyring");
    account.keyring = { revision: current + 1, iv: b.iv as string, payload: b.payload as string };
    account.spaceIds = [...(b.spaceIds as string[])];
    return { status: 200, body: { keyring: account.keyring } };
  }

  private async devices(
    req: IncomingMessage,
    method: string,
    path: string,
    body: () => Promise<Record<string, unknown>>,
  ): Promise<Answer | null> {
    const { account, device: me } = this.authorised(req);
    const id =
      path === CLOUD_API.devices
        ? null
        : decodeURIComponent(path.slice(CLOUD_API.devices.length + 1));
    const list = (): CloudDevice[] =>
      [...account.devices.values()].map((d) => ({
        id: d.id,
        name: d.name,
        createdAt: d.createdAt,
        lastSeenAt: d.lastSeenAt,
        current: d.id === me.id,
      }));
    if (id === null && method === "GET") return { status: 200, body: { devices: list() } };
    if (id === null && method === "DELETE") {
      const others = [...account.devices.values()].filter((d) => d.id !== me.id);
      for (const d of others) this.revokeToken(d.token);
      return { status: 200, body: { ok: true, count: others.length } };
    }
    if (id === null) return null;
    const device = account.devices.get(id);
    if (!device) throw new HttpError(404, "not-found");
    if (method === "PATCH") {
      const b = await body();
      requireStrings(b, "name");
      device.name = b.name as string;
      return { status: 200, body: { ok: true } };
    }
    if (method === "DELETE") {
      this.revokeToken(device.token);
      return { status: 200, body: { ok: true } };
    }
    return null;
  }
}
