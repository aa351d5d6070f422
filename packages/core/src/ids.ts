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
