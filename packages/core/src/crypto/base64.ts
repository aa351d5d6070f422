const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const ALPHABET_CODES = new TextEncoder().encode(ALPHABET);
const PAD = 0x3d;

// A plain character class: a grouped, repeated pattern overflows the stack on multi-megabyte input.
const BASE64_CHARS = /^[A-Za-z0-9+/]*={0,2}$/;

/** Standard padded base64 of any number of bytes (whole backups and snapshots included). */
export function toBase64(bytes: Uint8Array): string {
  // Written as ASCII into one buffer: building a binary string for btoa is several times slower and
  // needs chunking to stay within the argument limit.
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const whole = bytes.length - (bytes.length % 3);
  let o = 0;
  let i = 0;
  for (; i < whole; i += 3) {
    const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[o++] = ALPHABET_CODES[n >> 18]!;
    out[o++] = ALPHABET_CODES[(n >> 12) & 63]!;
    out[o++] = ALPHABET_CODES[(n >> 6) & 63]!;
    out[o++] = ALPHABET_CODES[n & 63]!;
  }
  const rest = bytes.length - whole;
  if (rest > 0) {
    const n = (bytes[i]! << 16) | (rest === 2 ? bytes[i + 1]! << 8 : 0);
    out[o++] = ALPHABET_CODES[n >> 18]!;
    out[o++] = ALPHABET_CODES[(n >> 12) & 63]!;
    out[o++] = rest === 2 ? ALPHABET_CODES[(n >> 6) & 63]! : PAD;
    out[o++] = PAD;
  }
  return new TextDecoder().decode(out);
}

/** Decodes standard padded base64; anything else (other alphabets, spaces, stray bits) throws. */
export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  if (
    typeof text !== "string" ||
    text.length % 4 !== 0 ||
    !BASE64_CHARS.test(text) ||
    hasStrayBits(text)
  ) {
    throw new Error(`invalid base64: ${describe(text)}`);
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Only one text may stand for a byte string: the bits after the last whole byte must be zero.
function hasStrayBits(text: string): boolean {
  if (text.endsWith("==")) return (ALPHABET.indexOf(text[text.length - 3]!) & 0x0f) !== 0;
  if (text.endsWith("=")) return (ALPHABET.indexOf(text[text.length - 2]!) & 0x03) !== 0;
  return false;
}

function describe(value: unknown): string {
  if (typeof value !== "string") return typeof value;
  return value.length > 40 ? JSON.stringify(value.slice(0, 40) + "…") : JSON.stringify(value);
}
