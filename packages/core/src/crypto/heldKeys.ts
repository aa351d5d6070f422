import { IV_BYTES } from "./envelope";

// A page that is going away cannot await the engine's cipher, so the space keys this page opens
// keep their bytes beside them, in memory only, for sealing without waiting. The map is keyed by
// the key object: the bytes go when the key does, and nothing hands them out but the window
// hand-off below. The engine's key stays non-extractable; everything else goes through it.
const held = new WeakMap<CryptoKey, Uint8Array>();

type Gcm = typeof import("@noble/ciphers/aes.js").gcm;

// The cipher builds its tables when its module runs, a sizeable part of a start that never opens a
// sealed space: it is loaded when a key is first held, and every held key implies it is there.
let cipher: Gcm | null = null;
let cipherLoad: Promise<Gcm> | null = null;

function loadCipher(): Promise<Gcm> {
  cipherLoad ??= import("@noble/ciphers/aes.js").then(
    (module) => (cipher = module.gcm),
    (error: unknown) => {
      cipherLoad = null;
      throw new Error(`the page's cipher could not be loaded: ${String(error)}`);
    },
  );
  return cipherLoad;
}

/** Starts loading the cipher while a key that will be held is still being opened. */
export function prepareToHold(): void {
  // A failure is said where the key is held.
  loadCipher().catch(() => {});
}

function loadedCipher(): Gcm {
  if (!cipher) throw new Error("sealPayloadNow: the page's cipher is not loaded");
  return cipher;
}

/** Keeps a copy of the key's bytes for `sealPayloadNow`, once the cipher that seals with them is loaded. */
export async function holdKeyBytes(key: CryptoKey, raw: Uint8Array): Promise<void> {
  const copy = raw.slice();
  await loadCipher();
  held.set(key, copy);
}

/** Whether `sealPayloadNow` can seal under this key in this page. */
export function canSealNow(key: CryptoKey): boolean {
  return held.has(key);
}

/**
 * Seals bytes under the key at once, with no await: the same record as `encryptPayload` (a fresh
 * 12-byte IV, then ciphertext and tag), which `decryptPayload` opens. Only for a key this page
 * opened or adopted; any other raises.
 */
export function sealPayloadNow(key: CryptoKey, plain: Uint8Array): Uint8Array {
  const raw = held.get(key);
  if (!raw) throw new Error("sealPayloadNow: this page holds no bytes for the key");
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = loadedCipher()(raw, iv).encrypt(plain);
  const out = new Uint8Array(IV_BYTES + sealed.length);
  out.set(iv);
  out.set(sealed, IV_BYTES);
  return out;
}

// A fresh page's first seal is several times slower than later ones, until the engine has
// optimised the cipher: a few small throwaway seals in idle time take that cost off the first keys
// typed after an unlock.
const WARMING_SEALS = 6;
const WARMING_BYTES = 16 * 1024;
let warming = false;

/** Runs `step` in the page's idle time; where the engine has no such time, in a task of its own. */
function inIdleTime(step: () => void): void {
  if (typeof requestIdleCallback === "function") requestIdleCallback(() => step());
  else setTimeout(step, 0);
}

/**
 * Once a page, seals throwaway bytes under a throwaway key, one seal each time `later` runs its
 * step; nothing sealed is kept. Only once a key is held, which means the cipher is loaded.
 */
export function warmSealing(later: (step: () => void) => void = inIdleTime): void {
  if (warming) return;
  warming = true;
  const raw = crypto.getRandomValues(new Uint8Array(32));
  const plain = new Uint8Array(WARMING_BYTES);
  let left = WARMING_SEALS;
  const step = () => {
    loadedCipher()(raw, crypto.getRandomValues(new Uint8Array(IV_BYTES))).encrypt(plain);
    if (--left > 0) later(step);
  };
  later(step);
}

/** A copy of the key's bytes for handing the key to another window of this page; null if none. */
export function shareHeldKey(key: CryptoKey): Uint8Array | null {
  return held.get(key)?.slice() ?? null;
}

/**
 * Holds bytes handed over with a key from another window, once they prove to be its bytes (what
 * they seal opens under the key); false, holding nothing, when they do not.
 */
export async function adoptSharedKey(key: CryptoKey, raw: Uint8Array): Promise<boolean> {
  if (raw.length !== 32) return false;
  const probe = crypto.getRandomValues(new Uint8Array(16));
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  // Outside the try: a cipher that fails to load is said, not taken for bytes that do not match.
  const seal = await loadCipher();
  try {
    const opened = new Uint8Array(
      await crypto.subtle.decrypt({ name: "AES-GCM", iv }, key, seal(raw, iv).encrypt(probe)),
    );
    if (opened.length !== probe.length || opened.some((b, i) => b !== probe[i])) return false;
  } catch {
    return false;
  }
  await holdKeyBytes(key, raw);
  return true;
}
