import {
  CLOUD_API,
  type CloudAccountDeletionRequest,
  type CloudAccountDeletionResponse,
  type CloudDevicesResponse,
  type CloudDocsDeletionResponse,
  type CloudKeyring,
  type CloudKeyringResponse,
  type CloudKeyringWriteRequest,
  type CloudPasswordChangeRequest,
  type CloudRecoveryEnvelopeResponse,
  type CloudRecoveryRequest,
  type CloudRevokeOthersResponse,
  type CloudSaltResponse,
  type CloudSession,
  type CloudSessionResponse,
  type CloudSessionStateResponse,
  type CloudSignInRequest,
  type CloudSignUpRequest,
} from "@mivo/protocol";

// The account service's transport: one request routine with its limits, and the calls. Nothing
// here knows a password or a key: every secret is derived before it reaches this file.

/** The answer of sign-up, sign-in and recovery. */
export type CloudSignInResult = CloudSessionResponse;
/** A session as the service issues it. */
export type CloudSessionState = CloudSession;

/** A failed call: the server's `error` code or one of ours, and the HTTP status (0: no answer). */
export class CloudError extends Error {
  override name = "CloudError";
  constructor(
    readonly code: string,
    readonly status: number,
  ) {
    super(code);
  }
}

export const REQUEST_LIMIT_MS = 30_000;
export const PROBE_LIMIT_MS = 5_000;
const HEALTH_PATH = "/health";

type Listener = (token: string) => void;
const rejectedListeners = new Set<Listener>();

/** Hears every 401 to a call made with a token (the token is passed); returns the unsubscriber. */
export function onSessionRejected(listener: Listener): () => void {
  rejectedListeners.add(listener);
  return () => rejectedListeners.delete(listener);
}

/** The address of a path on the server's origin: any path of the server address is dropped. */
export function callAddress(server: string, path: string): string {
  return new URL(path, `${server.replace(/\/+$/, "")}/`).toString();
}

export interface RequestOptions {
  method?: string;
  body?: unknown;
  token?: string;
}

type Record_ = Record<string, unknown>;
const isObject = (value: unknown): value is Record_ =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** Whether the server answers anything at all within 5 s (a 404 counts). */
export async function reachable(server: string): Promise<boolean> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), PROBE_LIMIT_MS);
  try {
    await fetch(callAddress(server, HEALTH_PATH), {
      mode: "no-cors",
      cache: "no-store",
      signal: abort.signal,
    });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * One call: the parsed object of a success answer, or `CloudError`. The 30 s limit covers the
 * body too: a server that sends headers and then stalls must not hang the button.
 */
export async function request(
  server: string,
  path: string,
  options: RequestOptions = {},
): Promise<Record_> {
  return (await exchange(server, path, options)).answer;
}

async function exchange(
  server: string,
  path: string,
  { method = "GET", body, token }: RequestOptions,
): Promise<{ status: number; answer: Record_ }> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REQUEST_LIMIT_MS);
  let status: number;
  let text: string;
  try {
    const headers: Record<string, string> = {};
    if (body !== undefined) headers["content-type"] = "application/json";
    if (token !== undefined) headers.authorization = `Bearer ${token}`;
    const response = await fetch(callAddress(server, path), {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: abort.signal,
    });
    status = response.status;
    text = await response.text();
  } catch {
    clearTimeout(timer);
    throw new CloudError((await reachable(server)) ? "server-without-accounts" : "offline", 0);
  }
  clearTimeout(timer);
  let parsed: unknown = undefined;
  try {
    parsed = text === "" ? undefined : JSON.parse(text);
  } catch {
    parsed = undefined;
  }
  if (status < 200 || status > 299) {
    if (token !== undefined && status === 401)
      for (const listener of [...rejectedListeners]) listener(token);
    const code = isObject(parsed) && typeof parsed.error === "string" ? parsed.error : null;
    throw new CloudError(code ?? "request-failed", status);
  }
  // A success answer counts only with the fields its callers read: a proxy's 200 page is a failure.
  if (!isObject(parsed)) throw new CloudError("request-failed", status);
  return { status, answer: parsed };
}

// ---------------------------------------------------------------- answer shapes

const str = (v: unknown): v is string => typeof v === "string";
const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isEnvelope = (v: unknown) =>
  isObject(v) && str(v.salt) && num(v.iterations) && str(v.iv) && str(v.wrapped);
/** Whether the value is a keyring as the server stores it. */
export const isCloudKeyring = (v: unknown): v is CloudKeyring =>
  isObject(v) && Number.isSafeInteger(v.revision) && str(v.iv) && str(v.payload);
const keyringOrNull = (v: unknown) => v === null || isCloudKeyring(v);
const isProfile = (v: unknown) =>
  isObject(v) && str(v.id) && str(v.publicId) && str(v.displayName) && str(v.createdAt);
const isDevice = (v: unknown) =>
  isObject(v) &&
  str(v.id) &&
  str(v.name) &&
  str(v.createdAt) &&
  str(v.lastSeenAt) &&
  typeof v.current === "boolean";
