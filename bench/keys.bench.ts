// Key envelopes and sealing: door costs against the budget of about a second per door, and base64
// and payload throughput against Node's native base64 as the peer.
import {
  decryptPayload,
  encryptPayload,
  fromBase64,
  sealSpace,
  toBase64,
  unlockWithPassword,
} from "../packages/core/src/index.ts";

async function timed<T>(run: () => Promise<T> | T): Promise<[number, T]> {
  const start = performance.now();
  const value = await run();
  return [performance.now() - start, value];
}

async function best<T>(runs: number, run: () => Promise<T> | T): Promise<number> {
  let fastest = Infinity;
  for (let i = 0; i < runs; i++) fastest = Math.min(fastest, (await timed(run))[0]);
  return fastest;
}

const ms = (value: number) => `${value.toFixed(1)} ms`;

const [sealMs, sealed] = await timed(() => sealSpace("correct horse battery"));
const openMs = await best(3, () => unlockWithPassword(sealed.envelope, "correct horse battery"));
const wrongMs = await best(3, () => unlockWithPassword(sealed.envelope, "wrong password"));
console.log(`sealSpace (two 600,000-iteration doors): ${ms(sealMs)}   goal: ≤ 2 doors × ~1000 ms`);
console.log(`open a password door: ${ms(openMs)}   goal: ~1000 ms on a phone`);
console.log(
  `wrong password (full derivation, null): ${ms(wrongMs)}   goal: same cost as a right one`,
);

const size = 10 * 1024 * 1024;
const bytes = new Uint8Array(size).map((_, i) => (i * 31) & 0xff);
const encode = await best(5, () => toBase64(bytes));
const encodeNative = await best(5, () => Buffer.from(bytes).toString("base64"));
const encodeChunked = await best(3, () => {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 32_768) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 32_768) as unknown as number[]);
  }
  return btoa(binary);
});
const text = toBase64(bytes);
const decode = await best(5, () => fromBase64(text));
const decodeNative = await best(5, () => Buffer.from(text, "base64"));
console.log(
  `toBase64 10 MiB: ${ms(encode)}   peers: Buffer ${ms(encodeNative)}, btoa over 32 KiB chunks ${ms(encodeChunked)}`,
);
console.log(`fromBase64 10 MiB (strict): ${ms(decode)}   peer: Buffer ${ms(decodeNative)}`);

const key = sealed.masterKey;
const payload = await encryptPayload(key, bytes);
const seal = await best(5, () => encryptPayload(key, bytes));
const open = await best(5, () => decryptPayload(key, payload));
console.log(`encryptPayload 10 MiB: ${ms(seal)}   decryptPayload 10 MiB: ${ms(open)}`);
