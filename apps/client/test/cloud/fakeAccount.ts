import type { CloudKeyEnvelope, CloudSessionResponse } from "@mivo/protocol";
import { createCloudSession } from "../../src/cloud/cloudSession";
import { keySeal } from "../../src/cloud/tokenSeal";
import { MemoryStorage } from "../fixtures/memoryStorage";
import { signUp } from "../../src/cloud/cloudApi";

// Helpers for account tests over the real fake: storage per device, and accounts made without any
// derivation where only the transport is under test (the fake keeps verifiers as sent).

const door = (): CloudKeyEnvelope => ({
  salt: "AAAAAAAAAAAAAAAAAAAAAA==",
  iterations: 600000,
  iv: "AAAAAAAAAAAAAAAA",
  wrapped: "AA==",
});

/** An account on the fake with stand-in key material, and its first session. */
export function plainAccount(server: string): Promise<CloudSessionResponse> {
  return signUp(server, {
    displayName: "Transport",
    accountSalt: "AAAAAAAAAAAAAAAAAAAAAA==",
    loginKey: "login",
    recoveryKey: "recovery",
    passwordEnvelope: door(),
    recoveryEnvelope: door(),
    deviceName: "Test device",
  });
}

/** A device's account session over its own storage, its token sealed under its own key. */
export async function cloudDevice(name: string, storage = new MemoryStorage(), key?: CryptoKey) {
  const deviceKey =
    key ??
    (await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
    ]));
  const session = createCloudSession({
    storage,
    deviceName: () => name,
    tokenSeal: keySeal(async () => deviceKey),
  });
  await session.loadCloudSession();
  return { session, storage, deviceKey };
}
