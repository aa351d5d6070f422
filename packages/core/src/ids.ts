/** Crockford's base 32: digits, then capitals without I, L, O and U. */
export const ULID_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

/** An entity or space identifier: 26 characters, creation time first, so ids sort by creation. */
export type Id = string;

const TIME_LENGTH = 10;
const RANDOM_LENGTH = 16;
// 26 characters of the alphabet; the first at most "7", as 48 bits of milliseconds allow.
const ULID_PATTERN = /^[0-7][0-9A-HJKMNP-TV-Z]{25}$/;

/** Whether the value is an id as this system makes them. */
export function isUlid(value: unknown): value is Id {
  return typeof value === "string" && ULID_PATTERN.test(value);
}

export type RandomBytes = (length: number) => Uint8Array;

const secureRandomBytes: RandomBytes = (length) => crypto.getRandomValues(new Uint8Array(length));

/** Makes a monotonic id generator; `ulid` is the process-wide one. */
export function createUlidGenerator(randomBytes: RandomBytes = secureRandomBytes) {
  let previousMs = 0;
  // null until the first call: an empty random part has nothing to increment.
  let randomPart: number[] | null = null;

  return function ulid(now: number = Date.now()): Id {
    if (randomPart !== null && now === previousMs) {
      for (let i = RANDOM_LENGTH - 1; i >= 0; i--) {
        const digit = randomPart[i]!;
        if (digit < 31) {
          randomPart[i] = digit + 1;
          break;
        }
        randomPart[i] = 0;
      }
    } else {
      previousMs = now;
      randomPart = Array.from(randomBytes(RANDOM_LENGTH), (b) => b % 32);
    }
    let time = "";
    let rest = now;
    for (let i = 0; i < TIME_LENGTH; i++) {
      const digit = rest % 32;
      time = ULID_ALPHABET[digit] + time;
      rest = (rest - digit) / 32;
    }
    return time + randomPart.map((d) => ULID_ALPHABET[d]).join("");
  };
}

/** A new identifier for `now` (milliseconds, default the current time). */
export const ulid: (now?: number) => Id = createUlidGenerator();

// 32-bit FNV-1a from a given offset basis: three bases give three independent lanes.
function fnv1a(text: string, basis: number): number {
  let hash = basis >>> 0;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash;
}

/**
 * The same id on every device for the same `key`: the creation time of `timeOf` (an id), then 80
 * bits of the key's hash. Two devices that make one thing apart make it under one key, and the
 * merge keeps one record in place of two.
 */
export function derivedId(timeOf: Id, key: string): Id {
  if (!isUlid(timeOf)) throw new Error(`Not an id: ${timeOf}`);
  let bits = "";
  for (const basis of [0x811c9dc5, 0x050c5d1f, 0x2d358dcc]) {
    bits += fnv1a(key, basis).toString(2).padStart(32, "0");
  }
  let random = "";
  for (let i = 0; i < RANDOM_LENGTH; i++) {
    random += ULID_ALPHABET[parseInt(bits.slice(i * 5, i * 5 + 5), 2)];
  }
  return timeOf.slice(0, TIME_LENGTH) + random;
}
