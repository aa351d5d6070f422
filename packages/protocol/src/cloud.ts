// The account service's paths and message types, shared by the client and the local fake.

/** The account service's paths, each resolved against the server's origin. */
export const CLOUD_API = {
  signUp: "/api/cloud/signup",
  signIn: "/api/cloud/signin",
  salt: "/api/cloud/salt",
  session: "/api/cloud/session",
  recover: "/api/cloud/recover",
  password: "/api/cloud/password",
  keyring: "/api/cloud/keyring",
  recoveryEnvelope: "/api/cloud/recovery-envelope",
  account: "/api/cloud/account",
  devices: "/api/cloud/devices",
  docs: "/api/cloud/docs",
} as const;

/** The account master key behind one door; opaque to the server. */
export interface CloudKeyEnvelope {
  salt: string;
  iterations: number;
  iv: string;
  wrapped: string;
}

/** The two doors of an account's master key. */
export type CloudDoor = "password" | "recovery";

/** The encrypted keyring as the server stores it. */
export interface CloudKeyring {
  revision: number;
  iv: string;
  payload: string;
}

export interface CloudAccountProfile {
  id: string;
  publicId: string;
  displayName: string;
  createdAt: string;
  canPublish: boolean;
}

export interface CloudDevice {
  id: string;
  name: string;
  createdAt: string;
  lastSeenAt: string;
  current: boolean;
}

export interface CloudSession {
  token: string;
  expiresAt: string;
  deviceId: string;
}

export interface CloudSessionResponse {
  session: CloudSession;
  account: CloudAccountProfile;
  passwordEnvelope: CloudKeyEnvelope;
  keyring: CloudKeyring | null;
}

export interface CloudSignUpRequest {
  displayName: string;
  publicId?: string;
  accountSalt: string;
  loginKey: string;
  recoveryKey: string;
  passwordEnvelope: CloudKeyEnvelope;
  recoveryEnvelope: CloudKeyEnvelope;
  deviceName: string;
}

export interface CloudSignInRequest {
  account: string;
  loginKey: string;
  deviceName: string;
}

export interface CloudRecoveryRequest {
  account: string;
  recoveryKey: string;
  accountSalt?: string;
  loginKey?: string;
  passwordEnvelope?: CloudKeyEnvelope;
  deviceName: string;
}

export interface CloudPasswordChangeRequest {
  accountSalt: string;
  loginKey: string;
  currentLoginKey: string;
  passwordEnvelope: CloudKeyEnvelope;
}

export interface CloudKeyringWriteRequest {
  baseRevision: number;
  iv: string;
  payload: string;
  spaceIds: string[];
}

export interface CloudAccountDeletionRequest {
  loginKey: string;
}

export interface CloudDeviceRenameRequest {
  name: string;
}

export interface CloudDocsDeletionRequest {
  docs: string[];
}

export interface CloudSaltResponse {
  accountSalt: string;
  iterations: number;
}

export interface CloudRecoveryEnvelopeResponse {
  recoveryEnvelope: CloudKeyEnvelope;
}

export interface CloudSessionStateResponse {
  account: CloudAccountProfile;
  passwordEnvelope: CloudKeyEnvelope;
  keyring: CloudKeyring | null;
  spaceIds: string[];
}

export interface CloudKeyringResponse {
  keyring: CloudKeyring | null;
  spaceIds: string[];
}

export interface CloudKeyringWriteResponse {
  keyring: CloudKeyring;
}

export interface CloudAccountDeletionResponse {
  publications: number;
  devices: number;
  documents: number;
}

export interface CloudDevicesResponse {
  devices: CloudDevice[];
}

export interface CloudRevokeOthersResponse {
  ok: true;
  count: number;
}

export interface CloudDocsDeletionResponse {
  ok: true;
  dropped: number;
}

/** A failed call's body: the code the screens tell apart. */
export interface CloudErrorBody {
  error: string;
}
