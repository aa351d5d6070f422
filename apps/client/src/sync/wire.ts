import * as Y from "yjs";
import { MAX_INFLATED_BYTES, deflateRaw, inflateRaw } from "./deflate";

// The payload frame: four magic bytes, a format byte, then the body. Data from before the frame is
// a bare v1 update and is read unchanged.

/** The ASCII letters of "mivo", opening every frame. */
export const MAGIC = new Uint8Array([0x6d, 0x69, 0x76, 0x6f]);
/** Body is a v1 update. */
export const RAW = 0;
/** Body is a v1 update compressed with raw DEFLATE. */
export const DEFLATED_V1 = 1;
/** Body is the update in encoding v2, compressed with raw DEFLATE. */
export const DEFLATED_V2 = 2;
/** Updates of at most this many bytes are never tried in encoding v2. */
export const TRY_BOTH_ABOVE = 2048;

function frame(format: number, body: Uint8Array): Uint8Array {
  const out = new Uint8Array(MAGIC.length + 1 + body.length);
  out.set(MAGIC);
  out[MAGIC.length] = format;
  out.set(body, MAGIC.length + 1);
  return out;
}

/**
 * The shortest frame of an update; encoding v2 is tried only for a document's complete state
 * (`document` given) longer than `TRY_BOTH_ABOVE`.
 */
export async function pack(update: Uint8Array, document?: Y.Doc): Promise<Uint8Array> {
  // Converted before any await: the v2 candidate must describe the state the caller captured,
  // not the live document as it is after compression.
  const v2 =
    document && update.length > TRY_BOTH_ABOVE ? Y.convertUpdateFormatV1ToV2(update) : null;
  let best = frame(RAW, update);
  const v1Frame = frame(DEFLATED_V1, await deflateRaw(update));
  if (v1Frame.length < best.length) best = v1Frame;
  if (v2) {
    const v2Frame = frame(DEFLATED_V2, await deflateRaw(v2));
    if (v2Frame.length < best.length) best = v2Frame;
  }
  return best;
}

function hasMagic(bytes: Uint8Array): boolean {
  return bytes.length >= MAGIC.length + 1 && MAGIC.every((byte, i) => bytes[i] === byte);
}

/** An update in the encoding it travels in: v2 only when the frame says so. */
export interface FramedUpdate {
  update: Uint8Array;
  v2: boolean;
}

/**
 * The update inside any frame, in its own encoding; bytes that are no readable frame come back
 * unchanged (as v1), a body that inflates past `limit` bytes among them.
 */
export async function unframe(
  plain: Uint8Array,
  limit = MAX_INFLATED_BYTES,
): Promise<FramedUpdate> {
  const asIs = { update: plain, v2: false };
  if (!hasMagic(plain)) return asIs;
  const body = plain.subarray(MAGIC.length + 1);
  try {
    switch (plain[MAGIC.length]) {
      case RAW:
        return { update: body, v2: false };
      case DEFLATED_V1:
        return { update: await inflateRaw(body, limit), v2: false };
      case DEFLATED_V2:
        return { update: await inflateRaw(body, limit), v2: true };
      default:
        return asIs;
    }
  } catch {
    // Four bytes of an old bare update can match the magic by chance.
    return asIs;
  }
}

/** The v1 update inside any frame (see `unframe`). */
export async function unpack(plain: Uint8Array, limit = MAX_INFLATED_BYTES): Promise<Uint8Array> {
  const { update, v2 } = await unframe(plain, limit);
  if (!v2) return update;
  try {
    return Y.convertUpdateFormatV2ToV1(update);
  } catch {
    return plain;
  }
}

/** Applies a framed update in its own encoding: converting a large v2 state first costs as much. */
export function applyFramed(doc: Y.Doc, { update, v2 }: FramedUpdate, origin: unknown): void {
  if (v2) Y.applyUpdateV2(doc, update, origin);
  else Y.applyUpdate(doc, update, origin);
}