const isSignInResult = (v: Record_) =>
  isObject(v.session) &&
  str(v.session.token) &&
  str(v.session.expiresAt) &&
  str(v.session.deviceId) &&
  isProfile(v.account) &&
  isEnvelope(v.passwordEnvelope) &&
  keyringOrNull(v.keyring);
const isOk = (v: Record_) => v.ok === true;

async function call<T>(
  server: string,
  path: string,
  options: RequestOptions,
  valid: (answer: Record_) => boolean,
): Promise<T> {
  const { status, answer } = await exchange(server, path, options);
  if (!valid(answer)) throw new CloudError("request-failed", status);
  return answer as T;
}

const query = (path: string, account: string) => `${path}?account=${encodeURIComponent(account)}`;
const device = (id: string) => `${CLOUD_API.devices}/${encodeURIComponent(id)}`;

// ---------------------------------------------------------------- the calls

/** The account's salt (served to anyone who names the account). */
export function fetchAccountSalt(server: string, account: string): Promise<CloudSaltResponse> {
  return call(server, query(CLOUD_API.salt, account), {}, (a) => str(a.accountSalt));
}

export function signUp(server: string, body: CloudSignUpRequest): Promise<CloudSessionResponse> {
  return call(server, CLOUD_API.signUp, { method: "POST", body }, isSignInResult);
}

export function signIn(server: string, body: CloudSignInRequest): Promise<CloudSessionResponse> {
  return call(server, CLOUD_API.signIn, { method: "POST", body }, isSignInResult);
}

export function fetchRecoveryEnvelope(
  server: string,
  account: string,
): Promise<CloudRecoveryEnvelopeResponse> {
  return call(server, query(CLOUD_API.recoveryEnvelope, account), {}, (a) =>
    isEnvelope(a.recoveryEnvelope),
  );
}

export function recoverAccount(
  server: string,
  body: CloudRecoveryRequest,
): Promise<CloudSessionResponse> {
  return call(server, CLOUD_API.recover, { method: "POST", body }, isSignInResult);
}

export function deleteAccount(
  server: string,
  token: string,
  body: CloudAccountDeletionRequest,
): Promise<CloudAccountDeletionResponse> {
  return call(
    server,
    CLOUD_API.account,
    { method: "DELETE", body, token },
    (a) => num(a.publications) && num(a.devices) && num(a.documents),
  );
}

export function changePassword(
  server: string,
  token: string,
  body: CloudPasswordChangeRequest,
): Promise<{ ok: true }> {
  return call(server, CLOUD_API.password, { method: "POST", body, token }, isOk);
}

export function fetchSession(server: string, token: string): Promise<CloudSessionStateResponse> {
  return call(
    server,
    CLOUD_API.session,
    { token },
    (a) => isProfile(a.account) && isEnvelope(a.passwordEnvelope) && keyringOrNull(a.keyring),
  );
}

export function signOut(server: string, token: string): Promise<{ ok: true }> {
  return call(server, CLOUD_API.session, { method: "DELETE", token }, isOk);
}

export function fetchKeyring(server: string, token: string): Promise<CloudKeyringResponse> {
  return call(server, CLOUD_API.keyring, { token }, (a) => keyringOrNull(a.keyring));
}

/** A keyring write: accepted with the stored copy, or refused (409) with the winning copy or null. */
export async function putKeyring(
  server: string,
  token: string,
  body: CloudKeyringWriteRequest,
): Promise<{ ok: boolean; keyring: CloudKeyring | null }> {
  try {
    const answer = await call<{ keyring: CloudKeyring }>(
      server,
      CLOUD_API.keyring,
      { method: "PUT", body, token },
      (a) => isCloudKeyring(a.keyring),
    );
    return { ok: true, keyring: answer.keyring };
  } catch (error) {
    if (!(error instanceof CloudError) || error.status !== 409) throw error;
    const current = await fetchKeyring(server, token).then(
      (a) => a.keyring,
      () => null,
    );
    return { ok: false, keyring: current };
  }
}

export function fetchDevices(server: string, token: string): Promise<CloudDevicesResponse> {
  return call(
    server,
    CLOUD_API.devices,
    { token },
    (a) => Array.isArray(a.devices) && a.devices.every(isDevice),
  );
}

export function renameDevice(
  server: string,
  token: string,
  deviceId: string,
  name: string,
): Promise<{ ok: true }> {
  return call(server, device(deviceId), { method: "PATCH", body: { name }, token }, isOk);
}

export function revokeOtherDevices(
  server: string,
  token: string,
): Promise<CloudRevokeOthersResponse> {
  return call(
    server,
    CLOUD_API.devices,
    { method: "DELETE", token },
    (a) => isOk(a) && num(a.count),
  );
}

export function revokeDevice(
  server: string,
  token: string,
  deviceId: string,
): Promise<{ ok: true }> {
  return call(server, device(deviceId), { method: "DELETE", token }, isOk);
}

export function deleteDocs(
  server: string,
  token: string,
  docs: string[],
): Promise<CloudDocsDeletionResponse> {
  return call(
    server,
    CLOUD_API.docs,
    { method: "DELETE", body: { docs }, token },
    (a) => isOk(a) && num(a.dropped),
  );
}
