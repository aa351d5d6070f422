import { describe, expect, it } from "vitest";
import { decryptPayload, encryptPayload, hideDocName } from "@mivo/core";

const newKey = () =>
  crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
const bytes = (text: string) => new TextEncoder().encode(text);

describe("payload sealing", () => {
  it("writes IV, ciphertext and tag, and opens again under the same key", async () => {
    const key = await newKey();
    const plain = bytes("a note body");
    const sealed = await encryptPayload(key, plain);
    expect(sealed).toHaveLength(12 + plain.length + 16);
    expect(await decryptPayload(key, sealed)).toEqual(plain);
  });

  it("draws a fresh IV for every call", async () => {
    const key = await newKey();
    const a = await encryptPayload(key, bytes("same"));
    const b = await encryptPayload(key, bytes("same"));
    expect(a.slice(0, 12)).not.toEqual(b.slice(0, 12));
  });

  it("seals and opens an empty payload", async () => {
    const key = await newKey();
    const sealed = await encryptPayload(key, new Uint8Array());
    expect(sealed).toHaveLength(28);
    expect(await decryptPayload(key, sealed)).toEqual(new Uint8Array());
  });

  it("opens a payload sealed elsewhere as IV ‖ AES-GCM without additional data", async () => {
    const key = await newKey();
    const iv = new Uint8Array(12).fill(7);
    const body = new Uint8Array(
      await crypto.subtle.encrypt({ name: "AES-GCM", iv }, key, bytes("from a peer")),
    );
    const sealed = new Uint8Array([...iv, ...body]);
    expect(await decryptPayload(key, sealed)).toEqual(bytes("from a peer"));
  });

  it("gives null for every flipped bit", async () => {
    const key = await newKey();
    const sealed = await encryptPayload(key, bytes("abcd"));
    for (let bit = 0; bit < sealed.length * 8; bit++) {
      const damaged = sealed.slice();
      damaged[bit >> 3]! ^= 1 << (bit & 7);
      expect(await decryptPayload(key, damaged)).toBeNull();
    }
  });

  it("gives null for short, truncated and foreign input", async () => {
    const key = await newKey();
    const sealed = await encryptPayload(key, bytes("abcd"));
    expect(await decryptPayload(key, new Uint8Array())).toBeNull();
    expect(await decryptPayload(key, sealed.slice(0, 12))).toBeNull();
    expect(await decryptPayload(key, sealed.slice(0, -1))).toBeNull();
    expect(await decryptPayload(await newKey(), sealed)).toBeNull();
  });
});

describe("hideDocName", () => {
  it("hashes the salt text, a colon and the name", async () => {
    expect(await hideDocName("AAAAAAAAAAAAAAAAAAAAAA==", "default/root")).toBe(
      "368ddc4c6c1e8efa8ee42927fb542b754c0ae7ba94254b175366f4c4d5994be7",
    );
  });

  it("is stable for one salt and differs for another", async () => {
    const name = "01HF7YAT00ABCDEFGHJKMNPQRS/note:01HF7YAT01ABCDEFGHJKMNPQRS";
    const a = await hideDocName("c2FsdHNhbHRzYWx0c2FsdA==", name);
    expect(a).toMatch(/^[0-9a-f]{64}$/);
    expect(await hideDocName("c2FsdHNhbHRzYWx0c2FsdA==", name)).toBe(a);
    expect(await hideDocName("b3RoZXJzYWx0b3RoZXJzYQ==", name)).not.toBe(a);
  });
});
