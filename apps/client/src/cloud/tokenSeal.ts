import { fromBase64, toBase64 } from "@mivo/core";

// The session token at rest, sealed under a device key that cannot be exported. This keeps the
// token out of copies of the storage files; script running in the page can still use it (and
// under WebKitGTK the key's bytes lie in the same profile).

export const SEALED_MARK = "mivo-sealed-v1:";
const DB_NAME = "mivo-device";
const STORE = "keys";
const KEY_ID = "cloud-token";

/** Seals and opens the token at rest. */
export interface TokenSeal {
  isSealed(text: string): boolean;
  seal(token: string): Promise<string>;
  /** The token, or null when the text does not open under this device's key. */
  unseal(text: string): Promise<string | null>;
}

/** A seal over a key that `deviceKey` gives (made once, then the same key). */
export function keySeal(deviceKey: () => Promise<CryptoKey>): TokenSeal {
  return {
    isSealed: (text) => text.startsWith(SEALED_MARK),
    async seal(token) {
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const sealed = await crypto.subtle.encrypt(
        { name: "AES-GCM", iv },
        await deviceKey(),
        new TextEncoder().encode(token),
      );
      return `${SEALED_MARK}${toBase64(iv)}.${toBase64(new Uint8Array(sealed))}`;
    },
    async unseal(text) {
      if (!text.startsWith(SEALED_MARK)) return null;
      const [iv, payload] = text.slice(SEALED_MARK.length).split(".");
      try {
        const plain = await crypto.subtle.decrypt(
          { name: "AES-GCM", iv: fromBase64(iv ?? "") },
          await deviceKey(),
          fromBase64(payload ?? ""),
        );
        return new TextDecoder().decode(plain);
      } catch {
        return null;
      }
    },
  };
}

function requestOf<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("IndexedDB request failed"));
  });
}

/** This device's token key from IndexedDB, made and kept there on first use. */
export async function indexedDbDeviceKey(factory: IDBFactory = indexedDB): Promise<CryptoKey> {
  const open = factory.open(DB_NAME, 1);
  open.onupgradeneeded = () => open.result.createObjectStore(STORE);
  const db = await requestOf(open);
  try {
    const found = await requestOf(db.transaction(STORE).objectStore(STORE).get(KEY_ID));
    if (found instanceof CryptoKey) return found;
    const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
    ]);
    const tx = db.transaction(STORE, "readwrite");
    // Another tab may have made one meanwhile: theirs wins, so both seal under one key.
    const raced = await requestOf(tx.objectStore(STORE).get(KEY_ID));
    if (raced instanceof CryptoKey) return raced;
    await requestOf(tx.objectStore(STORE).put(key, KEY_ID));
    return key;
  } finally {
    db.close();
  }
}

/** The page's seal: one key per device, fetched once. */
export function pageTokenSeal(): TokenSeal {
  let key: Promise<CryptoKey> | null = null;
  return keySeal(() => {
    key ??= indexedDbDeviceKey().catch((error: unknown) => {
      key = null;
      throw error;
    });
    return key;
  });
}
