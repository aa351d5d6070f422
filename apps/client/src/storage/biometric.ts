import { readStored, removeStored, writeStored } from "./pageStorage";

/** The answer of a fingerprint request: the kept secret, or why there is none. */
export type BiometricResult =
  { ok: true; value: string } | { ok: false; value: "cancel" | "error" | "none" | "invalidated" };

/** The mobile host's fingerprint store, a page global present only inside that host. */
export interface MivoBiometricBridge {
  available(): boolean;
  has(slot: string): boolean;
  forget(slot: string): void;
  save(slot: string, secret: string, requestId: string, title: string, cancelLabel: string): void;
  open(slot: string, requestId: string, title: string, cancelLabel: string): void;
}

declare global {
  var MivoBiometric: MivoBiometricBridge | undefined;
  var __mivoBiometric: ((message: unknown) => void) | undefined;
}

const DECLINED_PREFIX = "mivo:biometricDeclined:";
const FAILURES = new Set(["cancel", "error", "none", "invalidated"]);

const pending = new Map<string, (result: BiometricResult) => void>();
let lastRequestId = 0;

function bridge(): MivoBiometricBridge | null {
  const candidate = globalThis.MivoBiometric;
  return typeof candidate === "object" && candidate !== null ? candidate : null;
}

// The host's message is outside data: anything not shaped as a result counts as an error.
function toResult(message: Record<string, unknown>): BiometricResult {
  if (message.ok === true && typeof message.value === "string")
    return { ok: true, value: message.value };
  if (message.ok === false && typeof message.value === "string" && FAILURES.has(message.value)) {
    return { ok: false, value: message.value as "cancel" | "error" | "none" | "invalidated" };
  }
  return { ok: false, value: "error" };
}

// Settles the pending request named by the host's message; other messages are ignored.
function receiveBiometricAnswer(message: unknown): void {
  if (typeof message !== "object" || message === null) return;
  const answer = message as Record<string, unknown>;
  if (typeof answer.id !== "string") return;
  const settle = pending.get(answer.id);
  if (settle === undefined) return;
  pending.delete(answer.id);
  settle(toResult(answer));
}

globalThis.__mivoBiometric = receiveBiometricAnswer;

function request(call: (host: MivoBiometricBridge, id: string) => void): Promise<BiometricResult> {
  const host = bridge();
  if (host === null) return Promise.resolve({ ok: false, value: "none" });
  const id = String(++lastRequestId);
  return new Promise((resolve) => {
    pending.set(id, resolve);
    try {
      call(host, id);
    } catch {
      pending.delete(id);
      resolve({ ok: false, value: "error" });
    }
  });
}

/** Whether the host can keep a secret behind a fingerprint. */
export function biometricAvailable(): boolean {
  try {
    return bridge()?.available() === true;
  } catch {
    return false;
  }
}

/** Whether a secret is kept for the slot. */
export function biometricStored(slot: string): boolean {
  try {
    return bridge()?.has(slot) === true;
  } catch {
    return false;
  }
}

/** Drops the secret kept for the slot; failures are ignored. */
export function forgetBiometric(slot: string): void {
  try {
    bridge()?.forget(slot);
  } catch {
    // Nothing to do: the next open will fail and ask for the password.
  }
}

/** Asks the host to keep the secret behind a fingerprint. */
export function rememberWithBiometric(
  slot: string,
  secret: string,
  title: string,
  cancelLabel: string,
): Promise<BiometricResult> {
  return request((host, id) => host.save(slot, secret, id, title, cancelLabel));
}

/** Asks the host for the secret kept for the slot, behind a fingerprint. */
export function openWithBiometric(
  slot: string,
  title: string,
  cancelLabel: string,
): Promise<BiometricResult> {
  return request((host, id) => host.open(slot, id, title, cancelLabel));
}

/** Whether the person declined fingerprint unlock for the slot on this device. */
export function biometricDeclined(slot: string): boolean {
  return readStored(DECLINED_PREFIX + slot) === "1";
}

/** Records or clears the refusal; a failure only means being asked again. */
export function setBiometricDeclined(slot: string, declined: boolean): void {
  try {
    if (declined) writeStored(DECLINED_PREFIX + slot, "1");
    else removeStored(DECLINED_PREFIX + slot);
  } catch {
    // Not remembering the choice is harmless.
  }
}
